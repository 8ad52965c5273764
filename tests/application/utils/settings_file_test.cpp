// Reading "launcher_settings.json": strict JSON, and one log line for each
// way the read can fail.

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "filesystem/posix_filesystem.h"
#include "support/filesystem/faulty_filesystem.h"
#include "support/filesystem/temp_dir.h"
#include "support/logging/captured_log.h"
#include "utils/SettingsFile.h"

namespace {

using ::brenik::test::fs_operation;
using ::brenik::test::faulty_filesystem;
using ::logging::testing::CapturedLog;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Reads "launcher_settings.json" from a temporary folder through a real or a fault-injecting file
// system and checks the result together with the logged lines. Tests write the file, then call
// load(), which captures the log around a single read and keeps the parsed document in `value` for
// later checks. A successful read logs nothing, and each failure is expected to log exactly one
// line and return false.
class SettingsFileTest : public brenik::test::temp_dir_test {
 protected:
  // Error lines (severity and message) logged while reading with `fs`.
  std::vector<std::string> load(const brenik::filesystem::base_filesystem& fs, bool& result) {
    CapturedLog log;
    Json::Value out;
    result = settings::loadSettings(fs, tmp.root(), out);
    value = out;
    return logging::testing::severityAndMessages(log.lines());
  }

  // Replaced by each load(), failed ones included, so it must be checked before the next call.
  Json::Value value;
};

TEST_F(SettingsFileTest, WellFormedDocumentsAreRead) {
  const brenik::filesystem::posix_filesystem fs;
  tmp.write("launcher_settings.json", R"({"locale": "de-DE", "channel": "beta"})");
  bool result = false;
  EXPECT_THAT(load(fs, result), IsEmpty());
  EXPECT_TRUE(result);
  EXPECT_EQ(value["locale"].asString(), "de-DE");

  // The top level may be an array; the reader does not insist on an object, so callers have to
  // check the type themselves.
  tmp.write("launcher_settings.json", "[1, 2]");
  EXPECT_THAT(load(fs, result), IsEmpty());
  EXPECT_TRUE(result);
  EXPECT_TRUE(value.isArray());
}

// The limit keeps a huge file from costing every start its reading and
// parsing; up to it, a valid document is read.
TEST_F(SettingsFileTest, AFileLargerThanTheLimitIsNotRead) {
  const std::string head = R"({"locale": "de-DE", "pad": ")";
  const std::string tail = "\"}";
  const auto documentOfSize = [&](std::size_t size) {
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  };
  faulty_filesystem fs;
  tmp.write("launcher_settings.json", documentOfSize(settings::kFileLimit));
  bool result = false;
  EXPECT_THAT(load(fs, result), IsEmpty());
  EXPECT_TRUE(result);
  EXPECT_EQ(value["locale"].asString(), "de-DE");

  tmp.write("launcher_settings.json", documentOfSize(settings::kFileLimit + 1));
  fs.fail(fs_operation::open_file, faulty_filesystem::any_path(), EIO);
  EXPECT_THAT(load(fs, result),
              ElementsAre("Error Failed to read configuration file: File too large"));
  EXPECT_FALSE(result);
  EXPECT_EQ(fs.failures(), 0u) << "not opened";
}

TEST_F(SettingsFileTest, DocumentsThatAreNotStrictJsonAreRefused) {
  const brenik::filesystem::posix_filesystem fs;
  // In order: a comment, trailing content, a repeated key, single quotes, an empty file and a bare
  // string. The last shows that a lone scalar is refused although an array is accepted.
  const char* documents[] = {
      "// the user's language\n{\"locale\": \"fr-FR\"}",
      "{\"locale\": \"fr-FR\"} trailing",
      "{\"locale\": \"fr-FR\", \"locale\": \"de-DE\"}",
      "{'locale': 'fr-FR'}",
      "",
      "\"fr-FR\"",
  };
  for (const char* document : documents) {
    tmp.write("launcher_settings.json", document);
    // Starts as the opposite of what is expected, here and in the other failure tests.
    bool result = true;
    const std::vector<std::string> lines = load(fs, result);
    EXPECT_FALSE(result) << document;
    // An ASSERT, because lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u) << document;
    EXPECT_THAT(lines[0], StartsWith("Error Failed to parse configuration file: ")) << document;
    // Something must follow the prefix, so that the log also gives a reason; its wording is left
    // open.
    EXPECT_GT(lines[0].size(), std::string("Error Failed to parse configuration file: ").size());
  }
}

TEST_F(SettingsFileTest, MissingFileIsOneSizeLine) {
  const brenik::filesystem::posix_filesystem fs;
  bool result = true;
  EXPECT_THAT(load(fs, result),
              ElementsAre("Error Failed to determine configuration file size: No such file or directory"));
  EXPECT_FALSE(result);
}

TEST_F(SettingsFileTest, FolderOfThatNameIsNotOpened) {
  std::filesystem::create_directory((tmp / "launcher_settings.json").toUnixyPath());
  faulty_filesystem fs;
  // Opening is set to fail for every path, purely as a tripwire: the count of zero failures below
  // proves that no open was attempted once the size step had refused the folder.
  fs.fail(fs_operation::open_file, faulty_filesystem::any_path(), EIO);
  bool result = true;
  EXPECT_THAT(load(fs, result),
              ElementsAre("Error Failed to determine configuration file size: not a regular file"));
  EXPECT_FALSE(result);
  EXPECT_EQ(fs.failures(), 0u);
}

TEST_F(SettingsFileTest, EachFailingStepLogsItsLine) {
  struct Case {
    fs_operation op;
    int error;
    const char* line;
  };
  // The rows follow the steps of a read: size, open, read, close. A failing close also makes the
  // load fail, even though the content has been read by then.
  const Case cases[] = {
      {fs_operation::file_size, EACCES, "Error Failed to determine configuration file size: Permission denied"},
      {fs_operation::open_file, EMFILE, "Error Failed to open configuration file: Too many open files"},
      {fs_operation::read_file, EIO, "Error Failed to read configuration file: Input/output error"},
      {fs_operation::close_file, ENOSPC, "Error Failed to close configuration file: No space left on device"},
  };
  tmp.write("launcher_settings.json", R"({"locale": "de-DE"})");
  for (const Case& c : cases) {
    // A new file system for each row keeps one armed fault from carrying over into the next.
    faulty_filesystem fs;
    fs.fail(c.op, faulty_filesystem::name_starts_with("launcher_settings"), c.error);
    bool result = true;
    EXPECT_THAT(load(fs, result), ElementsAre(c.line));
    EXPECT_FALSE(result) << c.line;
    // Matters most for the read and close rows, where the file was already open when the step
    // failed: the handle must not be left behind.
    EXPECT_EQ(fs.open_handles(), 0u) << c.line;
  }
}

}  // namespace
