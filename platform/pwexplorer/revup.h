// The rev-up commands of another module of the datasource ("Rev-Up Alpha", "Rev-Up
// Numeric"): each makes the next revision of a document as a copy named with its drawing
// number's revision advanced, with the new DRAWING_NO and REVISION_NO in the copy's record.
#pragma once

#include <string>

namespace explorer {

void RegisterRevUpCommands();
// The next revision of a drawing number: alphabetic "~" -> "A", "Z" stays, else the next
// character; numeric: the digits after the last '/' as a number plus one ("9" -> "10",
// "19" -> "20"), "~" -> "0", else the next character.
std::string NextRevisionName(const std::string& drawingNo, bool alphabetic);

}  // namespace explorer
