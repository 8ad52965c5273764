// The folder and language queries read the environment, which these tests
// change; they run in a process of their own.

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace brenik {
namespace platform {
namespace {

using filesystem::path;

// A null value removes the variable, which differs from setting it to an empty string. The final 1
// makes setenv replace an existing value.
void setVariable(const char* name, const char* value) {
  if (value == nullptr) {
    ASSERT_EQ(::unsetenv(name), 0);
  } else {
    ASSERT_EQ(::setenv(name, value, 1), 0);
  }
}

TEST(AppDataFolderTest, FollowsTheXdgDataHome) {
  struct Case {
    const char* xdgDataHome;
    const char* home;
    path root;
  };
  // An absolute XDG_DATA_HOME wins, even when HOME is missing. If it is unset, empty or relative,
  // the root is .local/share below HOME.
  const Case cases[] = {
      {"/data/home", "/home/u", path::fromUnixyPath("/data/home")},
      {nullptr, "/home/u", path::fromUnixyPath("/home/u/.local/share")},
      {"", "/home/u", path::fromUnixyPath("/home/u/.local/share")},
      // A relative data home is not one.
      {"relative/data", "/home/u", path::fromUnixyPath("/home/u/.local/share")},
      {"/data/home", nullptr, path::fromUnixyPath("/data/home")},
  };
  for (const Case& c : cases) {
    // Changes last for the whole process, so each case sets both variables and takes nothing over
    // from the case before.
    setVariable("XDG_DATA_HOME", c.xdgDataHome);
    setVariable("HOME", c.home);
    EXPECT_EQ(getAppDataRootPath(), c.root) << c.root;
    // A name of two words adds two components.
    EXPECT_EQ(getAppDataFolder("Verdane/Launcher"),
              c.root / path::fromUnixyPath("Verdane/Launcher"));
    EXPECT_EQ(getAppDataFolder("Verdane/Launcher").components.size(),
              c.root.components.size() + 2);
  }
}

TEST(AppDataFolderTest, WithoutAnyFolderIsTheCurrentFolderAlone) {
  setVariable("XDG_DATA_HOME", nullptr);
  setVariable("HOME", nullptr);
  EXPECT_EQ(getAppDataRootPath(), path::fromUnixyPath("."));
  // With neither variable set the name is dropped too: the result is "." and not "./Verdane".
  EXPECT_EQ(getAppDataFolder("Verdane"), path::fromUnixyPath("."));
  EXPECT_EQ(getAppDataFolder("Verdane").toUnixyPath(), ".");
}

TEST(HomeFolderTest, IsAnAbsoluteHomeElseThePasswordDatabasesFolder) {
  const struct passwd* user = ::getpwuid(::geteuid());
  ASSERT_NE(user, nullptr);
  const std::string ofTheUser = user->pw_dir;
  ASSERT_NE(ofTheUser, "/nowhere.invalid/someone");
  struct Case {
    const char* home;
    std::string folder;
  };
  const Case cases[] = {
      {"/nowhere.invalid/someone", "/nowhere.invalid/someone"},
      {"relative/someone", ofTheUser},
      {"", ofTheUser},
      {nullptr, ofTheUser},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home != nullptr ? c.home : "unset");
    setVariable("HOME", c.home);
    EXPECT_EQ(getHomeFolder().toUnixyPath(), c.folder);
  }
}

TEST(OSLanguagesTest, ReadsTheLocaleVariables) {
  // The machine running the test may have these set, and each of them would be read before LANG.
  setVariable("LANGUAGE", nullptr);
  setVariable("LC_ALL", nullptr);
  setVariable("LC_MESSAGES", nullptr);
  setVariable("LANG", "de_DE.UTF-8");
  EXPECT_EQ(getOSLanguages(), std::vector<std::string>{"de-DE"});

  // LANG still says de_DE, but the LANGUAGE list decides and keeps its order.
  setVariable("LANGUAGE", "en_US:de_DE");
  EXPECT_EQ(getOSLanguages(), (std::vector<std::string>{"en-US", "de-DE"}));

  setVariable("LANGUAGE", nullptr);
  // LANG is still set here as well. LC_ALL comes before it, and "C" names no language, so the list
  // is empty rather than falling through to German.
  setVariable("LC_ALL", "C");
  EXPECT_TRUE(getOSLanguages().empty());
}

}  // namespace
}  // namespace platform
}  // namespace brenik
