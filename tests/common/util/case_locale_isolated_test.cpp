// The case mapping must not fail when neither "en_US.UTF8" nor the locale the
// environment names is installed. Changes the environment, so it runs in a
// process of its own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "util/case_insensitive.h"

namespace util {
namespace {

TEST(CaseLocaleTest, MissingEnvironmentLocaleFallsBackToClassic) {
  ASSERT_EQ(::setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1), 0);
  ASSERT_EQ(::setenv("LANG", "xx_NOWHERE.UTF-8", 1), 0);

  std::string lower;
  ASSERT_NO_THROW(lower = toLower("MiXeD"));
  EXPECT_EQ(lower, "mixed");
  EXPECT_EQ(toUpper("MiXeD"), "MIXED");
  EXPECT_EQ(CaseInsensitiveHash{}("ABC"), CaseInsensitiveHash{}("abc"));
}

}  // namespace
}  // namespace util
