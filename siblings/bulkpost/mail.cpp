/*
 * Turns bulk mail settings and recipient text into complete MIME messages held as strings; nothing
 * here sends or stores them. ParseConfig and SplitRecipients read the input text, bounded in size,
 * and AddressOk and HeaderValueOk judge single values. BuildMessage joins the headers, an HTML
 * part and the attachments, passing each body through Base64 and each attachment name through
 * SafeName. MailDate and MessageId make text for its date and messageId arguments. The functions
 * share no mutable state.
 */
#include "mail.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "winapi/winapi.h"

namespace bulkpost {

namespace {

// What isspace takes for blank in the C locale.
constexpr std::string_view kSpace = " \t\n\v\f\r";

// A file name as a MIME parameter: quotes, backslashes and control bytes become '_'.
std::string SafeName(std::string_view name) {
  // A quote would close the quoted parameter early and a CR or LF would end the header line. Bytes
  // from 0x80 up pass unchanged.
  std::string out;
  for (char c : name) out += (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) ? '_' : c;
  return out;
}

}  // namespace

// A setting named twice keeps its last value, and one not named keeps the default from Config.
// Lines without a separator and unknown names are skipped.
Config ParseConfig(std::string_view text) {
  Config config;
  text = text.substr(0, std::min(text.size(), kMaxFileBytes));
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // Steps over one line-end byte only, so CR LF yields an extra empty line, which the blank test
    // below drops.
    pos = end + 1;
    std::string t = win::Trim(line, kSpace);
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    // Only the first separator splits the line: "Subject=Re: plan" gives the value "Re: plan".
    size_t sep = t.find_first_of("=:");
    if (sep == std::string::npos) continue;
    std::string name = win::Trim(std::string_view(t).substr(0, sep), kSpace);
    std::string value = win::Trim(std::string_view(t).substr(sep + 1), kSpace);
    if (value.size() > kMaxValue) value.resize(kMaxValue);
    if (win::EqualNoCase(name, "From")) config.from = value;
    else if (win::EqualNoCase(name, "Subject")) config.subject = value;
    else if (win::EqualNoCase(name, "Outbox")) config.outbox = value;
  }
  return config;
}

std::vector<std::string> SplitRecipients(std::string_view text) {
  std::vector<std::string> out;
  text = text.substr(0, std::min(text.size(), kMaxFileBytes));
  size_t pos = 0;
  while (pos < text.size() && out.size() < kMaxRecipients) {
    size_t end = text.find_first_of(",; \t\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    // Neighbouring separators, as in "a; b", leave empty pieces between them, which are dropped.
    // Duplicates are kept.
    if (end > pos) out.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

bool AddressOk(std::string_view address) {
  if (address.empty() || address.size() > kMaxValue) return false;
  for (char c : address)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '<' || c == '>' || c == '"') return false;
  size_t at = address.find('@');
  // Exactly one '@', with at least one character on each side.
  return at != std::string_view::npos && at > 0 && at + 1 < address.size() &&
         address.find('@', at + 1) == std::string_view::npos;
}

bool HeaderValueOk(std::string_view value) {
  return value.size() <= kMaxValue && value.find_first_of("\r\n") == std::string_view::npos;
}

std::string Base64(std::string_view bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t line = 0;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes fill 24 bits, read out as four 6-bit digits. With "Ma" v is 0x4D6100, the digits
    // are 19, 22 and 4, and '=' stands for the absent third byte: "TWE=".
    uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
    // 19 groups of 4 digits make 76 characters, the longest Base64 line MIME allows.
    if (++line == 19) {
      out += "\r\n";
      line = 0;
    }
  }
  if (line) out += "\r\n";
  return out;
}

// The config values, to, date, messageId and boundary go in as given, so they must hold no line
// breaks: one would start a new header line.
std::string BuildMessage(const Config& config, const std::string& to, const std::string& htmlBody,
                         const std::vector<Attachment>& attachments, const std::string& boundary,
                         const std::string& date, const std::string& messageId) {
  std::string m;
  if (!date.empty()) m += "Date: " + date + "\r\n";
  if (!messageId.empty()) m += "Message-ID: " + messageId + "\r\n";
  m += "From: " + config.from + "\r\n";
  m += "To: " + to + "\r\n";
  m += "Subject: " + config.subject + "\r\n";
  m += "MIME-Version: 1.0\r\n";
  m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
  m += "--" + boundary + "\r\n";
  m += "Content-Type: text/html; charset=\"utf-8\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  // Base64 output holds no '-', so no body line can be mistaken for a boundary line.
  m += Base64(htmlBody);
  for (const Attachment& a : attachments) {
    const std::string name = SafeName(a.name);
    m += "--" + boundary + "\r\n";
    m += "Content-Type: application/octet-stream; name=\"" + name + "\"\r\n";
    m += "Content-Transfer-Encoding: base64\r\n";
    m += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n";
    m += Base64(a.bytes);
  }
  m += "--" + boundary + "--\r\n";
  return m;
}

std::string MailDate(long long unixTime) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t t = static_cast<std::time_t>(unixTime);
  std::tm local{};
  localtime_r(&t, &local);
  long offset = local.tm_gmtoff / 60;
  const char sign = offset < 0 ? '-' : '+';
  // The sign is kept apart so that the division works on a positive number: -210 minutes prints as
  // "-0330".
  if (offset < 0) offset = -offset;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday % 7],
                local.tm_mday, kMonths[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour, local.tm_min,
                local.tm_sec, sign, offset / 60, offset % 60);
  return text;
}

std::string MessageId(long long unixTime, long pid, int number, const std::string& from) {
  std::string domain = "localhost";
  const size_t at = from.rfind('@');
  if (at != std::string::npos && at + 1 < from.size()) {
    domain.clear();
    // Filtering drops a closing '>' or blanks after the domain, which would break the
    // angle-bracketed id.
    for (char c : from.substr(at + 1))
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') domain += c;
    if (domain.empty()) domain = "localhost";
  }
  // Ids made by one process within the same second differ only by number, so the caller must vary
  // it.
  return "<" + std::to_string(unixTime) + "." + std::to_string(pid) + "." + std::to_string(number) + ".corvane@" +
         domain + ">";
}

}  // namespace bulkpost
