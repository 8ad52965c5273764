// Reading the update preferences out of "launcher_profiles.json" and
// "launcher_settings.json".

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ferrow/ReleaseSelection.h"
#include "support/filesystem/short_reads.h"
#include "support/filesystem/temp_dir.h"
#include "support/logging/captured_log.h"
#include "utils/LauncherConfiguration.h"
#include "utils/SettingsFile.h"

namespace {

using ::ferrow::SelectionStrategy;
using ::logging::testing::CapturedLog;

// Values for the olderFormat argument, named so that the table rows can be read without counting
// arguments.
constexpr bool kProfiles = true;   // the older format
constexpr bool kSettings = false;  // the current format
// Stands for a folder in place of the file.
const std::string kFolder = "<folder>";

// "<severity> <message>" of every captured line.
std::vector<std::string> messages(const CapturedLog& log) {
  // The severity stays in front here, so the tests also notice a message that moves to another
  // severity.
  return logging::testing::severityAndMessages(log.lines());
}

// Each captured line begins with its expected prefix, one line per prefix.
void expectLinesStartingWith(const std::vector<std::string>& lines,
                             const std::vector<std::string>& prefixes) {
  // Stops before the loop when the counts differ, since the loop uses one index for both lists. An
  // empty list of prefixes thus demands that nothing was logged.
  ASSERT_EQ(lines.size(), prefixes.size()) << ::testing::PrintToString(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Only the beginning is compared, because the parse errors go on with details that the tables
    // leave open. A line shorter than its prefix simply compares as different.
    EXPECT_EQ(lines[i].substr(0, prefixes[i].size()), prefixes[i]) << lines[i];
  }
}

class UpdatePreferencesTest : public brenik::test::temp_dir_test {
 protected:
  // Takes the lines kept from before this test, so that each case's capture
  // sees only its own.
  CapturedLog earlierLines;

