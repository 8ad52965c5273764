/*
 * Table-driven checks of prefix comparison, trimming and quote-aware splitting; a row holds one
 * input with its exact result, and a failure prints the input of that row.
 */
#include "util/string_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace util {
namespace {

TEST(StartsWithTest, ComparesTheFirstBytesExactly) {
  struct Case {
    std::string s;
    std::string prefix;
    bool expected;
  };
  const Case cases[] = {
      {"abc", "", true},     {"", "", true},        {"abc", "ab", true},
      {"abc", "abc", true},  {"ab", "abc", false},  {"Abc", "ab", false},
      {"", "a", false},      {"xab", "ab", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(startsWith(c.s, c.prefix), c.expected) << '"' << c.s << "\" / \"" << c.prefix << '"';
  }
}

TEST(TrimTest, DropsAsciiWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {" \t \t", ""},
      {" \t\n\v\f\rx\r\f\v\n\t ", "x"},
      {"  a b\tc  ", "a b\tc"},
      {"abc", "abc"},
      // A non-breaking space in UTF-8 is not white space.
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
      {std::string(" \0 ", 3), std::string("\0", 1)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim(c.in), c.out) << '"' << c.in << '"';
  }
}

// Each space outside quotes ends a piece, so n of them give n + 1 pieces, empty ones included: two
// spaces between "a" and "b" give "a", "", "b", and the empty text gives one empty piece. Tab and
// newline do not split. Quotes stay in the pieces, and an unclosed one runs to the end of the
// text.
TEST(SplitQuotedStringsTest, SplitsAtBlanksOutsideQuotes) {
  struct Case {
    std::string in;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a  b", {"a", "", "b"}},
      {"a \"b c\" d", {"a", "\"b c\"", "d"}},
      {"a ", {"a", ""}},
      {" a", {"", "a"}},
      {"a\tb\nc", {"a\tb\nc"}},
      {"x=\"1 2\"y z", {"x=\"1 2\"y", "z"}},
      {"a \"b c d", {"a", "\"b c d"}},
      {"\"\" \"\"", {"\"\"", "\"\""}},
      // No escape character: the quote after the backslash opens quotes.
      {"a\\\" b", {"a\\\" b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(splitQuotedStrings(c.in), c.out) << '"' << c.in << '"';
  }
}

}  // namespace
}  // namespace util
