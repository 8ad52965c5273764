#include "util/case_insensitive.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unordered_map>

namespace util {
namespace {

struct PairCase {
  std::string a;
  std::string b;
  bool expected;
};

TEST(CompareNoCaseTest, MatchesAsciiLettersOfEitherCase) {
  const PairCase cases[] = {
      {"Content-Type", "content-type", true},
      {"", "", true},
      {"abc", "ABC", true},
      {"abc", "abcd", false},
      {"abcd", "abc", false},
      {"", "a", false},
      {"abc", "abd", false},
      {"a1_-", "A1_-", true},
      // Different bytes of the same length: '[' and '{' are not letters.
      {"[", "{", false},
      // Bytes from 0x80 up are compared as they are.
      {"\xC3\xA9", "\xC3\xA9", true},
      {"\xC3\xA9", "\xC3\x89", false},
      {std::string("a\0b", 3), std::string("A\0B", 3), true},
      {std::string("a\0b", 3), std::string("a\0c", 3), false},
  };
  for (const PairCase& c : cases) {
    EXPECT_EQ(compareNoCase(c.a, c.b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
    EXPECT_EQ(CaseInsensitiveCompare{}(c.a, c.b), c.expected) << c.a << " vs " << c.b;
  }
}

TEST(CaseInsensitiveLessTest, OrdersLexicographicallyIgnoringCase) {
  const PairCase cases[] = {
      {"abc", "ABD", true},
      {"ABD", "abc", false},
      {"ab", "AbC", true},
      {"AbC", "ab", false},
      {"ABC", "abc", false},
      {"abc", "ABC", false},
      {"", "a", true},
      {"a", "", false},
      {"", "", false},
      {"a", "B", true},
      {"B", "a", false},
      {"b", "ab", false},
      // Letters fold to lower case: '_' (0x5F) orders before 'A', which
      // folds to 'a' (0x61).
      {"_", "A", true},
      {"A", "_", false},
      // Bytes from 0x80 up are negative as signed chars: before every ASCII
      // byte.
      {"\x80", "a", true},
      {"a", "\x80", false},
      {"\xFF", "\x01", true},
      {"\xC3\xA9", "\xC3\xA8", false},
      {"\xC3\xA8", "\xC3\xA9", true},
  };
  const CaseInsensitiveLess less;
  for (const PairCase& c : cases) {
    EXPECT_EQ(less(c.a, c.b), c.expected) << '"' << c.a << "\" < \"" << c.b << '"';
  }
}

TEST(CaseInsensitiveContainersTest, MapMergesKeysThatDifferOnlyInCase) {
  std::map<std::string, int, CaseInsensitiveLess> names;
  names["Version"] = 1;
  names["VERSION"] = 2;
  names["url"] = 3;
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names.at("version"), 2);
  EXPECT_EQ(names.begin()->first, "url");
  EXPECT_EQ(names.find("URL")->second, 3);
}

TEST(CaseInsensitiveContainersTest, UnorderedMapFindsKeyInAnyCase) {
  std::unordered_map<std::string, int, CaseInsensitiveHash, CaseInsensitiveCompare> headers;
  headers["Content-Type"] = 1;
  headers["content-length"] = 2;
  EXPECT_EQ(headers.count("CONTENT-TYPE"), 1u);
  EXPECT_EQ(headers.at("Content-Length"), 2);
  EXPECT_EQ(headers.count("Content-Typ"), 0u);
  EXPECT_EQ(CaseInsensitiveHash{}("MiXeD"), CaseInsensitiveHash{}("mixed"));
}

TEST(CaseConversionTest, MapsAsciiLettersAndKeepsOtherBytes) {
  EXPECT_EQ(toLower("Hello, World 42!"), "hello, world 42!");
  EXPECT_EQ(toUpper("Hello, World 42!"), "HELLO, WORLD 42!");
  EXPECT_EQ(toLower(""), "");
  EXPECT_EQ(toUpper(std::string("a\0b", 3)), std::string("A\0B", 3));
  // A multi-byte character is bytes, not a unit: é stays as it is.
  EXPECT_EQ(toUpper("caf\xC3\xA9"), "CAF\xC3\xA9");
  EXPECT_EQ(toLower("CAF\xC3\x89"), "caf\xC3\x89");
}

}  // namespace
}  // namespace util
