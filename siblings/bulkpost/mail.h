// The mail sender's pieces: its configuration, the recipient list and the MIME message.
// Every reader here takes the file's bytes and bounds what it keeps.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bulkpost {

// The most bytes read of a configuration, list or body file, and the most recipients.
constexpr size_t kMaxFileBytes = 1 << 20;
constexpr size_t kMaxRecipients = 10000;
constexpr size_t kMaxValue = 998;

struct Config {
  std::string from = "corvane@localhost";
  std::string subject = "Reports";
  std::string outbox;   // empty: "outbox" beside the program
};

// "Name = value" lines (also "Name: value"); names From, Subject and Outbox, case ignored;
// '#' and ';' start comments; unknown names are ignored. Values are trimmed and cut at kMaxValue.
Config ParseConfig(std::string_view text);

// The addresses of a list: split at commas, semicolons, blanks and line ends; empty pieces
// dropped; at most kMaxRecipients.
std::vector<std::string> SplitRecipients(std::string_view text);

// An address has no CR, LF or other control character, exactly one '@' with text on both sides.
bool AddressOk(std::string_view address);
// A header value has no CR or LF and is at most kMaxValue bytes.
bool HeaderValueOk(std::string_view value);

struct Attachment {
  std::string name;
  std::string bytes;
};

// The whole message: headers (Date and Message-ID when given), an HTML part and one base64 part
// per attachment.
std::string BuildMessage(const Config& config, const std::string& to, const std::string& htmlBody,
                         const std::vector<Attachment>& attachments, const std::string& boundary,
                         const std::string& date = {}, const std::string& messageId = {});

// The Date header's value for a time (RFC 5322: "Tue, 04 Mar 2025 09:05:01 +0100", local time,
// English names whatever the locale).
std::string MailDate(long long unixTime);
// A Message-ID "<unique@domain>": unique from the time, the process and the message's number; the
// domain is the From address's, else "localhost".
std::string MessageId(long long unixTime, long pid, int number, const std::string& from);

std::string Base64(std::string_view bytes);

}  // namespace bulkpost
