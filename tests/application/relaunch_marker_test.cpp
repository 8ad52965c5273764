// The text of the mark a hand-over leaves on the instance it relaunches, and
// taking it out of the environment.

#include "RelaunchMarker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "application/scratch_environment.h"

namespace {

const std::string kLongVersion = std::string(200, '7') + "-long";

TEST(RelaunchMarkerTest, FormatsEachEntryEscapedAndReadsItBack) {
  struct Case {
    RelaunchMarker marker;
    std::string text;
  };
  const Case cases[] = {
      {{}, ""},
      {{{"launcher-bootstrap", "1.0"}}, "launcher-bootstrap=1.0"},
      {{{"launcher-core", "2"}, {"jre-x64", "17.0.9"}}, "jre-x64=17.0.9&launcher-core=2"},
      {{{"c", ""}}, "c="},
      {{{"a=b&c", "x y%z\n"}}, "a%3Db%26c=x%20y%25z%0A"},
      {{{"c", std::string("\0\xff", 2)}}, "c=%00%FF"},
      {{{"launcher-core", kLongVersion}}, "launcher-core=" + kLongVersion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(formatRelaunchMarker(c.marker), c.text);
    EXPECT_EQ(parseRelaunchMarker(c.text), c.marker);
  }
}

TEST(RelaunchMarkerTest, AcceptsLowerCaseEscapes) {
  EXPECT_EQ(parseRelaunchMarker("c=%2f%2F"), (RelaunchMarker{{"c", "//"}}));
}

TEST(RelaunchMarkerTest, RefusesATextItDidNotWrite) {
  for (const std::string text : {
           "launcher-core",           // no "="
           "=1",                      // no component
           "a=1=2",                   // a second "=" unescaped
           "a=1&",                    // an empty entry at the end
           "&a=1",                    // and at the start
           "a=1&&b=2",                // and between
           "a=1&a=2",                 // a component twice
           "a=1%",                    // an escape without digits
           "a=1%4",                   // with one digit
           "a=%4g",                   // with a non-digit
           "a=x y",                   // a byte that is escaped when written
           "a=\xc3\xa9",              // and a non-ASCII one
           "a%3=1",                   // a broken escape in the component
       }) {
    EXPECT_EQ(parseRelaunchMarker(text), std::nullopt) << text;
  }
}

TEST(RelaunchMarkerTest, TakingTheMarkerRemovesItFromTheEnvironment) {
  struct Case {
    std::optional<std::string> variable;  // none: not set
    RelaunchMarker taken;
  };
  const Case cases[] = {
      {std::nullopt, {}},
      {"launcher-core=2", {{"launcher-core", "2"}}},
      {"launcher-core", {}},
      {"", {}},
  };
  brenik::test::ScratchEnvironment env;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable.value_or("not set"));
    env.set(kRelaunchMarkerVariable, c.variable);

    EXPECT_EQ(takeRelaunchMarker(), c.taken);

    EXPECT_EQ(std::getenv(kRelaunchMarkerVariable), nullptr);
  }
}

}  // namespace
