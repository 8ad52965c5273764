// Names of report severities and breadcrumb categories.

#include <gtest/gtest.h>

#include <string>

#include "utils/SentrySeverity.h"

namespace {

using ::sentry::details::Category;
using ::sentry::details::categoryMapping;
using ::sentry::details::displayName;
using ::sentry::details::Severity;
using ::sentry::details::severityMapping;

TEST(SentrySeverity, DisplayNamesAreCapitalisedAndWireNamesLowerCase) {
  struct Case {
    Severity severity;
    const char* display;
    const char* wire;
  };
  const Case cases[] = {{Severity::Debug, "Debug", "debug"},
                        {Severity::Info, "Info", "info"},
                        {Severity::Warning, "Warning", "warning"},
                        {Severity::Error, "Error", "error"},
                        {Severity::Fatal, "Fatal", "fatal"}};
  for (const Case& c : cases) {
    EXPECT_EQ(displayName(c.severity), c.display);
    EXPECT_EQ(severityMapping.at(c.severity), c.wire);
  }
  // The loop has already found five distinct keys, so a size of five rules out a further severity
  // that the cases above leave untested.
  EXPECT_EQ(severityMapping.size(), 5u);
}

TEST(SentrySeverity, ValueOutsideTheTableDisplaysAsInvalid) {
  // Seven lies beyond the five severities, so displayName has to fall back to a fixed text instead
  // of throwing. The table is asked with count because at would throw for a missing key.
  EXPECT_EQ(displayName(static_cast<Severity>(7)), "INVALID");
  EXPECT_EQ(severityMapping.count(static_cast<Severity>(7)), 0u);
}

TEST(SentryCategory, EveryCategoryTravelsUnderItsWireName) {
  const char* const names[] = {
      "startup", "shutdown",  "auth",   "messaging", "game",   "network",
      "analytics", "product", "skins",  "thread",    "modeldata", "config",
      "marlisk", "test",      "update", "file",      "parsing", "verdaneservices"};
  ASSERT_EQ(categoryMapping.size(), 18u);
  // The numeric value of a category is its index in names, so the array has to follow the order of
  // the enumerators: 0 gives "startup", 12 "marlisk", 17 "verdaneservices". Inserting an
  // enumerator in the middle shifts all those after it.
  for (int value = 0; value < 18; ++value) {
    EXPECT_EQ(categoryMapping.at(static_cast<Category>(value)), names[value])
        << value;
  }
  EXPECT_EQ(categoryMapping.at(Category::Marlisk), "marlisk");
  EXPECT_EQ(categoryMapping.at(Category::VerdaneServices), "verdaneservices");
}

}  // namespace
