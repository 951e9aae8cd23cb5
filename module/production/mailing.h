// Report mailing and the reports help: "E Mail Selected Reports (auto)" copies the selected
// reports out and runs the mail tool bulkpost on them with a recipient list and a body that the
// folder may override; "E Mail Selected (interactive)" hands them to the client's send-mail
// command; "Help about Reports" opens sys\help.txt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "production/commands.h"   // the command entries

// The most documents the client's send-mail command is handed at once.
constexpr int MaxMailAttachments = 100;

// The first whitespace-delimited word of the recipient list at path (at most 4095 characters
// read, whatever the file holds), cut to 127 characters and "..." beyond 128; "EMPTY" when the
// file cannot be opened.
std::string RecipientsPreview(std::string_view path);
