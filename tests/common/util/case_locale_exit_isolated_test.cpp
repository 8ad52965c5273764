// The case mapping must keep working in handlers run at exit, after the
// process has begun destroying its static objects. The locale must be first
// made after the handler is registered (so that, were it a static object, it
// would be destroyed before the handler runs): this binary holds nothing else.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <locale>
#include <stdexcept>
#include <string>

#include "util/case_insensitive.h"

namespace util {
namespace {

void mapCaseAtExit() {
  const std::string lower = toLower("MAPPED AT EXIT");
  std::fputs(lower.c_str(), stderr);
  std::fflush(stderr);
}

TEST(CaseLocaleAtExitTest, MappingStillWorksInExitHandlers) {
  // A named locale: the classic one is never freed, so it would hide the fault.
  const char* named = "C.UTF-8";
  try {
    std::locale probe(named);
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << named << " is not installed";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("LC_ALL", named, 1);
        std::atexit(mapCaseAtExit);
        if (toLower("ABC") != "abc") std::_Exit(2);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "mapped at exit");
}

}  // namespace
}  // namespace util
