/*
 * Builds one parameter string by appending: the constructor lays down the two -ws switches, and
 * each chained call adds its own through Add, so call order is the text's order.
 */
#include "attributes/ustnbatch.h"

UstnParameters::UstnParameters(bool settingsReversed) {
  text_ = settingsReversed ? "-wsPW_DISABLE_INTEGRATION=1 -wsMS_OTWREG_NOCHECK=1"
                           : "-wsMS_OTWREG_NOCHECK=1 -wsPW_DISABLE_INTEGRATION=1";
}

// The leading space separates switches; Add("-wr", "C:\w", true) appends a space and "-wrC:\w"
// with its quotes.
void UstnParameters::Add(std::string_view sw, std::string_view value, bool quoted) {
  text_ += ' ';
  if (quoted) text_ += '"';
  text_ += sw;
  text_ += value;
  if (quoted) text_ += '"';
}

UstnParameters& UstnParameters::Workspace(std::string_view folder) {
  Add("-wr", folder, true);
  return *this;
}

UstnParameters& UstnParameters::Application(std::string_view nameOrPath, bool quoted) {
  Add("-wa", nameOrPath, quoted);
  return *this;
}

UstnParameters& UstnParameters::Input(char key, std::string_view value, bool quoted) {
  Add(std::string("-i") + key, value, quoted);
  return *this;
}

UstnParameters& UstnParameters::Flag(std::string_view name) {
  Add("-i", name, false);
  return *this;
}

// The line feed goes on a copy, so text_ can still be extended afterwards.
std::string UstnParameters::Text(bool lineFeed) const { return lineFeed ? text_ + "\n" : text_; }