  // Puts `content` at `name`: nothing for no content, a folder for kFolder.
  void place(const std::string& name, const std::optional<std::string>& content) {
    // Leaves the path empty, which is how the rows get a missing file.
    if (!content) return;
    if (*content == kFolder) {
      tmp.make_folder(name);
    } else {
      tmp.write(name, *content);
    }
  }
};

// Expected in the rows with no usable client token or device ID, where the strategy ends as
// StableVersions even if the file asks for the experiment.
const std::string kNoClient =
    "Warning Failed to get clientToken from configuration, launcher updater will fall back to "
    "using stable versions instead of controlled experiment versions.";

// A valid document of exactly `size` bytes naming the channel "big".
std::string documentOfSize(std::size_t size, bool olderFormat) {
  const std::string head = olderFormat ? R"({"settings": {"channel": "big"}, "pad": ")"
                                       : R"({"channel": "big", "pad": ")";
  const std::string tail = "\"}";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST_F(UpdatePreferencesTest, OneFileGivesItsResultAndWritesOnlyWhatItRead) {
  // Start values that no file produces, so that an unwritten value shows.
  const auto kUntouchedStrategy = static_cast<SelectionStrategy>(7);
  constexpr unsigned kUntouchedGroup = 777;
  const std::string kUntouchedChannel = "untouched";
  struct Case {
    const char* what;
    bool olderFormat;
    std::optional<std::string> content;
    PreferencesReadResult result;
    SelectionStrategy strategy;
    unsigned group;
    std::string channel;
    std::vector<std::string> lines;  // prefixes of the expected log lines
  };
  const Case cases[] = {
      {"all three", kProfiles,
       R"({"clientToken": "0a0b", "updateStrategy": "snapshots", "settings": {"channel": "beta"}})",
       PreferencesReadResult::Read, SelectionStrategy::Snapshots, 1, "beta", {}},
      {"no channel: values written, still failed", kProfiles, R"({"clientToken": "0a0b"})",
       PreferencesReadResult::Failed, SelectionStrategy::ControlledExperiment, 1,
       kUntouchedChannel, {}},
      {"one-character token: no piece, group 0", kProfiles,
       R"({"clientToken": "a", "settings": {"channel": "x"}})", PreferencesReadResult::Read,
       SelectionStrategy::ControlledExperiment, 0, "x", {}},
      {"odd last character ignored", kProfiles,
       R"({"clientToken": "0a0", "settings": {"channel": "x"}})", PreferencesReadResult::Read,
       SelectionStrategy::ControlledExperiment, 0x0a, "x", {}},
      {"unreadable piece adds nothing", kProfiles,
       R"({"clientToken": "zz11", "settings": {"channel": "x"}})", PreferencesReadResult::Read,
       SelectionStrategy::ControlledExperiment, 0x11, "x", {}},
      {"a piece is read as %2hx reads it: blanks skipped", kProfiles,
       R"({"clientToken": " 1ab", "settings": {"channel": "x"}})", PreferencesReadResult::Read,
       SelectionStrategy::ControlledExperiment, 0x1a ^ 0xab, "x", {}},
      {"no token: no experiment", kProfiles,
       R"({"updateStrategy": "controlled_experiment", "settings": {"channel": "c"}})",
       PreferencesReadResult::Read, SelectionStrategy::StableVersions, kUntouchedGroup, "c",
       {kNoClient}},
      {"token of the wrong type", kProfiles,
       R"({"clientToken": ["0a"], "updateStrategy": {}, "settings": {"channel": "c"}})",
       PreferencesReadResult::Read, SelectionStrategy::StableVersions, kUntouchedGroup, "c",
       {kNoClient}},
      {"top-level array", kProfiles, R"([1, 2])", PreferencesReadResult::Failed,
       SelectionStrategy::StableVersions, kUntouchedGroup, kUntouchedChannel, {kNoClient}},
      {"settings not an object", kProfiles,
       R"({"clientToken": "01", "settings": "beta", "channel": "top"})",
       PreferencesReadResult::Failed, SelectionStrategy::ControlledExperiment, 1,
       kUntouchedChannel, {}},
      {"a folder, silently", kProfiles, kFolder, PreferencesReadResult::Failed,
       kUntouchedStrategy, kUntouchedGroup, kUntouchedChannel, {}},
      {"missing", kProfiles, std::nullopt, PreferencesReadResult::NotFound, kUntouchedStrategy,
       kUntouchedGroup, kUntouchedChannel, {}},
      {"device id: low 32 bits", kSettings, R"({"deviceId": 4294967298, "channel": "release"})",
       PreferencesReadResult::Read, SelectionStrategy::ControlledExperiment, 2, "release", {}},
      {"stable with a device id", kSettings,
       R"({"deviceId": 9, "updateStrategy": "stable_versions", "channel": "r"})",
       PreferencesReadResult::Read, SelectionStrategy::StableVersions, 9, "r", {}},
      {"no device id: no experiment", kSettings,
       R"({"updateStrategy": "controlled_experiment", "channel": "r"})",
       PreferencesReadResult::Read, SelectionStrategy::StableVersions, kUntouchedGroup, "r",
       {kNoClient}},
      {"strategy names are case-sensitive", kSettings,
       R"({"deviceId": 3, "updateStrategy": "Snapshots", "channel": "a"})",
       PreferencesReadResult::Read, SelectionStrategy::ControlledExperiment, 3, "a", {}},
      {"snapshots without a channel", kSettings, R"({"deviceId": 3, "updateStrategy": "snapshots"})",
       PreferencesReadResult::Failed, SelectionStrategy::Snapshots, 3, kUntouchedChannel, {}},
      {"null device id", kSettings, R"({"deviceId": null, "channel": "a"})",
       PreferencesReadResult::Read, SelectionStrategy::StableVersions, kUntouchedGroup, "a",
       {kNoClient}},
      {"device id as a string", kSettings, R"({"deviceId": "12", "channel": "a"})",
       PreferencesReadResult::Read, SelectionStrategy::StableVersions, kUntouchedGroup, "a",
       {kNoClient}},
      {"negative device id", kSettings, R"({"deviceId": -1, "channel": "a"})",
       PreferencesReadResult::Read, SelectionStrategy::StableVersions, kUntouchedGroup, "a",
       {kNoClient}},
      {"channel of the wrong type", kSettings, R"({"deviceId": 1, "channel": 5})",
       PreferencesReadResult::Failed, SelectionStrategy::ControlledExperiment, 1,
       kUntouchedChannel, {}},
      {"not JSON", kSettings, "{", PreferencesReadResult::Failed, kUntouchedStrategy,
       kUntouchedGroup, kUntouchedChannel, {"Error Failed to parse configuration file: "}},
      {"trailing text", kSettings, R"({"channel": "a"} x)", PreferencesReadResult::Failed,
       kUntouchedStrategy, kUntouchedGroup, kUntouchedChannel,
       {"Error Failed to parse configuration file: "}},
      {"a comment", kSettings, "// c\n{\"channel\": \"a\"}", PreferencesReadResult::Failed,
       kUntouchedStrategy, kUntouchedGroup, kUntouchedChannel,
       {"Error Failed to parse configuration file: "}},
      {"a folder", kSettings, kFolder, PreferencesReadResult::Failed, kUntouchedStrategy,
       kUntouchedGroup, kUntouchedChannel,
       {"Error Failed to determine configuration file size: not a regular file"}},
      {"missing", kSettings, std::nullopt, PreferencesReadResult::NotFound, kUntouchedStrategy,
       kUntouchedGroup, kUntouchedChannel, {}},
      {"as large as a settings file may be", kSettings,
       documentOfSize(settings::kFileLimit, kSettings), PreferencesReadResult::Read,
       SelectionStrategy::StableVersions, kUntouchedGroup, "big", {kNoClient}},
      {"larger than a settings file may be", kSettings,
       documentOfSize(settings::kFileLimit + 1, kSettings), PreferencesReadResult::Failed,
       kUntouchedStrategy, kUntouchedGroup, kUntouchedChannel,
       {"Error Failed to read configuration file: File too large"}},
      {"an older file larger than a settings file may be", kProfiles,
       documentOfSize(settings::kFileLimit + 1, kProfiles), PreferencesReadResult::Failed,
       kUntouchedStrategy, kUntouchedGroup, kUntouchedChannel,
       {"Error Failed to read configuration file: File too large"}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "case" + std::to_string(index++) + ".json";
    place(name, c.content);
    SelectionStrategy strategy = kUntouchedStrategy;
    unsigned group = kUntouchedGroup;
    std::string channel = kUntouchedChannel;
    CapturedLog log;

    const int result =
        LauncherConfiguration::readUpdatePreferences(tmp / name, c.olderFormat, strategy, group, channel);

    EXPECT_EQ(result, static_cast<int>(c.result));
    EXPECT_EQ(strategy, c.strategy);
    EXPECT_EQ(group, c.group);
    EXPECT_EQ(channel, c.channel);
    expectLinesStartingWith(messages(log), c.lines);
  }
}

TEST_F(UpdatePreferencesTest, TheOlderFileDecidesWhenItReadsElseTheNewerFromTheStart) {
  // The log shows a path as "//.../" and the last name, so the expected text does not depend on
  // where the scratch folder lies.
  const std::string kUsing = "Info Using update preferences at path: //.../";
  const std::string kOlderFailed =
      "Info Failed to read update preferences from //.../launcher_profiles.json";
  const std::string kNewerFailed = "Warning Failed to read update preferences.";
  struct Case {
    const char* what;
    std::optional<std::string> profiles;
    std::optional<std::string> settings;
    SelectionStrategy strategy;
    unsigned group;
    std::string channel;
    std::vector<std::string> lines;
  };
  // Without any file the result is StableVersions, group 0 and "release". When the older file
  // fails, the snapshots and the group 1 it gave are dropped, and the newer file starts from those
  // defaults. When the newer file fails, what it wrote stays: Snapshots and group 4, with the
  // default channel. A missing file logs no failure, while one that is there but fails does, as
  // information for the older and as a warning for the newer.
  const Case cases[] = {
      {"neither file", std::nullopt, std::nullopt, SelectionStrategy::StableVersions, 0,
       "release", {kUsing + "launcher_profiles.json", kUsing + "launcher_settings.json"}},
      {"the older file reads: the newer is not consulted",
       R"({"clientToken": "0a0b", "updateStrategy": "snapshots", "settings": {"channel": "beta"}})",
       R"({"deviceId": 5, "channel": "other"})", SelectionStrategy::Snapshots, 1, "beta",
       {kUsing + "launcher_profiles.json"}},
      {"the older file fails: what it wrote is dropped",
       R"({"clientToken": "0a0b", "updateStrategy": "snapshots"})", R"({"channel": "x"})",
       SelectionStrategy::StableVersions, 0, "x",
       {kUsing + "launcher_profiles.json", kOlderFailed, kUsing + "launcher_settings.json",
        kNoClient}},
      {"the newer file fails after writing its strategy", std::nullopt,
       R"({"deviceId": 4, "updateStrategy": "snapshots"})", SelectionStrategy::Snapshots, 4,
       "release",
       {kUsing + "launcher_profiles.json", kUsing + "launcher_settings.json", kNewerFailed}},
      {"folders in place of both files", kFolder, kFolder, SelectionStrategy::StableVersions, 0,
       "release",
       {kUsing + "launcher_profiles.json", kOlderFailed, kUsing + "launcher_settings.json",
        "Error Failed to determine configuration file size: not a regular file", kNewerFailed}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder for each row keeps one row's files from being read by the next.
    const std::string folder = "work" + std::to_string(index++);
    tmp.make_folder(folder);
    place(folder + "/launcher_profiles.json", c.profiles);
    place(folder + "/launcher_settings.json", c.settings);
    CapturedLog log;

    const UpdatePreferences preferences = LauncherConfiguration::loadUpdatePreferences(tmp / folder);

    EXPECT_EQ(preferences.strategy, c.strategy);
    EXPECT_EQ(preferences.clientGroup, c.group);
    EXPECT_EQ(preferences.channel, c.channel);
    // The whole log is compared in order, which also proves that the newer file is not opened once
    // the older one has been read.
    EXPECT_EQ(messages(log), c.lines);
  }
}

}  // namespace

namespace {

TEST_F(UpdatePreferencesTest, AFileSystemGivenIsTheOneRead) {
  // The content is far longer than one short read, so the channel comes out whole only if the
  // reader goes on until the end of the file.
  tmp.write("prefs.json", R"({"channel": "nightly-beta", "deviceId": 4660})");
  struct Reading {
    std::string what;
    std::function<void(brenik::test::faulty_filesystem&)> prepare;
    PreferencesReadResult result;
    std::string channel;
  };
  const std::vector<Reading> readings = {
      {"short reads", [](brenik::test::faulty_filesystem&) {}, PreferencesReadResult::Read,
       "nightly-beta"},
      {"open refused",
       [](brenik::test::faulty_filesystem& fs) {
         // Every path is refused, so the result does not depend on how the reader spells the
         // file's path.
         fs.fail(brenik::test::fs_operation::open_file, brenik::test::faulty_filesystem::any_path(),
                 EACCES);
       },
       PreferencesReadResult::Failed, "untouched"},
  };
  for (const Reading& r : readings) {
    SCOPED_TRACE(r.what);
    // Made anew for each reading, so the refusal set for one cannot reach another.
    brenik::test::three_byte_reads fs;
    r.prepare(fs);
    SelectionStrategy strategy = SelectionStrategy::Snapshots;
    unsigned group = 0;
    std::string channel = "untouched";
    CapturedLog log;
    EXPECT_EQ(LauncherConfiguration::readUpdatePreferences(fs, tmp / "prefs.json", kSettings,
                                                           strategy, group, channel),
              static_cast<int>(r.result));
    // After a refused open the channel still has its start value, so a failure to open writes
    // nothing to it.
    EXPECT_EQ(channel, r.channel);
    // Holds for both readings: the file is closed after a full read, and a refused open leaves no
    // handle behind.
    EXPECT_EQ(fs.open_handles(), 0u);
  }
}

}  // namespace
