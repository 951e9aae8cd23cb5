// The parameter text of a batch design-program run: the two workspace switches, the application
// (-wa), the workspace (-wr), inputs (-i + key letter + value; a path switch is quoted as a whole,
// the quote before "-i") and bare flags, in the order they are added.
#pragma once

#include <string>
#include <string_view>

class UstnParameters {
 public:
  // `settingsReversed`: the compliance run writes the two -ws switches in the other order.
  explicit UstnParameters(bool settingsReversed = false);
  UstnParameters& Workspace(std::string_view folder);                        // "-wr<folder>", quoted
  UstnParameters& Application(std::string_view nameOrPath, bool quoted);     // "-wa<name>"
  UstnParameters& Input(char key, std::string_view value, bool quoted = true);
  UstnParameters& Flag(std::string_view name);                               // "-i<name>", bare
  // The text; `lineFeed`: ends in a line feed (populate and compliance runs).
  std::string Text(bool lineFeed) const;

 private:
  void Add(std::string_view sw, std::string_view value, bool quoted);
  std::string text_;
};
