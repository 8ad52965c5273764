/*
 * Loads small test cores through LauncherPlugin and checks the status, whether the core's code
 * stays mapped, and which of its functions were called. The cores write their calls to a recording
 * that the fixture sets up, so a test can compare names, arguments and order after the fact.
 * Loading first asks for the interface version and then, where needed, sets the launcher type; a
 * failure at the first step releases the core, while one at the second keeps it. The last tests
 * need no core: they check the status names and the adaptor that forwards the arguments of a run.
 */
#include "LauncherPlugin.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/filesystem/temp_dir.h"
#include "support/launcher_core/test_cores.h"

namespace {

using brenik::filesystem::path;
using brenik::test::CoreRecording;
using brenik::test::isBundleCodeMapped;
using brenik::test::RecordedCall;
using brenik::test::testCoreBundle;
using Type = LauncherPlugin::LauncherType;
using Names = std::vector<std::string>;

class LauncherPluginTest : public brenik::test::temp_dir_test {
 protected:
  // A fresh file for each test, since GoogleTest builds a new fixture every time. The temporary
  // folder comes from the base class and so exists before this member is initialised.
  CoreRecording recording{tmp / "record.txt"};
};

TEST_F(LauncherPluginTest, StatusOfEachCore) {
  struct Case {
    std::string core;
    Type type;
    LoadStatus status;
    // The type the plugin reports afterwards. It stays MainGame when SecondGame is refused or the
    // requested value is unknown.
    Type accepted;
    // Whether the core is still mapped while the plugin lives: false after an interface mismatch,
    // true after a refused type.
    bool keepsCore;
    Names loadCalls;  // what loading called in the core, in order
  };
  // MainGame is the lenient case: it loads even when the core lacks SetLauncherType, and with
  // refuses_verdane. SecondGame needs both the export and the core's consent, or it ends in
  // LoadErrorBadType. The unknown value 7 loads as MainGame without asking the core. A missing
  // required export counts as an interface mismatch.
  const Case cases[] = {
      {"recording", Type::MainGame, LoadStatus::Loaded, Type::MainGame, true,
       {"GetABIVersion", "SetLauncherType"}},
      {"recording", Type::SecondGame, LoadStatus::Loaded, Type::SecondGame, true,
       {"GetABIVersion", "SetLauncherType"}},
      {"recording", static_cast<Type>(7), LoadStatus::Loaded, Type::MainGame, true,
       {"GetABIVersion"}},
      {"abi_2", Type::MainGame, LoadStatus::LoadErrorABIMismatch, Type::MainGame, false,
       {"GetABIVersion"}},
      {"abi_minus_1", Type::MainGame, LoadStatus::LoadErrorABIMismatch, Type::MainGame, false,
       {"GetABIVersion"}},
      {"no_abi_version", Type::MainGame, LoadStatus::LoadErrorABIMismatch, Type::MainGame, false,
       {}},
      {"no_run_launcher", Type::MainGame, LoadStatus::LoadErrorABIMismatch, Type::MainGame, false,
       {"GetABIVersion"}},
      {"no_version_info", Type::MainGame, LoadStatus::LoadErrorABIMismatch, Type::MainGame, false,
       {"GetABIVersion"}},
      {"no_launcher_type", Type::MainGame, LoadStatus::Loaded, Type::MainGame, true,
       {"GetABIVersion"}},
      {"no_launcher_type", Type::SecondGame, LoadStatus::LoadErrorBadType, Type::MainGame, true,
       {"GetABIVersion"}},
      {"refuses_verdane", Type::MainGame, LoadStatus::Loaded, Type::MainGame, true,
       {"GetABIVersion", "SetLauncherType"}},
      {"refuses_fellreach", Type::SecondGame, LoadStatus::LoadErrorBadType, Type::MainGame, true,
       {"GetABIVersion", "SetLauncherType"}},
      {"refuses_fellreach", Type::MainGame, LoadStatus::Loaded, Type::MainGame, true,
       {"GetABIVersion", "SetLauncherType"}},
      {"no_optional", Type::MainGame, LoadStatus::Loaded, Type::MainGame, true,
       {"GetABIVersion"}},
  };
  // The recording grows over all cases, so each one compares only what was added since the last.
  // After the first case this is 2, and the second looks at entries 2 and 3.
  std::size_t seen = 0;
  for (const Case& c : cases) {
    const std::string label = c.core + " as type " + std::to_string(static_cast<int>(c.type));
    {
      LauncherPlugin plugin(testCoreBundle(c.core), c.type);
      EXPECT_EQ(plugin.status(), c.status) << label;
      EXPECT_EQ(plugin.GetLauncherType(), c.accepted) << label;
      EXPECT_EQ(isBundleCodeMapped(testCoreBundle(c.core)), c.keepsCore) << label;
      const Names all = recording.callNames();
      EXPECT_EQ(Names(all.begin() + seen, all.end()), c.loadCalls) << label;
      seen = all.size();
    }
    // Checked outside the inner scope, once the plugin is destroyed: a core that was kept must be
    // released by then as well.
    EXPECT_FALSE(isBundleCodeMapped(testCoreBundle(c.core))) << label << ", destroyed";
  }
}

TEST_F(LauncherPluginTest, AsksForTheTypeByItsText) {
  { LauncherPlugin mainGame(testCoreBundle("refuses_verdane"), Type::MainGame); }
  { LauncherPlugin secondGame(testCoreBundle("recording"), Type::SecondGame); }
  const std::vector<RecordedCall> calls = recording.calls();
  // Each load records GetABIVersion and then SetLauncherType, so the types sit at 1 and 3. The
  // assertion stops the test before a shorter list is indexed.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[1], (RecordedCall{"SetLauncherType", "verdane"}));
  EXPECT_EQ(calls[3], (RecordedCall{"SetLauncherType", "fellreach"}));
}

TEST_F(LauncherPluginTest, WhatIsNotABundleIsNotPresent) {
  tmp.write("launcher.bundle", "a plain file");
  // Three ways not to be a bundle: nothing at the path, a plain file with a bundle's name, and an
  // ordinary folder.
  for (const path& core : {tmp / "missing.bundle", tmp / "launcher.bundle", tmp.root()}) {
    LauncherPlugin plugin(core, Type::MainGame);
    EXPECT_EQ(plugin.status(), LoadStatus::LoadErrorNotPresent) << core;
    EXPECT_EQ(plugin.GetABIVersion(), -1) << core;
  }
}

TEST_F(LauncherPluginTest, CallsThroughToALoadedCore) {
  LauncherPlugin plugin(testCoreBundle("recording"), Type::MainGame);
  ASSERT_EQ(plugin.status(), LoadStatus::Loaded);
  char arg0[] = "exe";
  char arg1[] = "--flag";
  char* argv[] = {arg0, arg1};
  int logHandle = 0;  // only its address travels

  EXPECT_EQ(plugin.GetABIVersion(), 1);
  plugin.SetBootstrapVersionInfo("42", "c0ffee", "2024-01-02T03:04:05Z");
  plugin.SetBootstrapLicenseInfo("{\n\t\"libraries\": []\n}");
  plugin.SetUpdateManifestURL("https://meta.example/m.json");
  plugin.SetLogger(reinterpret_cast<logging::LogHandle*>(&logHandle));
  EXPECT_EQ(plugin.RunLauncher("/work", "/java", "", 2, argv), 0);

  char address[32];
  // Formats the pointer as text, because the recording holds every argument as a string.
  std::snprintf(address, sizeof address, "%p", static_cast<void*>(&logHandle));
  // The first two calls come from loading. The second GetABIVersion comes from the test's own
  // call, so the plugin asks the core again instead of remembering the answer. The empty argument
  // and the line feeds and tab must survive the recording.
  const std::vector<RecordedCall> expected = {
      {"GetABIVersion"},
      {"SetLauncherType", "verdane"},
      {"GetABIVersion"},
      {"SetBootstrapVersionInfo", "42", "c0ffee", "2024-01-02T03:04:05Z"},
      {"SetBootstrapLicenseInfo", "{\n\t\"libraries\": []\n}"},
      {"SetUpdateManifestURL", "https://meta.example/m.json"},
      {"SetLogger", address},
      {"RunLauncher", "/work", "/java", "", "2", "exe", "--flag"},
  };
  EXPECT_EQ(recording.calls(), expected);
}

TEST_F(LauncherPluginTest, OptionalExportsMissingDoNothing) {
  LauncherPlugin plugin(testCoreBundle("no_optional"), Type::MainGame);
  ASSERT_EQ(plugin.status(), LoadStatus::Loaded);
  plugin.SetBootstrapLicenseInfo("{}");
  plugin.SetLogger(nullptr);
  plugin.SetUpdateManifestURL("https://meta.example/m.json");
  plugin.SetBootstrapVersionInfo("1", "2", "3");
  // GetABIVersion comes from loading. Of the four setters only SetBootstrapVersionInfo reaches the
  // core; the others return quietly. That includes SetUpdateManifestURL, which throws when loading
  // did not succeed.
  EXPECT_EQ(recording.callNames(), (Names{"GetABIVersion", "SetBootstrapVersionInfo"}));
}

// A core refused for its interface version is released, so nothing may
// still point into it: every call-through is back to its unloaded answer.
TEST_F(LauncherPluginTest, ARefusedCoreLeavesNoBindingBehind) {
  for (const char* core : {"abi_2", "no_run_launcher", "no_version_info"}) {
    LauncherPlugin plugin(testCoreBundle(core), Type::MainGame);
    ASSERT_EQ(plugin.status(), LoadStatus::LoadErrorABIMismatch) << core;
    ASSERT_FALSE(isBundleCodeMapped(testCoreBundle(core))) << core;
    EXPECT_EQ(plugin.GetABIVersion(), -1) << core;
    EXPECT_EQ(plugin.RunLauncher("/w", "/j", "", 0, nullptr), 1) << core;
    plugin.SetBootstrapVersionInfo("1", "2", "3");
    plugin.SetBootstrapLicenseInfo("{}");
    plugin.SetLogger(nullptr);
    // The exception is what calling an empty std::function raises. The other setters do nothing
    // here, and RunLauncher answers 1.
    EXPECT_THROW(plugin.SetUpdateManifestURL("u"), std::bad_function_call) << core;
  }
  // One call for each core, made while loading. None of the calls after the refusal got through.
  EXPECT_EQ(recording.callNames(), (Names{"GetABIVersion", "GetABIVersion", "GetABIVersion"}));
}

TEST_F(LauncherPluginTest, ARefusedTypeKeepsTheCoreButNoManifestSetter) {
  LauncherPlugin plugin(testCoreBundle("refuses_fellreach"), Type::SecondGame);
  ASSERT_EQ(plugin.status(), LoadStatus::LoadErrorBadType);
  // The answer 1 comes from the core, which is still mapped; without one it would be -1.
  EXPECT_EQ(plugin.GetABIVersion(), 1);
  EXPECT_THROW(plugin.SetUpdateManifestURL("u"), std::bad_function_call);
}

TEST(LoadStatusTest, NamesFromTheTable) {
  struct Case {
    int value;
    std::string name;
  };
  // Covers every named value, then values just past the end, further out and below zero, which
  // must all give "INVALID".
  const Case cases[] = {
      {0, "NotLoaded"},        {1, "LoadErrorNotPresent"}, {2, "LoadErrorABIMismatch"},
      {3, "LoadErrorBadType"}, {4, "Loaded"},              {5, "INVALID"},
      {7, "INVALID"},          {-1, "INVALID"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(loadStatusName(static_cast<LoadStatus>(c.value)), c.name) << c.value;
  }
}

// Gives each argument its own decimal place, so that a swapped or dropped one changes the sum: the
// three lengths count 1, 10 and 100, argc counts 1000, and a non-null argv adds 10000.
int addArguments(const char* a, const char* b, const char* c, int argc, char** argv) {
  return static_cast<int>(std::string(a).size() + std::string(b).size() * 10 +
                          std::string(c).size() * 100) +
         argc * 1000 + (argv == nullptr ? 0 : 10000);
}

TEST(RunLauncherAdaptorTest, PassesEveryArgumentAndTheResult) {
  char arg[] = "x";
  char* argv[] = {arg};
  // 1 + 2 * 10 + 3 * 100 + 4 * 1000 + 10000 = 14321. argc may exceed the array here because
  // addArguments never reads argv's elements.
  EXPECT_EQ(RunLauncherAdaptor(addArguments, "a", "bb", "ccc", 4, argv), 14321);
  EXPECT_EQ(RunLauncherAdaptor(addArguments, "", "", "", 0, nullptr), 0);
}

}  // namespace
