/*
 * Runs the whole start sequence, commonMain, against a local HTTPS server and a scratch bundle,
 * and compares exit code, window calls, alerts, log lines and files on disk with what each
 * situation should give. The fixture's publish prepares both sides, the product manifest on the
 * server and the .version files on disk, and sets the URL that run hands to commonMain, so publish
 * comes before a run. The platform is chosen by a scoped identity that is put in place before
 * publish, so that the settings and the run agree on it. Window, alerts, server counters and
 * scratch folder live as long as one test, so tests that loop over cases clear them or compare
 * differences.
 */
#include "main.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "BuildConfig.h"
#include "application/recording_window.h"
#include "application/scratch_environment.h"
#include "application/served_releases.h"
#include "application/start/fake_platform.h"
#include "RelaunchMarker.h"
#include "ferrow/Manifests.h"
#include "filesystem/posix_filesystem.h"
#include "platform/alert.h"
#include "platform/alert_testing.h"
#include "filesystem/posix_filesystem.h"
#include "main_testing.h"
#include "platform/file_lock.h"
#include "platform/file_lock_testing.h"
#include "platform/platform.h"
#include "support/filesystem/faulty_filesystem.h"
#include "support/logging/captured_log.h"
#include "support/process/recording_program.h"
#include "utils/Settings.h"

namespace {

using brenik::filesystem::path;
using brenik::test::PlatformIdentity;
using brenik::test::RecordingWindow;
using brenik::test::ScopedPlatformIdentity;
using brenik::test::ScratchEnvironment;
using brenik::test::ServedReleases;
using Texts = std::vector<std::string>;

// What a component of the product manifest is in a situation.
enum class Due {
  No,      // its installed version is the published one
  Good,    // a newer release that installs
  Broken,  // a newer release whose manifest is missing
};

// A bundle at <scratch>/Verdane.app with the bootstrap in Contents/MacOS, a
// game data folder <scratch>/games, the alerts answered and kept, and the
// start sequence run on the test server's product manifest.
class CommonMainTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, not once per test as the constructor does.
  static void SetUpTestSuite() { ferrow::init(); }

  CommonMainTest() {
    env.folder().write("Verdane.app/Contents/MacOS/bootstrap", "old bootstrap");
    env.folder().make_folder("games");
    // Answering at once with the first button keeps a run from stopping at a message box; the text
    // is kept so that a test can compare both the wording and the number of boxes.
    brenik::platform::setAlertSink([this](const brenik::platform::Alert& alert) {
      alerts.push_back(alert.text);
      return brenik::platform::kAlertFirstButtonReturn;
    });
  }
  // The sink captures this fixture, so it has to be taken out before the members go; the
  // destructor body runs while alerts still exists.
  ~CommonMainTest() override { brenik::platform::setAlertSink({}); }

