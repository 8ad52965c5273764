/*
 * Pins down how JSON parse contexts build locations and collect errors. A child context appends
 * its text to its parent's location and stores errors in the collection its parent uses. A staging
 * context, or a collection passed to the constructor, keeps errors apart until they are handed up
 * explicitly.
 */
#include <gtest/gtest.h>

#include <string>

#include "reflection/JsonParseContext.h"

namespace reflection_test {
namespace {

using reflection::json::ParseContext;
using reflection::json::ParseErrors;
using reflection::json::ParseRootContext;
using reflection::json::ParseStagingContext;

std::function<std::string()> text(const char* t) {
  return [t] { return std::string(t); };
}

TEST(ParseContext, RootStartsEmpty) {
  ParseRootContext root(text("R"));
  EXPECT_FALSE(root.hasErrors());
  EXPECT_TRUE(root.getErrors().empty());
  EXPECT_EQ(root.getFullLocation(), "R");
}

TEST(ParseContext, ErrorsAreSetOrderedAndStoredOnce) {
  ParseRootContext root(text("R"));
  ParseContext b(text(".b"), root);
  ParseContext a(text(".a"), root);
  b.storeError(ParseContext::UNKNOWN_KEY);
  b.storeError(ParseContext::UNKNOWN_KEY);
  a.storeError(ParseContext::UNKNOWN_KEY);
  a.storeError(ParseContext::EXPECTED_OBJECT);
  // Entries sort by location, then message, whatever the order of the calls. Four stores leave
  // three entries, because the repeated error of b collapses into one.
  EXPECT_EQ(
      root.getErrors(),
      (ParseErrors{{"R.a", "Expected object"}, {"R.a", "Unknown key"}, {"R.b", "Unknown key"}}));
}

TEST(ParseContext, ChildSeesSharedCollection) {
  ParseRootContext root(text("R"));
  root.storeError(ParseContext::EXPECTED_ARRAY);
  ParseContext child(text(".x"), root);
  EXPECT_TRUE(child.hasErrors());
}

TEST(ParseContext, LocationIsBuiltOnlyWhenNeededAndOnce) {
  int calls = 0;
  ParseRootContext root(text("R"));
  ParseContext quiet(
      [&] {
        ++calls;
        return std::string(".quiet");
      },
      root);
  ParseContext loud(
      [&] {
        ++calls;
        return std::string(".loud");
      },
      root);
  ParseContext below(text("[0]"), loud);
  // Constructing contexts, even one below loud, must not build any location text.
  EXPECT_EQ(calls, 0);
  below.storeError(ParseContext::EXPECTED_INT_VALUE);
  below.storeError(ParseContext::VALUE_OUT_OF_RANGE);
  loud.storeError(ParseContext::EXPECTED_ARRAY);
  // All three errors need loud's text, yet it is built once and reused. Nothing asks quiet for its
  // location, so its callback adds no call.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(below.getFullLocation(), "R.loud[0]");
  EXPECT_EQ(root.getErrors().size(), 3u);
}

TEST(ParseContext, StagingErrorsReachParentOnlyWhenPushed) {
  ParseRootContext root(text("R"));
  ParseContext list(text(".list"), root);
  ParseStagingContext staging(text(""), list);
  ParseContext element(text("[2]"), staging);
  element.storeError(ParseContext::EXPECTED_STRING_VALUE);
  EXPECT_TRUE(staging.hasErrors());
  EXPECT_FALSE(root.hasErrors());
  staging.pushToParent();
  EXPECT_EQ(root.getErrors(), (ParseErrors{{"R.list[2]", "Expected string value"}}));
  // Pushing copies the errors upward; staging keeps its own entry.
  EXPECT_EQ(staging.getErrors().size(), 1u);
}

TEST(ParseContext, ChildWithOwnCollection) {
  ParseRootContext root(text("R"));
  ParseErrors own;
  ParseContext child(text(".c"), root, own);
  child.storeError(ParseContext::INVALID_ENUM_VALUE);
  EXPECT_FALSE(root.hasErrors());
  // The entry already carries the full location "R.c", so handing it up leaves the text unchanged.
  child.insertAllToParent(own);
  EXPECT_EQ(root.getErrors(), (ParseErrors{{"R.c", "Invalid enum value"}}));
}

}  // namespace
}  // namespace reflection_test
