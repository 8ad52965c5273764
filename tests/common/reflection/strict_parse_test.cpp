// The strict JSON parse of hand-edited files: which texts it takes, which
// it refuses, and how each refusal is labelled.

#include <gtest/gtest.h>

#include <json/value.h>

#include <string>
#include <vector>

#include "reflection/JsonDocument.h"

namespace reflection_test {
namespace {

using reflection::json::StrictParse;

struct StrictCase {
  std::string text;
  StrictParse expected;
};

// Builds balanced brackets, for example nested(2) gives "[[]]".
std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

// Nesting of 900 parses while 1200 is reported as runtimeError rather than malformed, so the depth
// limit lies between them. A bare string or number counts as malformed too: the root must be an
// object or array.
TEST(StrictParseTest, TakesPlainDocumentsAndRefusesEveryLaxForm) {
  const std::vector<StrictCase> cases = {
      {R"({"channel": "beta", "n": [1, 2.5, null]})", StrictParse::parsed},
      {"[]", StrictParse::parsed},
      {nested(900), StrictParse::parsed},
      {R"({"a": 1} // note)", StrictParse::malformed},
      {R"(/* note */ {"a": 1})", StrictParse::malformed},
      {R"({"a": 1} {"b": 2})", StrictParse::malformed},
      {R"({"a": 1, "a": 2})", StrictParse::malformed},
      {R"("just a string")", StrictParse::malformed},
      {"42", StrictParse::malformed},
      {R"({'a': 1})", StrictParse::malformed},
      {R"([1,,2])", StrictParse::malformed},
      {"", StrictParse::malformed},
      {nested(1200), StrictParse::runtimeError},
  };
  for (const StrictCase& c : cases) {
    // Shortened for messages, since the deepest case is 2400 characters long.
    const std::string shown = c.text.substr(0, 40);
    Json::Value root;
    // Seeded so that both outcomes are visible: success has to clear the text and failure has to
    // replace it.
    std::string errors = "left over";
    EXPECT_EQ(reflection::json::parseStrictly(c.text, root, errors), c.expected) << shown;
    if (c.expected == StrictParse::parsed) {
      EXPECT_EQ(errors, "") << shown;
    } else {
      EXPECT_NE(errors, "") << shown;
      EXPECT_NE(errors, "left over") << shown;
    }
  }
}

// A result code alone would not show that root was filled, so values are read back.
TEST(StrictParseTest, KeepsTheParsedValue) {
  Json::Value root;
  std::string errors;
  ASSERT_EQ(reflection::json::parseStrictly(R"({"channel": "beta", "id": 7})", root, errors),
            StrictParse::parsed);
  EXPECT_EQ(root["channel"].asString(), "beta");
  EXPECT_EQ(root["id"].asInt(), 7);
}

// Only the exception kinds get a label. Its leading space lets it follow other text directly.
TEST(StrictParseTest, LabelsNameTheExceptionKind) {
  EXPECT_EQ(reflection::json::failureLabel(StrictParse::malformed), "");
  EXPECT_EQ(reflection::json::failureLabel(StrictParse::parsed), "");
  EXPECT_EQ(reflection::json::failureLabel(StrictParse::runtimeError), " (RuntimeError)");
  EXPECT_EQ(reflection::json::failureLabel(StrictParse::logicError), " (LogicError)");
}

}  // namespace
}  // namespace reflection_test