  path bundle() const { return env.folder() / "Verdane.app"; }
  // Reads startupFolder and gameFolder at the time of the call, so a test can assign other folders
  // to these members and the next run and the next settings both use them.
  Texts arguments(const Texts& extra) const {
    Texts args = {"/bin/bootstrap", "--nativeStartupPath", startupFolder, "--nativeExecutable",
                  (bundle() / "Contents/MacOS/bootstrap").toUnixyPath(), "--workDir", gameFolder};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  // The settings the sequence builds of these arguments, for their folders
  // and messages.
  Settings settingsFor(const Texts& extra) {
    // The list is kept in a member so that it outlives this call and the returned Settings; the
    // next call, also the one inside publish, replaces it.
    referenceArgs = arguments(extra);
    return Settings(referenceArgs);
  }

  // Publishes the product manifest of a situation; a component that is not
  // due is recorded as installed.
  void publish(Due bootstrap, Due launcher, Due runtime, bool useJar) {
    // These settings supply the folders and the runtime's component name, so the identity of the
    // platform has to be set before publish is called.
    const Settings settings = settingsFor({});
    std::map<std::string, UpdateEntry> components;
    components["launcher-bootstrap"] = entryFor("bootstrap", bootstrap,
                                                {{"Contents/MacOS/bootstrap", "new bootstrap"}});
    // The jar and the core are two names for the same release content; useJar has to match the
    // platform identity, as in the tests that pair windowsPlatform(true) with true.
    components[useJar ? "launcher-java" : "launcher-core"] =
        entryFor("launcher", launcher, {{"launcher.jar", "jar"}});
    components[settings.jreComponentName] = entryFor("runtime", runtime, {{"bin/java", "java"}});
    // "installed" is the same version that entryFor publishes for a component that is not due, and
    // this equality is what makes it up to date. A due component gets no .version file here, but
    // one from an earlier case is not removed either, so looping tests delete the folders
    // themselves.
    if (launcher == Due::No) writeVersion(settings.launcherDir, "installed");
    if (runtime == Due::No) writeVersion(settings.javaDir, "installed");
    productUrl = releases.publishProduct("product", components);
  }

  // Takes the sequence through its short form, with the default file system, wait limit and
  // hand-over mark; tests that need others call commonMain directly.
  int run(const Texts& extra) {
    Texts args = arguments(extra);
    return commonMain(*queue, &window, args, productUrl);
  }

  // The Error lines the sequence itself wrote.
  static Texts ownErrors(const logging::testing::CapturedLog& log) {
    // Errors from other sources, such as the download of a broken release, are left out, so the
    // expected lists hold just the sequence's own verdict. A line that does not parse is skipped.
    Texts errors;
    for (const std::string& line : log.lines()) {
      const auto parts = logging::testing::parseLine(line);
      if (parts && parts->severity == "Error" && parts->file == "main.cpp") {
        errors.push_back(parts->message);
      }
    }
    return errors;
  }

  static void writeVersion(const path& folder, const std::string& version) {
    // The folder may not exist yet. The version is written without a line end, because the tests
    // compare the file's content byte for byte.
    std::filesystem::create_directories(folder.toUnixyPath());
    std::ofstream((folder / ".version").toUnixyPath(), std::ios::binary) << version;
  }

  // The order of these members matters: queue is made by releases, and startupFolder and
  // gameFolder are built from env, so each must be declared after what it uses. Destruction runs
  // the other way, which ends the queue before the server it talks to.
  ServedReleases releases;
  std::unique_ptr<brenik::net::NetQueue> queue = releases.queue();
  ScratchEnvironment env;
  RecordingWindow window;
  Texts alerts;
  std::string productUrl;
  Texts referenceArgs;
  std::string startupFolder = (bundle() / "Contents").toUnixyPath();
  std::string gameFolder = (env.folder() / "games").toUnixyPath();

 private:
  UpdateEntry entryFor(const std::string& name, Due due, const ServedReleases::Files& files) {
    // The entry carries version 9.9.9, which differs from any version recorded here, so the
    // component counts as due and fails when its manifest is requested.
    if (due == Due::Broken) return releases.missing(name);
    // The bootstrap has no .version file in this fixture; its installed version is the one built
    // into the program. So a bootstrap that is not due is published as bootstrapVersion, a runtime
    // that is not due as "installed", and any good newer release as "published".
    const std::string version =
        name == "bootstrap" && due == Due::No
            ? BootstrapBuildConfig.bootstrapVersion
            : (due == Due::No ? "installed" : "published");
    return releases.publish(name, files, version);
  }
};


// "(none)" tells a component without a version file from one whose file is empty, which gives an
// empty string.
std::string readVersion(const path& folder) {
  std::ifstream in((folder / ".version").toUnixyPath(), std::ios::binary);
  if (!in) return "(none)";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each row runs the sequence once from a freshly prepared installation and checks everything it
// leaves behind: exit code, titles in order, boxes, its own errors, both component versions and
// the bootstrap's bytes.
TEST_F(CommonMainTest, UpdateSituations) {
  const std::string launcherTitle = "title Updating Verdane launcher...";
  const std::string runtimeTitle = "title Updating Java runtime...";
  const std::string bootstrapTitle = "title Updating launcher bootstrap...";
  struct Case {
    const char* name;
    bool windows;
    Due bootstrap, launcher, runtime;
    int exitCode;
    Texts titles;
    Texts alerts;  // names of the settings' messages
    Texts errors;
    const char* launcherVersion;  // afterwards
    const char* runtimeVersion;
  };
  // The versions afterwards show where a run stopped. With all three due, only the bootstrap is
  // replaced and both components read "(none)". When the runtime fails after the launcher, the
  // launcher stays at "published": a later failure does not undo an earlier update.
  const Case cases[] = {
      {"nothing due", false, Due::No, Due::No, Due::No, 0, {}, {}, {}, "installed", "installed"},
      {"components due: launcher first, then runtime", false, Due::No, Due::Good, Due::Good, 0,
       {launcherTitle, runtimeTitle}, {}, {}, "published", "published"},
      {"bootstrap and components due: only the bootstrap", false, Due::Good, Due::Good,
       Due::Good, 0, {bootstrapTitle}, {}, {}, "(none)", "(none)"},
      {"bootstrap update fails", false, Due::Broken, Due::Good, Due::Good, 1, {bootstrapTitle},
       {"nativeLauncherUpdateFailedMessage"}, {"Updating bootstrap failed!"}, "(none)", "(none)"},
      {"bootstrap update fails on Windows: the box alone", true, Due::Broken, Due::No, Due::No, 1,
       {bootstrapTitle}, {"nativeLauncherUpdateFailedMessage"}, {}, "installed", "installed"},
      {"launcher update fails: runtime untouched", false, Due::No, Due::Broken, Due::Good, 1,
       {launcherTitle}, {"nativeLauncherUpdateFailedMessage"},
       {"Updating common component failed!"}, "(none)", "(none)"},
      {"runtime update fails after the launcher's", false, Due::No, Due::Good, Due::Broken, 1,
       {launcherTitle, runtimeTitle}, {"runtimeUpdateFailedMessage"},
       {"Updating common component failed!"}, "published", "(none)"},
      {"Windows: updated, then the core cannot start", true, Due::No, Due::Good, Due::No, 1,
       {launcherTitle}, {"runtimeStartFailedMessage"}, {"Start library failed!"}, "published",
       "installed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives to the end of the iteration, so publish, the settings and the run of a row all see one
    // platform, and the next row starts from the usual one.
    ScopedPlatformIdentity platform(c.windows ? brenik::test::windowsPlatform(false)
                                              : PlatformIdentity());
    publish(c.bootstrap, c.launcher, c.runtime, false);
    const Settings settings = settingsFor({});
    // The window and the alerts belong to the fixture and would still hold the previous row's
    // entries. The log is made anew here, after publish, so it holds the lines of this run alone.
    window.clear();
    alerts.clear();
    logging::testing::CapturedLog log;

    EXPECT_EQ(run({}), c.exitCode);

    EXPECT_EQ(window.callsStartingWith("title "), c.titles);
    Texts expectedAlerts;
    for (const std::string& field : c.alerts) {
      // The table names messages because their texts come from the settings, which are built per
      // row. A name other than the first two falls through to runtimeStartFailedMessage, so a
      // further message in the table needs a branch of its own here.
      expectedAlerts.push_back(field == "nativeLauncherUpdateFailedMessage"
                                   ? settings.nativeLauncherUpdateFailedMessage
                               : field == "runtimeUpdateFailedMessage"
                                   ? settings.runtimeUpdateFailedMessage
                                   : settings.runtimeStartFailedMessage);
    }
    EXPECT_EQ(alerts, expectedAlerts);
    EXPECT_EQ(ownErrors(log), c.errors);
    EXPECT_EQ(readVersion(settings.launcherDir), c.launcherVersion);
    EXPECT_EQ(readVersion(settings.javaDir), c.runtimeVersion);
    // Good is the one state that changes the executable; a broken update has to leave the old
    // bytes in place, since that is the bootstrap the user starts next.
    const bool bootstrapUpdated = c.bootstrap == Due::Good;
    EXPECT_EQ(env.folder().read("Verdane.app/Contents/MacOS/bootstrap"),
              bootstrapUpdated ? "new bootstrap" : "old bootstrap");
    // Each situation starts from an installation of its own.
    std::filesystem::remove_all(settings.launcherDir.toUnixyPath());
    std::filesystem::remove_all(settings.javaDir.toUnixyPath());
    env.folder().write("Verdane.app/Contents/MacOS/bootstrap", "old bootstrap");
  }
}

// Everything is due here, so a run that got past the folder checks would fetch the manifest and
// show a title. The last two checks of the test rule that out for all rows together.
TEST_F(CommonMainTest, FolderChecksComeFirstAndOnlyTheFirstFailureIsShown) {
  publish(Due::Good, Due::Good, Due::Good, false);
  env.folder().write("not a folder", "x");
  // A regular file where the game folder should be, and below it a bundle path that is never
  // created: one path exists with the wrong kind, the other does not exist.
  const std::string notAFolder = (env.folder() / "not a folder").toUnixyPath();
  const std::string noBundle = (env.folder() / "Missing.app/Contents").toUnixyPath();
  const std::string goodGames = gameFolder;
  const std::string goodStartup = startupFolder;
  struct Case {
    const char* name;
    std::string gameFolder;
    std::string startupFolder;
    const char* error;
    bool startFolderBox;
  };
  // The rows hold their own copies of the folders, so assigning the members in the loop does not
  // change later rows. In the last row both folders are bad and the start folder's message is
  // expected alone, which fixes the order of the two checks.
  const Case cases[] = {
      {"start folder", notAFolder, goodStartup, "Invalid start directory!", true},
      {"application folder", goodGames, noBundle, "Could not access application directory.",
       false},
      {"both", notAFolder, noBundle, "Invalid start directory!", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gameFolder = c.gameFolder;
    startupFolder = c.startupFolder;
    const Settings settings = settingsFor({});
    alerts.clear();
    logging::testing::CapturedLog log;
    EXPECT_EQ(run({}), 1);
    // A list with one element also proves that no second box followed the first.
    EXPECT_EQ(alerts, Texts{c.startFolderBox ? settings.startDirectoryError
                                             : settings.applicationDirectoryError});
    EXPECT_EQ(ownErrors(log), Texts{c.error});
  }
  EXPECT_EQ(releases.manifestFetches("product"), 0);
  EXPECT_TRUE(window.calls().empty());
}

// A recognized switch ends the run with 0 before the manifest is fetched; anything else goes
// through the normal sequence, which fetches once and ends with 1. The fetch count and exit code
// therefore tell which way an argument was taken.
TEST_F(CommonMainTest, WindowsSwitchesAreWholeExactArguments) {
  ScopedPlatformIdentity platform(brenik::test::windowsPlatform(false));
  publish(Due::No, Due::No, Due::No, false);
  // The entries that an uninstall removes from the application folder. The file kept.txt and the
  // bootstrap are not among them and have to survive every row.
  const Texts all = {"tmp", "game", "runtime", "tools", "nativelog.txt", "launcherLog.txt",
                     "launcher.dll"};
  struct Case {
    const char* name;
    Texts extra;
    Texts present;  // entries of the application folder before the run
    bool uninstalls;
    bool fetches;
    int exitCode;
  };
  const Case cases[] = {
      {"clean and repair: only the uninstall", {"--clean", "--repair"}, all, true, false, 0},
      {"clean with only two entries there", {"--clean"}, {"game", "launcher.dll"}, true, false, 0},
      {"repair", {"--repair"}, all, false, false, 0},
      // Not the switch: the normal sequence runs, and no core is there.
      {"other letter case", {"--Clean"}, all, false, true, 1},
      {"a value attached", {"--clean=1"}, all, false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string contents = "Verdane.app/Contents/";
    for (const std::string& entry : c.present) {
      // A dot in the name decides the kind: "launcher.dll" becomes a file, while "game" becomes a
      // folder holding inside/file, so the uninstall also has to remove a folder that is not
      // empty.
      const bool folder = entry.find('.') == std::string::npos;
      env.folder().write(contents + entry + (folder ? "/inside/file" : ""), "x");
    }
    env.folder().write(contents + "kept.txt", "x");
    // The server's counter runs on through the whole test, so a row is judged by the difference.
    const int fetchesBefore = releases.manifestFetches("product");
    logging::testing::CapturedLog log;

    EXPECT_EQ(run(c.extra), c.exitCode);

    for (const std::string& entry : c.present) {
      EXPECT_EQ(env.folder().present(contents + entry), !c.uninstalls) << entry;
    }
    EXPECT_TRUE(env.folder().present(contents + "kept.txt"));
    EXPECT_TRUE(env.folder().present(contents + "MacOS/bootstrap"));
    EXPECT_EQ(releases.manifestFetches("product") - fetchesBefore, c.fetches ? 1 : 0);
    // Rows that do not uninstall leave their entries behind. Without this, the row with two
    // entries could not show that the uninstall copes with the other five being absent.
    for (const std::string& entry : all) {
      std::filesystem::remove_all((env.folder() / (contents + entry)).toUnixyPath());
    }
  }
}

TEST_F(CommonMainTest, WindowsStartsTheJavaLauncherWhereThePlatformUsesIt) {
  ScopedPlatformIdentity platform(brenik::test::windowsPlatform(true));
  publish(Due::No, Due::Good, Due::No, true);
  const Settings settings = settingsFor({});
  {
    // Stands in for the runtime's java, records its arguments and ends with 0. It has to be there
    // before the run, because the runtime is not due and no download would provide one.
    brenik::test::recording_program java(
        settings.javaDir / brenik::platform::getJavaExecutablePath(), 0);
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(window.callsStartingWith("title "), Texts{"title Updating Legacy Java launcher..."});
    EXPECT_EQ(readVersion(settings.launcherDir), "published");
    const auto runs = java.runs();
    ASSERT_EQ(runs.size(), 1u);
    const Texts& javaArgs = runs[0].arguments;
    // Ends the test before the iterators below would reach past the end of a shorter list.
    // Arguments after the fourth are left open.
    ASSERT_GE(javaArgs.size(), 4u);
    EXPECT_EQ(Texts(javaArgs.begin(), javaArgs.begin() + 4),
              (Texts{"-cp", (settings.launcherDir / "launcher.jar").toUnixyPath(),
                     "net.verdane.launcher.Main", "--winTen"}));
  }
  // Takes the java executable away but records the runtime as installed again. Without the
  // .version file the runtime would be due, and the run would update it instead of failing at the
  // start of the jar.
  std::filesystem::remove_all(settings.javaDir.toUnixyPath());
  writeVersion(settings.javaDir, "installed");
  logging::testing::CapturedLog log;
  EXPECT_EQ(run({}), 1);
  EXPECT_EQ(ownErrors(log), Texts{"Start jar failed!"});
  // The alerts were not cleared between the two runs, so the single entry also shows that the
  // successful run raised none.
  EXPECT_EQ(alerts, Texts{settings.runtimeStartFailedMessage});
}

// The same failure with the core instead of the jar shows nativeLauncherUpdateFailedMessage. The
// runtime is due and could be installed, yet stays at "(none)", because the sequence ends at the
// launcher.
TEST_F(CommonMainTest, AFailedJavaLauncherUpdateNamesTheJavaLauncher) {
  ScopedPlatformIdentity platform(brenik::test::windowsPlatform(true));
  publish(Due::No, Due::Broken, Due::Good, true);
  const Settings settings = settingsFor({});
  EXPECT_EQ(run({}), 1);
  EXPECT_EQ(alerts, Texts{settings.javaLauncherUpdateFailedMessage});
  EXPECT_EQ(readVersion(settings.javaDir), "(none)");
}

TEST_F(CommonMainTest, AnUnknownPlatformDecidesNothing) {
  // The default identity stands for macOS; switching that off leaves no platform the sequence
  // knows. It then logs an error but ends with 0, without a box and without asking for the
  // manifest.
  PlatformIdentity none;
  none.osx = false;
  ScopedPlatformIdentity platform(none);
  publish(Due::Good, Due::Good, Due::Good, false);
  logging::testing::CapturedLog log;
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(ownErrors(log), Texts{"Unrecognized OS!"});
  EXPECT_EQ(releases.manifestFetches("product"), 0);
  EXPECT_TRUE(alerts.empty());
}

// Without the switch, a due bootstrap ends the run after its own update and leaves the components
// for the relaunched instance. On the Windows identity the same switch fetches nothing at all.
TEST_F(CommonMainTest, ARepairGoesOnFromTheBootstrapToTheComponents) {
  publish(Due::Good, Due::Good, Due::Good, false);
  const Settings settings = settingsFor({"--repair"});
  EXPECT_EQ(run({"--repair"}), 0);
  EXPECT_EQ(window.callsStartingWith("title "),
            (Texts{"title Updating launcher bootstrap...", "title Updating Verdane launcher...",
                   "title Updating Java runtime..."}));
  EXPECT_EQ(env.folder().read("Verdane.app/Contents/MacOS/bootstrap"), "new bootstrap");
  EXPECT_EQ(readVersion(settings.launcherDir), "published");
  EXPECT_EQ(readVersion(settings.javaDir), "published");
  EXPECT_TRUE(alerts.empty());
}

TEST_F(CommonMainTest, ComponentsHandedOverBeforeAreLeftAloneAndTheOthersUpdated) {
  const std::string launcherTitle = "title Updating Verdane launcher...";
  const std::string runtimeTitle = "title Updating Java runtime...";
  const std::string jre = settingsFor({}).jreComponentName;
  struct Case {
    const char* name;
    Due bootstrap;
    RelaunchMarker handedOver;
    Texts titles;
    const char* launcherVersion;  // afterwards
    Texts lines;                  // Info lines about what is left alone
  };
  // A component in the mark is left alone by its name, whatever version stands there:
  // launcher-core marked as "older" is not updated to "published". A name that is not due, or not
  // known, changes nothing and is not logged.
  const Case cases[] = {
      {"a repeating bootstrap: the components now", Due::Good,
       {{"launcher-bootstrap", "published"}}, {launcherTitle, runtimeTitle}, "published",
       {"Info The updater ran for launcher-bootstrap published earlier in this start, so it is "
        "not updated again."}},
      {"the core at another version", Due::No, {{"launcher-core", "older"}}, {runtimeTitle},
       "(none)",
       {"Info The updater ran for launcher-core older earlier in this start, so it is not "
        "updated again."}},
      {"a listed component that is not due", Due::No, {{jre, "published"}, {"unknown", "1"}},
       {launcherTitle}, "published", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    publish(c.bootstrap, Due::Good, Due::Good, false);
    const Settings settings = settingsFor({});
    // Publish made the runtime due in every row; recording the published version makes it up to
    // date for the row that lists it, so its mark has nothing to hold back.
    if (c.handedOver.count(jre) > 0) writeVersion(settings.javaDir, "published");
    window.clear();
    logging::testing::CapturedLog log;
    Texts args = arguments({});

    // The mark is the last argument, so the file system before it has to be spelled out; it is the
    // ordinary one on disk.
    EXPECT_EQ(commonMain(*queue, &window, args, productUrl,
                         std::make_shared<brenik::filesystem::posix_filesystem>(), c.handedOver),
              0);

    EXPECT_EQ(window.callsStartingWith("title "), c.titles);
    EXPECT_EQ(readVersion(settings.launcherDir), c.launcherVersion);
    EXPECT_EQ(readVersion(settings.javaDir), "published");
    // True for every row: in the first the mark holds the due bootstrap back, in the others the
    // bootstrap is not due.
    EXPECT_EQ(env.folder().read("Verdane.app/Contents/MacOS/bootstrap"), "old bootstrap");
    Texts leftAlone;
    for (const std::string& line : logging::testing::severityAndMessages(log.lines())) {
      if (line.find(" earlier in this start") != std::string::npos) leftAlone.push_back(line);
    }
    EXPECT_EQ(leftAlone, c.lines);
    EXPECT_TRUE(alerts.empty());
    std::filesystem::remove_all(settings.launcherDir.toUnixyPath());
    std::filesystem::remove_all(settings.javaDir.toUnixyPath());
  }
}

// Logged, with the file in any form, by a run that found an update lock held.
bool loggedWaiting(const logging::testing::CapturedLog& log) {
  for (const std::string& line : log.lines()) {
    if (line.find("Another update is running, waiting for it to end: ") != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST_F(CommonMainTest, ARunWaitsForTheUpdateLocksOfOtherRuns) {
  publish(Due::No, Due::Good, Due::No, false);
  const Settings settings = settingsFor({});
  const path lockFiles[] = {settings.workDir / ".update.lock",
                            settings.tmpDir / "FerrowStaging.lock"};
  for (const path& lockFile : lockFiles) {
    SCOPED_TRACE(lockFile.toUnixyPath());
    // The first pass installs the launcher, so it has to go for the second pass to have an update
    // to wait for.
    std::filesystem::remove_all(settings.launcherDir.toUnixyPath());
    window.clear();
    std::error_code ec;
    // The lock is taken before the run starts, and with Never, so a lock that is not free fails
    // the test at once instead of hanging it. The check also comes before the thread is started,
    // since leaving the test with a thread not yet joined would end the program.
    brenik::platform::FileLock other =
        brenik::platform::FileLock::acquire(lockFile, brenik::platform::FileLock::Wait::Never, ec);
    ASSERT_TRUE(other.held()) << ec.message();
    std::atomic<bool> released{false};
    std::thread holder([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      // Set before the lock is let go. In the other order the run could take the lock and end
      // while the flag still read false.
      released = true;
      other.release();
    });
    logging::testing::CapturedLog log;
    const int code = run({});
    // Read before the join: after it the flag is true in any case and would prove nothing about
    // the run.
    const bool endedAfterRelease = released;
    holder.join();

    EXPECT_EQ(code, 0);
    EXPECT_TRUE(endedAfterRelease);
    EXPECT_TRUE(loggedWaiting(log));
    const Texts calls = window.calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(Texts(calls.begin(), calls.begin() + 3),
              (Texts{"show", "title Updating Verdane launcher...",
                     "status Waiting for another update to finish..."}));
    EXPECT_EQ(readVersion(settings.launcherDir), "published");
    // The application folder is the current one again.
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), startupFolder));
  }
}

// The messages of `severity` that the lock waits logged.
Texts lockWaitLines(const logging::testing::CapturedLog& log, const std::string& severity) {
  return logging::testing::messagesAt(log.lines(), severity, "LockWait.cpp");
}

// A lock is a courtesy between runs, so a file that cannot carry one costs at most a Warning:
// every row has to end with 0, install the launcher and show no box. The first two rows expect no
// Warning, because there the lock can still be taken.
TEST_F(CommonMainTest, ALockFileThatCannotCarryALockNeverBlocksTheRun) {
  publish(Due::No, Due::Good, Due::No, false);
  const Settings settings = settingsFor({});
  const std::string workLock = (settings.workDir / ".update.lock").toUnixyPath();
  const std::string stagingLock = (settings.tmpDir / "FerrowStaging.lock").toUnixyPath();
  const auto foreignReadOnly = [](const std::string& file) {
    std::ofstream(file) << "";
    // Giving a file to another user needs root's rights. The assertion macros return from the
    // function they stand in without a value, which is why this lambda returns nothing.
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  };
  const struct {
    const char* name;
    std::function<void()> plant;
    const char* reason;  // of the Warning line; none when the lock is taken
    Texts warned;        // the lock files the Warning lines name, in order
  } cases[] = {
      {"another user's read-only file", [&] { foreignReadOnly(workLock); }, nullptr, {}},
      {"a folder", [&] { std::filesystem::create_directory(stagingLock); }, nullptr, {}},
      {"a link to a file",
       [&] {
         env.folder().write("target", "not locked through a link");
         std::filesystem::create_symlink((env.folder() / "target").toUnixyPath(), workLock);
       },
       "it is a symbolic link", {workLock}},
      {"a dangling link",
       [&] {
         std::filesystem::create_symlink((env.folder() / "made-through-link").toUnixyPath(),
                                         stagingLock);
       },
       "it is a symbolic link", {stagingLock}},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(workLock.c_str(), 0600), 0); },
       "it is neither a regular file nor a folder", {workLock}},
      {"no locks (ENOLCK)", [] { brenik::platform::setLockCallFailure(ENOLCK); },
       "No locks available", {workLock, stagingLock}},
      {"no locks (EOPNOTSUPP)", [] { brenik::platform::setLockCallFailure(EOPNOTSUPP); },
       "Operation not supported", {workLock, stagingLock}},
      {"no locks (ENOSYS)", [] { brenik::platform::setLockCallFailure(ENOSYS); },
       "Function not implemented", {workLock, stagingLock}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(settings.launcherDir.toUnixyPath());
    // The staging lock is planted in this folder, which may not exist yet. The previous row may
    // have left a folder, a link or a FIFO under either name; remove_all takes each of them and
    // removes a link itself, not the file it points to.
    std::filesystem::create_directories(settings.tmpDir.toUnixyPath());
    for (const std::string& file : {workLock, stagingLock}) std::filesystem::remove_all(file);
    c.plant();
    alerts.clear();
    logging::testing::CapturedLog log;

    const int code = run({});
    // The simulated failure holds for the whole process, so it is switched off right after the
    // run, before a failing assertion can leave the test and carry it into the next one.
    brenik::platform::setLockCallFailure(0);

    EXPECT_EQ(code, 0);
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(readVersion(settings.launcherDir), "published");
    EXPECT_TRUE(ownErrors(log).empty());
    const Texts warnings = lockWaitLines(log, "Warning");
    // Also guards the loop: rows without warnings have a null reason, which must not be joined to
    // a string, and with equal sizes the loop does not run for them.
    ASSERT_EQ(warnings.size(), c.warned.size());
    for (std::size_t i = 0; i < warnings.size(); ++i) {
      EXPECT_EQ(warnings[i].rfind(c.warned[i] + " cannot be used as a lock (" + c.reason + ")", 0),
                0u)
          << warnings[i];
    }
    // Creating a lock file through the dangling link would have made this file. The check after
    // the loop does the same for the link whose target exists: its content must be unchanged.
    EXPECT_FALSE(env.folder().present("made-through-link"));
  }
  EXPECT_EQ(env.folder().read("target"), "not locked through a link");
}

TEST_F(CommonMainTest, ARunGivesUpOnALockHeldPastTheLimit) {
  publish(Due::No, Due::Good, Due::No, false);
  const Settings settings = settingsFor({});
  // The locks of the game folder, the staging folder and the bundle, each held alone in turn, so
  // that every one of the three waits is shown to have a limit.
  const path lockFiles[] = {settings.workDir / ".update.lock",
                            settings.tmpDir / "FerrowStaging.lock",
                            env.folder() / ".Verdane.app.lock"};
  // The bundle's lock is waited for only while a copy is there.
  env.folder().write(".Verdane.app.update/Contents/x", "left");
  for (const path& lockFile : lockFiles) {
    SCOPED_TRACE(lockFile.toUnixyPath());
    std::filesystem::create_directories(settings.tmpDir.toUnixyPath());
    std::error_code ec;
    // Nothing releases this lock while the run lasts, so the run can end only by reaching its
    // limit.
    const brenik::platform::FileLock other =
        brenik::platform::FileLock::acquire(lockFile, brenik::platform::FileLock::Wait::Never, ec);
    ASSERT_TRUE(other.held()) << ec.message();
    window.clear();
    alerts.clear();
    const int fetchesBefore = releases.manifestFetches("product");
    logging::testing::CapturedLog log;

    Texts args = arguments({});
    // Here the argument after the file system is the wait limit, cut to 300 milliseconds to keep
    // the test short.
    const int code = commonMain(*queue, &window, args, productUrl,
                                std::make_shared<brenik::filesystem::posix_filesystem>(),
                                std::chrono::milliseconds(300));

    EXPECT_EQ(code, 1);
    EXPECT_EQ(alerts, Texts{settings.nativeLauncherUpdateFailedMessage});
    EXPECT_EQ(lockWaitLines(log, "Error"),
              Texts{"Gave up waiting for another update after 300 milliseconds: " +
                    lockFile.toUnixyPath()});
    EXPECT_EQ(window.calls(),
              (Texts{"show", "title Updating Verdane launcher...",
                     "status Waiting for another update to finish...", "indeterminate 1"}));
    // The locks are waited for before the manifest is requested, so a run that gives up has
    // neither asked the server nor installed anything.
    EXPECT_EQ(releases.manifestFetches("product"), fetchesBefore);
    EXPECT_EQ(readVersion(settings.launcherDir), "(none)");
  }
  // The copy may belong to the run that holds the lock, so giving up must not remove it.
  EXPECT_TRUE(env.folder().present(".Verdane.app.update/Contents/x"));
}

// The half updated copy lies beside the bundle under a hidden name. It is thrown away and not
// moved into place, so the bundle keeps its old bootstrap.
TEST_F(CommonMainTest, TheRunRemovesWhatAnInterruptedBootstrapUpdateLeft) {
  publish(Due::No, Due::No, Due::No, false);
  env.folder().write(".Verdane.app.update/Contents/MacOS/bootstrap", "half updated");
  EXPECT_EQ(run({}), 0);
  EXPECT_FALSE(env.folder().present(".Verdane.app.update"));
  EXPECT_EQ(env.folder().read("Verdane.app/Contents/MacOS/bootstrap"), "old bootstrap");
}

// The run hands the file system it is given to every step: refusals and
// I/O errors, which cannot be made on the disk for root, show in what each
// step logs of them.
TEST_F(CommonMainTest, EveryStepWorksThroughTheFileSystemOfTheRun) {
  using brenik::test::faulty_filesystem;
  using brenik::test::fs_operation;
  publish(Due::No, Due::No, Due::No, false);
  env.folder().write("games/launcher_settings.json", R"({"locale": "zz-ZZ"})");
  // The game folder's settings ask for zz-ZZ and the environment for xx_YY. A log line that names
  // xx-YY.json therefore shows that the settings file could not be read and the language came from
  // the environment instead.
  env.set("LANGUAGE", std::string("xx_YY"));
  const Settings settings = settingsFor({});
  const struct {
    const char* name;
    fs_operation op;
    path where;
    int error;
    int exitCode;
    std::string logged;  // part of a line the run logs
  } cases[] = {
      {"the settings", fs_operation::open_file, settings.workDir / "launcher_settings.json",
       EACCES, 0, "No locale matching [xx-YY.json] found."},
      {"the application folder", fs_operation::chdir, settings.appDir, EACCES, 1,
       "Could not access application directory."},
      {"the decision", fs_operation::read_file, settings.launcherDir / ".version", EIO, 0,
       "Error reading component version from: "},
      {"the leftovers", fs_operation::remove_impl, env.folder() / ".Verdane.app.update/x", EACCES,
       0, "Could not remove what an interrupted update of the bootstrap left at "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each row, because a run that meets no refusal here removes it, and the last
    // row needs a file whose removal can be refused.
    env.folder().write(".Verdane.app.update/x", "left");
    const auto fs = std::make_shared<faulty_filesystem>();
    // One fault for one exact path, on a file system made for this row, so that the count below
    // starts at zero and other steps work normally.
    fs->fail(c.op, faulty_filesystem::exactly(c.where), c.error);
    logging::testing::CapturedLog log;
    Texts args = arguments({});

    EXPECT_EQ(commonMain(*queue, &window, args, productUrl, fs), c.exitCode);

    // Shows that the operation really went through the file system handed in; a step that used the
    // disk directly would never meet the fault.
    EXPECT_GT(fs->failures(), 0u);
    bool found = false;
    for (const std::string& line : log.lines()) {
      found = found || line.find(c.logged) != std::string::npos;
    }
    EXPECT_TRUE(found) << c.logged;
  }
}

}  // namespace
