// The mail sender's readers: recipient splitting, the address and header checks that keep a
// value from adding headers, and the configuration's bounds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "mail.h"

namespace {

TEST(Bulkpost, RecipientsSplitAtEverySeparator) {
  EXPECT_EQ(bulkpost::SplitRecipients("a@x.test, b@x.test;c@x.test\r\nd@x.test\t\n\n e@x.test"),
            (std::vector<std::string>{"a@x.test", "b@x.test", "c@x.test", "d@x.test", "e@x.test"}));
  EXPECT_TRUE(bulkpost::SplitRecipients(" ,;\r\n").empty());
}

TEST(Bulkpost, AddressesAndHeaderValuesThatWouldBreakTheMessageAreRefused) {
  struct Case {
    const char* address;
    bool ok;
  } cases[] = {{"a@x.test", true},   {"a@@x.test", false}, {"ax.test", false},  {"a@x.test\r\nBcc: z@y", false},
               {"@x.test", false},   {"a@", false},        {"a@b@c", false},    {"a\x01@x.test", false}};
  for (const Case& c : cases) EXPECT_EQ(bulkpost::AddressOk(c.address), c.ok) << c.address;
  // Any line end ends the header for some reader: CR LF, a lone LF and a lone CR alike.
  struct Value {
    std::string value;
    bool ok;
  } values[] = {{"Weekly QA", true},
                {std::string(bulkpost::kMaxValue, 's'), true},
                {std::string(bulkpost::kMaxValue + 1, 's'), false},
                {"Hi\r\nBcc: z@y", false},
                {"Hi\nBcc: z@y", false},
                {"Hi\rBcc: z@y", false},
                {"Hi\r", false}};
  for (const Value& v : values) EXPECT_EQ(bulkpost::HeaderValueOk(v.value), v.ok) << v.value;
}

TEST(Bulkpost, ConfigurationNamesAndBounds) {
  bulkpost::Config c = bulkpost::ParseConfig("# comment\r\nfrom = a@x.test \r\nSUBJECT: Weekly\r\nOutbox=/tmp/o\r\nOther = 1\r\n");
  EXPECT_EQ(c.from, "a@x.test");
  EXPECT_EQ(c.subject, "Weekly");
  EXPECT_EQ(c.outbox, "/tmp/o");
  c = bulkpost::ParseConfig("Subject = " + std::string(5000, 's'));
  EXPECT_EQ(c.subject.size(), bulkpost::kMaxValue);
}

TEST(Bulkpost, Base64RoundsOutAndBreaksLines) {
  EXPECT_EQ(bulkpost::Base64("M"), "TQ==\r\n");
  EXPECT_EQ(bulkpost::Base64("Ma"), "TWE=\r\n");
  EXPECT_EQ(bulkpost::Base64("Man"), "TWFu\r\n");
  EXPECT_EQ(bulkpost::Base64(std::string(57, 'a')).find("\r\n"), 76u);
}

}  // namespace

namespace {

// Every message carries a Date (RFC 5322, English names, the zone's offset) and a Message-ID
// unique to the run, the message and the sender's domain.
TEST(Bulkpost, MessagesCarryADateAndAMessageId) {
  const char* oldTz = std::getenv("TZ");
  const std::string saved = oldTz ? oldTz : "";
  const struct {
    const char* tz;
    long long when;
    const char* date;
  } cases[] = {
      {"UTC0", 1741079101, "Tue, 04 Mar 2025 09:05:01 +0000"},
      {"CET-1", 1741079101, "Tue, 04 Mar 2025 10:05:01 +0100"},
      {"EST5", 946684799, "Fri, 31 Dec 1999 18:59:59 -0500"},
  };
  for (const auto& c : cases) {
    ::setenv("TZ", c.tz, 1);
    ::tzset();
    EXPECT_EQ(bulkpost::MailDate(c.when), c.date) << c.tz;
  }
  if (oldTz) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();

  EXPECT_EQ(bulkpost::MessageId(1741079101, 4242, 3, "Reports <qa@plant.example>"),
            "<1741079101.4242.3.corvane@plant.example>");
  EXPECT_EQ(bulkpost::MessageId(1, 2, 1, "nobody"), "<1.2.1.corvane@localhost>");
  EXPECT_NE(bulkpost::MessageId(1, 2, 1, "a@b"), bulkpost::MessageId(1, 2, 2, "a@b"));

  const std::string m = bulkpost::BuildMessage(bulkpost::Config{}, "x@y.test", "<p>hi</p>", {}, "b",
                                               "Tue, 04 Mar 2025 09:05:01 +0000", "<1.2.1.corvane@localhost>");
  EXPECT_EQ(m.rfind("Date: Tue, 04 Mar 2025 09:05:01 +0000\r\nMessage-ID: <1.2.1.corvane@localhost>\r\nFrom: ", 0), 0u)
      << m;
}

}  // namespace
