// The rev-up commands of another module of the datasource ("Rev-Up Alpha", "Rev-Up
// Numeric"): each makes the next revision of a document as a copy named with its drawing
// number's last character advanced.
#pragma once

#include <string>

namespace explorer {

void RegisterRevUpCommands();
// The next revision of a drawing number: alphabetic "~" -> "A", "Z" stays, else the next
// character; numeric "~" -> "0", "9" -> "10", else the next character.
std::string NextRevisionName(const std::string& drawingNo, bool alphabetic);

}  // namespace explorer
