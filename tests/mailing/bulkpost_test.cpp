// The mail sender's readers: recipient splitting, the address and header checks that keep a
// value from adding headers, and the configuration's bounds.
#include <gtest/gtest.h>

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
  EXPECT_FALSE(bulkpost::HeaderValueOk("Hi\r\nBcc: z@y"));
  EXPECT_FALSE(bulkpost::HeaderValueOk(std::string(bulkpost::kMaxValue + 1, 's')));
  EXPECT_TRUE(bulkpost::HeaderValueOk("Weekly QA"));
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
