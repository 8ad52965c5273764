// The ".version" file of a component folder: read as it is, replaced
// whole, removed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <system_error>

#include "filesystem/path.h"
#include "filesystem/posix_filesystem.h"
#include "support/filesystem/temp_dir.h"
#include "support/filesystem/waiting_open.h"
#include "utils/VersionFile.h"

namespace {

using brenik::filesystem::path;
using ::testing::ElementsAre;

// Exercises reading, replacing, removing and locating a version file on the real disk, through one
// filesystem object and the temporary folder of the base fixture. A test lays out files under tmp,
// calls the function it is about, then checks the outcome and, where it matters, what is left on
// disk. An outcome is ok() or names the failed step, which tells apart a folder that cannot be
// located, a file that cannot be opened and a place that cannot be replaced.
class VersionFileTest : public brenik::test::temp_dir_test {
 protected:
  const brenik::filesystem::posix_filesystem fs;
};

TEST_F(VersionFileTest, ReadsAtMostTheLimitAsItIs) {
  const struct {
    const char* label;
    std::string content;
    std::string read;
  } cases[] = {
      {"a line end is kept", "1.2.3\n", "1.2.3\n"},
      {"empty", "", ""},
      {"long", std::string(200, 'v'), std::string(kVersionFileLimit, 'v')},
  };
  // The long case needs kVersionFileLimit to be at most 200: with a higher limit the expected
  // string would be longer than the file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    tmp.write("c/.version", c.content);
    // Not empty at the start, so the empty file shows that a successful read overwrites the
    // variable.
    std::string version = "unknown";
    EXPECT_TRUE(readVersionFile(fs, tmp / "c/.version", version).ok());
    EXPECT_EQ(version, c.read);
  }
}

TEST_F(VersionFileTest, AMissingFileFailsAtOpenAndKeepsTheVersion) {
  std::string version = "unknown";
  const VersionFileOutcome outcome = readVersionFile(fs, tmp / "c/.version", version);
  EXPECT_EQ(outcome.failed, VersionFileStep::Open);
  EXPECT_EQ(outcome.error, std::errc::no_such_file_or_directory);
  EXPECT_EQ(version, "unknown");
}

// Anything but a regular file reads as no recorded version, and a FIFO
// without a writer is not waited for (the guard fails the test instead).
TEST_F(VersionFileTest, OnlyARegularFileIsRead) {
  tmp.make_folder("c");
  ASSERT_EQ(::mkfifo((tmp / "fifo").toUnixyPath().c_str(), 0600), 0);
  const struct {
    const char* label;
    std::function<void()> make;
    std::errc error;
  } cases[] = {
      {"FIFO", [&] { ASSERT_EQ(::mkfifo((tmp / "c/.version").toUnixyPath().c_str(), 0600), 0); },
       std::errc::no_such_device_or_address},
      {"link to a FIFO", [&] { tmp.make_link("c/.version", "../fifo"); },
       std::errc::no_such_device_or_address},
      {"device", [&] { tmp.make_link("c/.version", "/dev/null"); },
       std::errc::no_such_device_or_address},
      {"folder", [&] { tmp.make_folder("c/.version"); }, std::errc::is_a_directory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.make();
    std::string version = "unknown";
    VersionFileOutcome outcome;
    EXPECT_TRUE(brenik::test::ends_without_a_writer(
        tmp / "c/.version", [&] { outcome = readVersionFile(fs, tmp / "c/.version", version); }));
    EXPECT_EQ(outcome.failed, VersionFileStep::Open);
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(version, "unknown");
    std::error_code ec;
    fs.recursive_remove(tmp / "c/.version", ec);
  }
}

TEST_F(VersionFileTest, ReplacingLeavesExactlyTheNewVersionAndNoTemporary) {
  // Longer than the new text on purpose: writing "2.0" over it without truncating would leave
  // "2.0uch longer old version".
  tmp.write("c/.version", "a much longer old version");
  EXPECT_TRUE(replaceVersionFile(fs, versionFileIn(tmp / "c"), "2.0").ok());
  EXPECT_EQ(tmp.read("c/.version"), "2.0");
  EXPECT_THAT(tmp.names("c"), ElementsAre(".version"));
}

// A link at the file's place is replaced: what it points to is not the
// component's to write.
TEST_F(VersionFileTest, ALinkAtItsPlaceIsReplacedNotWrittenThrough) {
  tmp.write("elsewhere", "not ours");
  tmp.make_folder("c");
  tmp.make_link("c/.version", "../elsewhere");
  EXPECT_TRUE(replaceVersionFile(fs, versionFileIn(tmp / "c"), "2.0").ok());
  EXPECT_EQ(tmp.read("elsewhere"), "not ours");
  EXPECT_EQ(tmp.read("c/.version"), "2.0");
}

TEST_F(VersionFileTest, APlaceThatCannotBeReplacedKeepsWhatIsThere) {
  // Writing below c/.version makes .version itself a folder that is not empty, so a file cannot
  // take its place by a rename.
  tmp.write("c/.version/inside", "kept");
  const VersionFileOutcome outcome = replaceVersionFile(fs, versionFileIn(tmp / "c"), "2.0");
  EXPECT_EQ(outcome.failed, VersionFileStep::Replace);
  EXPECT_TRUE(outcome.error);
  EXPECT_EQ(tmp.read("c/.version/inside"), "kept");
  EXPECT_THAT(tmp.names("c"), ElementsAre(".version"));  // the temporary is gone
}

TEST_F(VersionFileTest, AFolderWithoutRoomForATemporaryFailsAtOpen) {
  const VersionFileOutcome outcome = replaceVersionFile(fs, versionFileIn(tmp / "missing"), "2.0");
  EXPECT_EQ(outcome.failed, VersionFileStep::Open);
  EXPECT_FALSE(tmp.present("missing"));
}

TEST_F(VersionFileTest, RemovingIsQuietWhenGoneAndFailsWithoutTheFolder) {
  tmp.write("c/.version", "1.0");
  EXPECT_TRUE(removeVersionFile(fs, tmp / "c").ok());
  EXPECT_FALSE(tmp.present("c/.version"));
  EXPECT_TRUE(removeVersionFile(fs, tmp / "c").ok());

  // Removal needs the folder itself: a missing file in an existing folder is fine, a missing
  // folder is an error.
  const VersionFileOutcome outcome = removeVersionFile(fs, tmp / "absent");
  EXPECT_EQ(outcome.failed, VersionFileStep::Locate);
  EXPECT_TRUE(outcome.error);
}

TEST_F(VersionFileTest, LocatingMakesTheFolderAbsolute) {
  tmp.make_folder("c");
  path file;
  ASSERT_TRUE(locateVersionFile(fs, tmp / "c", file).ok());
  EXPECT_EQ(file, tmp / "c/.version");
}

}  // namespace
