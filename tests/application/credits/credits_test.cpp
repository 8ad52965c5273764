// Merging credit texts into the process-wide record. The record only grows,
// so each case looks at what its own merge appended.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "CreditTexts.h"
#include "Credits.h"

namespace {

// Equality covers all four fields, although a merge identifies an entry by name and version alone.
// A merge that altered the url or licence of an entry credited earlier would therefore show up in
// the comparison.
struct Entry {
  std::string name, version, url, license;
  bool operator==(const Entry& o) const {
    return name == o.name && version == o.version && url == o.url && license == o.license;
  }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Entry.
// Without it a mismatch would be printed as raw bytes.
void PrintTo(const Entry& e, std::ostream* out) {
  *out << "{" << e.name << ", " << e.version << ", " << e.url << ", " << e.license << "}";
}

// Copies the texts out of the record, so that a snapshot taken before a merge does not change when
// the merge extends the list.
std::vector<Entry> entries() {
  std::vector<Entry> result;
  for (const LicenseInfo& e : getCredits().libraries.get()) {
    result.push_back({e.name, e.version, e.url, e.license});
  }
  return result;
}

// Merges `json` and returns the entries it appended, after checking that the
// entries credited before are untouched.
std::vector<Entry> appendedBy(const char* json) {
  const std::vector<Entry> before = entries();
  mergeCredits(json);
  const std::vector<Entry> after = entries();
  EXPECT_GE(after.size(), before.size());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
  // Relies on new entries going to the end: with 14 entries before and 18 after, it returns those
  // at indexes 14 to 17.
  return std::vector<Entry>(after.begin() + static_cast<long>(before.size()), after.end());
}

class CreditsMergeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { registerLicenseTypes(); }
};

TEST_F(CreditsMergeTest, CompiledInTextsAddNothingOnceMore) {
  EXPECT_THAT(appendedBy(CURL_LICENSES), ::testing::IsEmpty());
  EXPECT_THAT(appendedBy(COMMON_LICENSES), ::testing::IsEmpty());
}

TEST_F(CreditsMergeTest, SecondMergeOfATextAddsNothing) {
  // In the raw string, \n is a backslash and an n, which the JSON reader turns into a line feed.
  // The expected "L\nM" is an ordinary literal and holds the line feed itself.
  const char* text =
      R"({"libraries": [{"name": "fresh", "version": "1", "url": "https://a", "license": "L\nM"}]})";
  EXPECT_EQ(appendedBy(text), (std::vector<Entry>{{"fresh", "1", "https://a", "L\nM"}}));
  EXPECT_THAT(appendedBy(text), ::testing::IsEmpty());
}

TEST_F(CreditsMergeTest, IdentityIsTheExactNameAndVersion) {
  // Six entries go in and four are appended. The first has the name and version of a credited
  // entry, so its different url and licence do not matter. The second "twice" is dropped because
  // entries added earlier in the same merge count too, and the first one wins.
  const char* text = R"({"libraries": [
      {"name": "zlib", "version": "1.2.11", "url": "https://other", "license": "other"},
      {"name": "ZLIB", "version": "1.2.11", "url": "u1", "license": "l1"},
      {"name": "zlib", "version": "1.2.13", "url": "u2", "license": "l2"},
      {"name": "zlib ", "version": "1.2.11", "url": "u3", "license": "l3"},
      {"name": "twice", "version": "2", "url": "first", "license": "first"},
      {"name": "twice", "version": "2", "url": "second", "license": "second"}]})";
  EXPECT_EQ(appendedBy(text), (std::vector<Entry>{{"ZLIB", "1.2.11", "u1", "l1"},
                                                  {"zlib", "1.2.13", "u2", "l2"},
                                                  {"zlib ", "1.2.11", "u3", "l3"},
                                                  {"twice", "2", "first", "first"}}));
}

TEST_F(CreditsMergeTest, TextsWithoutEntriesChangeNothing) {
  // The last text does have an entry, but its name and version are already credited. The others
  // have no entry to read: an empty list, no "libraries" member, unreadable text, or a value of
  // the wrong kind.
  for (const char* text :
       {R"({"libraries": []})", "{}", "", "not json", "[1, 2]", R"({"libraries": {}})",
        R"({"libraries": [{"name": "libcurl", "version": "7.71.1"}]})"}) {
    EXPECT_THAT(appendedBy(text), ::testing::IsEmpty()) << text;
  }
}

// What reads is merged; problems are not reported.
TEST_F(CreditsMergeTest, ReadsWhatItCanOfAFlawedText) {
  // "NAME" and "URL" are accepted in spite of their case, the number given as licence leaves that
  // field empty, and the unknown members "homepage" and "extra" are skipped.
  EXPECT_EQ(appendedBy(R"({"libraries": [{"NAME": "flawed", "version": "3", "homepage": "h",
                                          "URL": "u", "license": 7}], "extra": 1})"),
            (std::vector<Entry>{{"flawed", "3", "u", ""}}));
}

TEST_F(CreditsMergeTest, EntryThatIsNoObjectIsFourEmptyStringsMergedOnce) {
  // 5 and "x" both become an entry with empty name and version, so the second is a duplicate of
  // the first, and so is the one in the next merge.
  EXPECT_EQ(appendedBy(R"({"libraries": [5, "x"]})"), (std::vector<Entry>{{"", "", "", ""}}));
  EXPECT_THAT(appendedBy(R"({"libraries": [5]})"), ::testing::IsEmpty());
}

}  // namespace
