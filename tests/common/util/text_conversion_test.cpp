#include "util/text_conversion.h"

#include <gtest/gtest.h>

#include <string>

namespace brenik {
namespace platform {
namespace {

TEST(NarrowTest, WritesUtf8OfUtf16Units) {
  struct Case {
    std::wstring in;
    std::string out;
  };
  const Case cases[] = {
      {L"", ""},
      {L"abc", "abc"},
      {std::wstring(1, 0x00E9), "\xC3\xA9"},
      {std::wstring(1, 0x20AC), "\xE2\x82\xAC"},
      // A surrogate pair joins into one code point (U+1F600).
      {std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, "\xF0\x9F\x98\x80"},
      // Only the low 16 bits of a wide character count.
      {std::wstring(1, wchar_t(0x1F600)), "\xEF\x98\x80"},
      // The unit after a lead is joined without validation.
      {std::wstring{wchar_t(0xD800), L'A'}, "\xE2\x91\x81"},
      // A lead surrogate ending the text is not joined with what lies beyond.
      {std::wstring{L'a', wchar_t(0xD83D)}, "a\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(narrow(c.in), c.out);
  }
}

TEST(WidenTest, WritesUtf16UnitsOfUtf8) {
  struct Case {
    std::string in;
    std::wstring out;
  };
  const Case cases[] = {
      {"", L""},
      {"abc", L"abc"},
      {"\xC3\xA9", std::wstring(1, 0x00E9)},
      {"\xE2\x82\xAC", std::wstring(1, 0x20AC)},
      {"\xF0\x9F\x98\x80", std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}},
      // Bytes that cannot start a sequence pass on as themselves.
      {"\x80x", std::wstring{wchar_t(0x80), L'x'}},
      {"\xBF", std::wstring(1, 0xBF)},
      {"\xF8\xFF", std::wstring{wchar_t(0xF8), wchar_t(0xFF)}},
      // Sequences cut off by the end of the text.
      {"\xC3", std::wstring(1, 0xFFFD)},
      {"a\xE2\x82", std::wstring{L'a', wchar_t(0xFFFD)}},
      {"ab\xF0\x9F\x98", std::wstring{L'a', L'b', wchar_t(0xFFFD)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(widen(c.in), c.out) << '"' << c.in << '"';
  }
}

TEST(TextConversionTest, NarrowOfWidenGivesValidUtf8Back) {
  const std::string texts[] = {
      "",
      "plain ascii",
      "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
      "\xEF\xBF\xBF\xE0\xA0\x80\x7F",
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(narrow(widen(text)), text);
  }
}

}  // namespace
}  // namespace platform
}  // namespace brenik
