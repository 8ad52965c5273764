// Settings built from argument vectors: options, folders, the two folder
// checks and the display language.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BuildConfig.h"
#include "application/scratch_environment.h"
#include "filesystem/path.h"
#include "support/filesystem/faulty_filesystem.h"
#include "support/filesystem/temp_dir.h"
#include "support/logging/captured_log.h"
#include "utils/Settings.h"

namespace {

using ::brenik::filesystem::path;
using ::brenik::test::ScratchEnvironment;
using ::logging::testing::CapturedLog;
using ::logging::testing::parseLine;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// `text` with every "@" replaced by `root`.
std::string at(const std::string& text, const std::string& root) {
  std::string result;
  // Replaces the mark wherever it stands, not just at the front: with the root "/r",
  // "--workDir=@/g" becomes "--workDir=/r/g". A row can therefore not hold a literal "@". Text
  // without the mark, the empty string included, comes back unchanged.
  for (char c : text) result += c == '@' ? root : std::string(1, c);
  return result;
}

// Gives the message part of each captured line in log order, without its severity. Lines that
// parseLine cannot take apart are left out, so a matcher over the result does not see them.
std::vector<std::string> messages(const CapturedLog& log) {
  std::vector<std::string> result;
  for (const std::string& line : log.lines()) {
    auto parts = parseLine(line);
    if (parts) result.push_back(parts->message);
  }
  return result;
}

// One scratch environment with an application folder "app" in it; the
// arguments name that folder and a fixed executable.
struct Scratch {
  // The folder has to exist before a test builds its Settings, because the constructor makes it
  // the current folder. As a member, env is ready when this body runs.
  Scratch() { std::filesystem::create_directories((env.folder() / "app").toUnixyPath()); }
  std::string root() const { return env.folder().root().toUnixyPath(); }
  // The fixed elements come first, so the last option is also the last element when Settings is
  // built. Settings then appends two more: args({"--repair"}) returns 6 elements, which become 8.
  // Callers keep the vector in a variable of their own, since Settings changes it and holds its
  // address.
  std::vector<std::string> args(const std::vector<std::string>& options) const {
    std::vector<std::string> result = {"/bin/bootstrap", "--nativeStartupPath",
                                       (env.folder() / "app").toUnixyPath(), "--nativeExecutable",
                                       "/opt/bootstrap"};
    for (const std::string& o : options) result.push_back(at(o, root()));
    return result;
  }
  ScratchEnvironment env;
  CapturedLog log;  // what the settings log, kept out of other tests
};

// Each row gets a fresh Scratch, because building Settings enters the application folder and
// creates folders. A relative work folder, such as the one that ends up as
// "--nativeLauncherVersion", is thus created below the scratch folder of its own row.
TEST(SettingsTest, OptionsTable) {
  struct Case {
    std::vector<std::string> options;
    std::string workDir;      // "" for the default game data folder
    std::string tmpDir;       // "" for the default temporary folder
    std::string launcherDir;  // "" for <workDir>/launcher
    // Unlike the folders above, this one has no default: without the option it stays unset, while
    // "--lockDir=" sets it and it reads back as ".".
    std::optional<std::string> lockDir;
    UpdateBehaviour behaviour;
  };
  // Names match without regard to case and by their beginning, so "--WORKDIR" and
  // "--workDirectory" count as "--workDir" and "--repairNow" forces an update, while a single dash
  // is not enough. Of a repeated option the last wins. An empty work or launcher folder falls back
  // to its default. "--skipUpdate" beats "--repair" in either order, and "--launcherComponentDir"
  // does so too, even when its value is empty. A bare "--workDir" at the end takes the element
  // after it, which by then is the appended "--nativeLauncherVersion".
  const Case cases[] = {
      {{}, "", "", "", std::nullopt, UpdateBehaviour::IfNeeded},
      {{"--workDir=@/g"}, "@/g", "", "", std::nullopt, UpdateBehaviour::IfNeeded},
      {{"--WORKDIR", "@/g"}, "@/g", "", "", std::nullopt, UpdateBehaviour::IfNeeded},
      {{"--workDirectory=@/g"}, "@/g", "", "", std::nullopt, UpdateBehaviour::IfNeeded},
      {{"--workDir="}, "", "", "", std::nullopt, UpdateBehaviour::IfNeeded},
      {{"--workDir"}, "--nativeLauncherVersion", "", "", std::nullopt, UpdateBehaviour::IfNeeded},
      {{"--workDir=@/a", "--workdir=@/b"}, "@/b", "", "", std::nullopt, UpdateBehaviour::IfNeeded},
      {{"--tmpDir", "@/t"}, "", "@/t", "", std::nullopt, UpdateBehaviour::IfNeeded},
      {{"--repair"}, "", "", "", std::nullopt, UpdateBehaviour::Force},
      {{"--repairNow"}, "", "", "", std::nullopt, UpdateBehaviour::Force},
      {{"-repair"}, "", "", "", std::nullopt, UpdateBehaviour::IfNeeded},
      {{"--repair", "--skipUpdate"}, "", "", "", std::nullopt, UpdateBehaviour::Ignore},
      {{"--skipUpdate", "--repair"}, "", "", "", std::nullopt, UpdateBehaviour::Ignore},
      {{"--SKIPUPDATE=yes"}, "", "", "", std::nullopt, UpdateBehaviour::Ignore},
      {{"--launcherComponentDir=@/l", "--repair"}, "", "", "@/l", std::nullopt,
       UpdateBehaviour::Ignore},
      {{"--launcherComponentDir="}, "", "", "", std::nullopt, UpdateBehaviour::Ignore},
      {{"--lockDir=@/a", "--lockDir", "@/b"}, "", "", "", "@/b", UpdateBehaviour::IfNeeded},
      {{"--lockDir="}, "", "", "", ".", UpdateBehaviour::IfNeeded},
      // Option names inside values: the value is taken whole, and the element
      // is then examined on its own.
      {{"--workDir", "--tmpDir=@/t"}, "--tmpDir=@/t", "@/t", "", std::nullopt,
       UpdateBehaviour::IfNeeded},
      {{"--tmpDir=--workDir=@/w"}, "", "--workDir=@/w", "", std::nullopt,
       UpdateBehaviour::IfNeeded},
      {{"--lockDir", "--repair"}, "", "", "", "--repair", UpdateBehaviour::Force},
  };
  for (const Case& c : cases) {
    Scratch scratch;
    std::vector<std::string> args = scratch.args(c.options);
    const Settings settings(args);
    // The rows have no names, so the options themselves tell which one failed.
    const std::string label = ::testing::PrintToString(c.options);

    // The expected launcher and Java folders are built from this value, so their defaults are
    // checked against the work folder of the same row.
    const std::string workDir =
        c.workDir.empty() ? scratch.env.dataFolder().toUnixyPath() : at(c.workDir, scratch.root());
    EXPECT_EQ(settings.workDir.toUnixyPath(), workDir) << label;
    EXPECT_EQ(settings.tmpDir.toUnixyPath(),
              c.tmpDir.empty() ? (scratch.env.temporaryFolder() / "VerdaneLauncher").toUnixyPath()
                               : at(c.tmpDir, scratch.root()))
        << label;
    EXPECT_EQ(settings.launcherDir.toUnixyPath(),
              c.launcherDir.empty() ? (path::fromUnixyPath(workDir) / "launcher").toUnixyPath()
                                    : at(c.launcherDir, scratch.root()))
        << label;
    // The Java folder follows the work folder even in the row that moves the launcher folder
    // elsewhere with "--launcherComponentDir".
    EXPECT_EQ(settings.javaDir, path::fromUnixyPath(workDir) / "runtime/jre-x64") << label;
    // A mismatch has to end the test here, because the comparison below reads through
    // settings.lockDir whenever the row expects a value.
    ASSERT_EQ(settings.lockDir.has_value(), c.lockDir.has_value()) << label;
    if (c.lockDir) {
      EXPECT_EQ(settings.lockDir->toUnixyPath(), at(*c.lockDir, scratch.root())) << label;
    }
    EXPECT_EQ(settings.updateBehaviour, c.behaviour) << label;
  }
}

TEST(SettingsTest, FixedFieldsAndAppendedVersion) {
  Scratch scratch;
  std::vector<std::string> args = scratch.args({"--skipUpdate"});
  // Copied before the constructor runs, since that appends to args and the original elements could
  // not be told apart afterwards.
  const std::vector<std::string> given = args;
  const Settings settings(args);

  std::vector<std::string> expected = given;
  expected.push_back("--nativeLauncherVersion");
  expected.push_back(BootstrapBuildConfig.bootstrapVersion);
  EXPECT_EQ(args, expected);
  // Settings keeps the address of the caller's vector, so the vector has to outlive it.
  EXPECT_EQ(settings.args, &args);
  EXPECT_EQ(settings.executablePath.toUnixyPath(), "/opt/bootstrap");
  EXPECT_EQ(settings.appDir, scratch.env.folder() / "app");
  EXPECT_EQ(settings.jarName, "launcher.jar");
  EXPECT_EQ(settings.javaMainClass, "net.verdane.launcher.Main");
  EXPECT_TRUE(settings.x64);
  EXPECT_EQ(settings.jreComponentName, "jre-x64");
  EXPECT_EQ(Settings::getAppDataFolder(), scratch.env.dataFolder());
  EXPECT_EQ(Settings::getApplicationName(), "Verdane launcher");
}

TEST(SettingsTest, ExecutableIsResolvedBeforeTheVersionIsAppended) {
  Scratch scratch;
  // "--nativeExecutable" is the last given element: it has no value then,
  // so the running executable is found instead of the appended option.
  std::vector<std::string> args = {"/bin/bootstrap", "--nativeStartupPath",
                                   (scratch.env.folder() / "app").toUnixyPath(),
                                   "--nativeExecutable"};
  // Were the version appended first, the value found here would be "--nativeLauncherVersion",
  // which is what a bare "--workDir" gets in the options table.
  const Settings settings(args);
  // Calling back() on an empty list is undefined, so the test stops here if there are no
  // components.
  ASSERT_FALSE(settings.executablePath.components.empty());
  // This is the file name of the running test program, so renaming the test target means changing
  // it here as well.
  EXPECT_EQ(settings.executablePath.components.back(), "application_utils_tests");
}

TEST(SettingsTest, ApplicationFolderBecomesTheCurrentFolderForRelativeOptions) {
  Scratch scratch;
  // Both folders are relative, so where they are created depends on the constructor entering "app"
  // first.
  std::vector<std::string> args = scratch.args({"--workDir=games/g", "--tmpDir", "scratch"});
  const Settings settings(args);
  const std::filesystem::path app = (scratch.env.folder() / "app").toUnixyPath();
  // The current folder belongs to the whole process, so the change outlasts the Settings object.
  // The system reports it with links resolved, hence this comparison needs a scratch root without
  // links in its path.
  EXPECT_EQ(std::filesystem::current_path(), app);
  // The path is kept as given and not made absolute: it names the right folder only while "app"
  // stays the current folder.
  EXPECT_EQ(settings.workDir.toUnixyPath(), "games/g");
  EXPECT_TRUE(std::filesystem::is_directory(app / "games/g/launcher"));
  EXPECT_TRUE(std::filesystem::is_directory(app / "scratch"));
  // The Java folder would lie below "runtime". The constructor works out its path but does not
  // create it.
  EXPECT_FALSE(std::filesystem::exists(app / "games/g/runtime"));
  EXPECT_TRUE(settings.checkValidApplicationDirectory());
}

// The staging folder below the temporary folder is refused when anyone else
// can change a folder above it, so the temporary folder is made the user's
// alone, whatever the umask; what belongs to someone else is left alone.
TEST(SettingsTest, TemporaryFolderIsMadePrivate) {
  struct Case {
    const char* label;
    std::vector<std::string> options;
    // Runs before Settings is built and so sets up what the constructor finds on the disk.
    std::function<void(const brenik::test::temp_dir&)> prepare;
    const char* inspected;  // below the scratch root
    mode_t mode;            // its permission bits afterwards
  };
  const auto nothing = [](const brenik::test::temp_dir&) {};
  // A folder that the constructor creates gets 0700, and an existing default folder is tightened
  // from 0755 to 0700. An existing folder named with "--tmpDir" keeps its mode, the set-group-ID
  // bit of 02775 included, and so do another user's folder and the target of a link.
  const Case cases[] = {
      {"default, missing", {}, nothing, "tmp/VerdaneLauncher", 0700},
      {"default, existing",
       {},
       [](const brenik::test::temp_dir& t) {
         t.make_folder("tmp", 0700);
         t.make_folder("tmp/VerdaneLauncher", 0755);
       },
       "tmp/VerdaneLauncher", 0700},
      {"given, missing", {"--tmpDir=@/t"}, nothing, "t", 0700},
      {"given, existing, left as the user made it",
       {"--tmpDir=@/t"},
       [](const brenik::test::temp_dir& t) { t.make_folder("t", 02775); },
       "t", 02775},
      {"another user's",
       {"--tmpDir=@/t"},
       [](const brenik::test::temp_dir& t) {
         t.make_folder("t", 0755);
         // Giving a folder away takes root's rights, so this row depends on the tests running with
         // them. A failed assertion leaves this lambda, not the test around it.
         ASSERT_EQ(::chown((t / "t").toUnixyPath().c_str(), 65534, 65534), 0);
       },
       "t", 0755},
      {"a link",
       {"--tmpDir=@/t"},
       [](const brenik::test::temp_dir& t) {
         // The target is the folder inspected in this row: its mode would change if the
         // constructor followed the link.
         t.make_folder("elsewhere", 0755);
         t.make_link("t", (t / "elsewhere").toUnixyPath());
       },
       "elsewhere", 0755},
  };
  for (const Case& c : cases) {
    Scratch scratch;
    c.prepare(scratch.env.folder());
    std::vector<std::string> args = scratch.args(c.options);
    // Under this mask a folder requested with 0777 comes out as 0775, writable by the group. The
    // 0700 in the table must then come from the settings and not from a strict mask. The mask is
    // process-wide, so it is put back right after the constructor.
    const mode_t previous = ::umask(002);
    const Settings settings(args);
    ::umask(previous);
    // The mask keeps the permission bits together with the set-ID and sticky bits, which the 02775
    // row needs. A missing folder counts as 0, a value that no row expects, so it fails the
    // comparison.
    EXPECT_EQ(scratch.env.folder().mode_of(c.inspected).value_or(0) & 07777, c.mode) << c.label;
  }
}

TEST(SettingsTest, ApplicationFolderThatCannotBeEntered) {
  Scratch scratch;
  const std::string missing = scratch.root() + "/no such bundle";
  std::vector<std::string> args = {"/bin/bootstrap", "--nativeStartupPath", missing};
  const Settings settings(args);
  // The constructor does not throw when the folder cannot be entered. It records the reason, and
  // the caller has to ask for it with this check.
  EXPECT_FALSE(settings.checkValidApplicationDirectory());
  EXPECT_EQ(settings.applicationDirectoryError,
            "Cannot access application directory \"" + missing +
                "\". Error message: No such file or directory");
  // Everything else is still derived and created.
  EXPECT_TRUE(std::filesystem::is_directory((scratch.env.dataFolder() / "launcher").toUnixyPath()));
}

TEST(SettingsTest, StartFolderCheckSeesTheFolderBeforeItIsCreated) {
  struct Case {
    std::string prepare;  // "", "folder", "file" or "loop"
    std::string suffix;   // after the fixed message; "-" when valid
  };
  // A missing folder and a plain file both give the bare message. A link that leads to itself
  // cannot be resolved at all, so the system's reason is added.
  const Case cases[] = {
      {"folder", "-"},
      {"", ""},
      {"file", ""},
      {"loop", " Error message: \"Too many levels of symbolic links\""},
  };
  for (const Case& c : cases) {
    Scratch scratch;
    const std::string work = scratch.root() + "/work";
    // At most one of these three lines applies; an empty value leaves nothing at the path.
    if (c.prepare == "folder") std::filesystem::create_directory(work);
    if (c.prepare == "file") scratch.env.folder().write("work", "not a folder");
    if (c.prepare == "loop") std::filesystem::create_symlink(work, work);
    std::vector<std::string> args = scratch.args({"--workDir=" + work});
    const Settings settings(args);
    if (c.suffix == "-") {
      EXPECT_TRUE(settings.checkValidStartDirectory()) << c.prepare;
      EXPECT_EQ(settings.startDirectoryError, "") << c.prepare;
    } else {
      EXPECT_FALSE(settings.checkValidStartDirectory()) << c.prepare;
      EXPECT_EQ(settings.startDirectoryError,
                "Cannot start Verdane in \"" + work +
                    "\": the specified path is not a valid directory." + c.suffix)
          << c.prepare;
    }
    // The check above still fails although the folder exists by now, so its answer was fixed
    // before the constructor created the folder.
    if (c.prepare.empty()) {
      EXPECT_TRUE(std::filesystem::is_directory(work)) << "created all the same";
    }
  }
}

// Refusals and I/O errors cannot be made on the disk for root: the file
// system the settings are given makes them, and each shows where the
// settings tell of it.
TEST(SettingsTest, FaultsOfTheGivenFileSystem) {
  using brenik::test::fs_operation;
  struct Case {
    fs_operation op;
    const char* where;  // below the scratch root
    int error;
    std::string applicationError;  // "@" stands for the scratch root
    std::string startError;
    // The settings file names "zz-ZZ" and the environment "xx_YY". Neither has a translation, so
    // the log line about the failed lookup shows which source was used.
    const char* locale;        // the one the settings look up
    std::string logged;        // a line about the fault, "" for none
  };
  const std::string valid = "Cannot start Verdane in \"@/work\": the specified path is not a valid "
                            "directory.";
  // The first row puts the fault on a path that plays no part and shows the results without a
  // fault. The faults in the settings file leave both folder checks passing and move the locale
  // from the file's "zz-ZZ" to the environment's "xx-YY".
  const Case cases[] = {
      {fs_operation::exists, "unrelated", EIO, "", "", "zz-ZZ", ""},
      {fs_operation::chdir, "app", EACCES,
       "Cannot access application directory \"@/app\". Error message: Permission denied", "",
       "zz-ZZ", ""},
      {fs_operation::status, "work", EIO, "", valid + " Error message: \"Input/output error\"",
       "zz-ZZ", ""},
      {fs_operation::file_size, "work/launcher_settings.json", EIO, "", "", "xx-YY",
       "Failed to determine configuration file size: Input/output error"},
      {fs_operation::open_file, "work/launcher_settings.json", EACCES, "", "", "xx-YY",
       "Failed to open configuration file: Permission denied"},
      {fs_operation::read_file, "work/launcher_settings.json", EIO, "", "", "xx-YY",
       "Failed to read configuration file: Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    Scratch scratch;
    // This also puts the work folder in place before Settings looks at it, which the rows without
    // a start error rely on.
    scratch.env.folder().write("work/launcher_settings.json", R"({"locale": "zz-ZZ"})");
    scratch.env.set("LANGUAGE", std::string("xx_YY"));
    brenik::test::faulty_filesystem fs;
    // The fault has to be set before Settings is built, because the folder checks and the reading
    // of the file happen in the constructor.
    fs.fail(c.op, brenik::test::faulty_filesystem::exactly(scratch.env.folder() / c.where),
            c.error);
    std::vector<std::string> args = scratch.args({"--workDir=@/work"});
    const Settings settings(args, fs);
    // An empty expectation stays empty in at(), so it demands that no error was recorded.
    EXPECT_EQ(settings.applicationDirectoryError, at(c.applicationError, scratch.root()));
    EXPECT_EQ(settings.startDirectoryError, at(c.startError, scratch.root()));
    const std::vector<std::string> lines = messages(scratch.log);
    EXPECT_THAT(lines, Contains("No locale matching [" + std::string(c.locale) + ".json] found."));
    if (!c.logged.empty()) {
      EXPECT_THAT(lines, Contains(c.logged));
    }
  }
}

TEST(SettingsTest, ValueOfTheLastElement) {
  Scratch scratch;
  std::vector<std::string> args = scratch.args({"--lockDir=a=b"});
  const Settings settings(args);
  // The iterators are taken after construction, because appending the version may move the
  // elements. Counted from the end come the version, its option name and "--lockDir=a=b". The
  // version has neither "=" nor a follower and gives no value, the option name takes the element
  // after it, and the lock option is split at its first "=".
  auto last = std::prev(args.end());
  EXPECT_EQ(settings.parseCommandLineArgument(last), std::nullopt);
  auto lock = std::prev(args.end(), 3);
  EXPECT_EQ(settings.parseCommandLineArgument(lock), "a=b");
  auto nativeVersion = std::prev(args.end(), 2);
  EXPECT_EQ(settings.parseCommandLineArgument(nativeVersion), BootstrapBuildConfig.bootstrapVersion);
}

TEST(SettingsTest, JavaArgumentsStartAtTheFirstOptionAndLeaveOutTheSwitches) {
  Scratch scratch;
  std::vector<std::string> args = {"/x/exe", "-psn_0_1", "--workDir", scratch.root() + "/w",
                                   "--repair", "x", "--Repair", "--repair=1", "--skipUpdate"};
  const Settings settings(args);
  // The 9 elements grow to 11 with the version. The two before the first "--" element are dropped,
  // and so are "--repair" and "--skipUpdate", which leaves 7. Here the switches must match
  // exactly: "--Repair" and "--repair=1" are passed on, although options are otherwise recognised
  // in any case and by their beginning.
  EXPECT_THAT(settings.getJavaArguments(),
              ElementsAre("--workDir", scratch.root() + "/w", "x", "--Repair", "--repair=1",
                          "--nativeLauncherVersion", BootstrapBuildConfig.bootstrapVersion));
}

TEST(SettingsTest, EnglishMessages) {
  Scratch scratch;
  // Set before Settings is built, because the texts are looked up during construction.
  scratch.env.set("LANGUAGE", "en_US");
  std::vector<std::string> args = scratch.args({});
  const Settings settings(args);
  EXPECT_EQ(settings.messageBoxTitle, "Verdane Launcher");
  EXPECT_EQ(settings.uninstallerTitle, "Verdane Launcher Uninstaller");
  EXPECT_EQ(settings.uninstallQuestion,
            "You are about to uninstall the Verdane Fellreach Launcher. Would you like to "
            "uninstall the game too?\nYour saved game data will not be removed.");
  EXPECT_EQ(settings.readOnlyLocationMessage,
            "Unable to start Verdane, if you are running from a dmg, please drag to Applications "
            "and try again.");
  EXPECT_EQ(settings.networkInitFailedMessage, "Unable to initialize the network library.");
  EXPECT_EQ(settings.relaunchFailedMessage, "Unable to relaunch the Verdane bootstrap.");
  EXPECT_EQ(settings.gameLauncherUpdateFailedMessage, "Unable to update the Verdane Game Launcher.");
  EXPECT_EQ(settings.javaLauncherUpdateFailedMessage, settings.gameLauncherUpdateFailedMessage);
  // Catches a text that is missing from the translation even if no line above compares it.
  EXPECT_THAT(messages(scratch.log), Not(Contains(HasSubstr("No translation found"))));
}

TEST(SettingsTest, UserAgentNamesTheBootstrapAndItsVersion) {
  const std::string agent = utils::getUserAgent();
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. The version is followed directly by "(", and what stands between the parentheses is left
  // open.
  EXPECT_EQ(agent.rfind("VerdaneLauncherBootstrap/" + BootstrapBuildConfig.bootstrapVersion + "(", 0), 0u)
      << agent;
  EXPECT_EQ(agent.back(), ')');
}

}  // namespace
