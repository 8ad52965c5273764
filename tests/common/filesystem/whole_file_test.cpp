// Whole-file reads and atomic replacement, over the real disk and over
// file systems that read in small pieces or fail at one step.

#include "filesystem/whole_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "filesystem/scoped_file.h"
#include "support/filesystem/faulty_filesystem.h"
#include "support/filesystem/short_reads.h"
#include "support/filesystem/temp_dir.h"

namespace {

using brenik::filesystem::file_handle;
using brenik::filesystem::path;
using brenik::filesystem::read_failure;
using brenik::filesystem::read_whole_file;
using brenik::filesystem::scoped_file;
using brenik::filesystem::write_failure;
using brenik::filesystem::write_file_atomically;
using brenik::test::errno_code;
using brenik::test::faulty_filesystem;
using brenik::test::fs_operation;
using brenik::test::journal_entry;
using brenik::test::kCleared;
using brenik::test::kStale;
using brenik::test::temp_dir;
using brenik::test::three_byte_reads;

// Runs read_whole_file, scoped_file and write_file_atomically on files in a temp_dir, through file
// systems that hand out small pieces or fail one chosen operation. The tests compare the reported
// step, the error code and the text that results. A file system here also counts its open handles,
// so a count of 0 after a call shows that nothing was left open on that path. The write tests also
// list the folder, which would reveal a temporary left behind.
TEST(ReadWholeFile, ReadsOnAfterShortReads) {
  temp_dir tmp;
  tmp.write("settings", "0123456789abcdef");
  const three_byte_reads fs;
  // Both outputs start with stale values, so the checks pass only if a successful call replaces
  // the text and clears the error code, rather than appending to one or leaving the other alone.
  std::string content = "stale";
  std::error_code ec = kStale;
  EXPECT_EQ(read_whole_file(fs, tmp / "settings", content, ec), read_failure::none);
  EXPECT_EQ(ec, kCleared);
  EXPECT_EQ(content, "0123456789abcdef");
  EXPECT_EQ(fs.open_handles(), 0u);
}

TEST(ReadWholeFile, NamesTheStepThatFailedAndClosesTheFile) {
  struct failure_case {
    const char* name;
    fs_operation op;
    read_failure step;
  };
  const failure_case cases[] = {
      {"size", fs_operation::file_size, read_failure::size},
      {"open", fs_operation::open_file, read_failure::open},
      {"read", fs_operation::read_file, read_failure::read},
      {"close", fs_operation::close_file, read_failure::close},
  };
  temp_dir tmp;
  tmp.write("file", "content");
  for (const failure_case& c : cases) {
    // A new file system for each case keeps the fault of one step from showing up in the next.
    faulty_filesystem fs;
    fs.fail(c.op, faulty_filesystem::any_path(), EIO);
    std::string content;
    std::error_code ec;
    EXPECT_EQ(read_whole_file(fs, tmp / "file", content, ec), c.step) << c.name;
    EXPECT_EQ(ec, errno_code(EIO)) << c.name;
    EXPECT_EQ(fs.open_handles(), 0u) << c.name;
    // By the time the close fails, all bytes have been read, so the text must be complete although
    // the call reports a failure. For the other steps the test makes no claim about the text.
    if (c.step == read_failure::close) {
      EXPECT_EQ(content, "content") << "complete before the close";
    }
  }
}

TEST(ReadWholeFile, AFileLargerThanTheLimitIsNotOpened) {
  temp_dir tmp;
  tmp.write("file", "0123456789");
  faulty_filesystem fs;
  std::string content = "stale";
  std::error_code ec = kStale;
  EXPECT_EQ(read_whole_file(fs, tmp / "file", content, ec, 10), read_failure::none);
  EXPECT_EQ(content, "0123456789");

  fs.fail(fs_operation::open_file, faulty_filesystem::any_path(), EIO);
  EXPECT_EQ(read_whole_file(fs, tmp / "file", content, ec, 9), read_failure::read);
  EXPECT_EQ(ec, errno_code(EFBIG));
  EXPECT_EQ(content, "");
  EXPECT_EQ(fs.failures(), 0u) << "not opened";
}

TEST(ReadWholeFile, AFolderIsNoFileToRead) {
  temp_dir tmp;
  tmp.make_folder("folder");
  const faulty_filesystem fs;
  std::string content;
  std::error_code ec = kStale;
  // A folder is reported through the returned step alone while the error code is cleared, so a
  // caller that looks just at ec would take this for success.
  EXPECT_EQ(read_whole_file(fs, tmp / "folder", content, ec), read_failure::not_regular);
  EXPECT_EQ(ec, kCleared);
  EXPECT_EQ(fs.open_handles(), 0u);
}

TEST(ScopedFile, ClosesWhatItHoldsUnlessClosedAlready) {
  temp_dir tmp;
  tmp.write("file", "x");
  const faulty_filesystem fs;
  std::error_code ec;
  {
    // The inner block ends while the file is still open, which leaves the closing to the
    // destructor.
    scoped_file file(fs, fs.open_file(tmp / "file", "rb", ec));
    ASSERT_TRUE(file.is_open());
    EXPECT_EQ(fs.open_handles(), 1u);
  }
  EXPECT_EQ(fs.open_handles(), 0u);
  scoped_file file(fs, fs.open_file(tmp / "file", "rb", ec));
  EXPECT_TRUE(file.close(ec));
  EXPECT_FALSE(file.is_open());
}

TEST(WriteFileAtomically, ReplacesTheFileAndLeavesNothingElse) {
  temp_dir tmp;
  tmp.write("version", "old");
  const faulty_filesystem fs;
  std::error_code ec = kStale;
  EXPECT_EQ(write_file_atomically(fs, tmp / "version", "new", ec), write_failure::none);
  EXPECT_EQ(ec, kCleared);
  EXPECT_EQ(tmp.read("version"), "new");
  // Comparing the whole listing, not just the content, catches a temporary file that stayed beside
  // the target.
  EXPECT_EQ(tmp.names(""), std::vector<std::string>{"version"});
  EXPECT_EQ(fs.open_handles(), 0u);
}

TEST(WriteFileAtomically, AFailedStepKeepsTheOldFileAndRemovesTheTemporary) {
  struct failure_case {
    const char* name;
    fs_operation op;
    std::uint64_t after;
    write_failure step;  // what the call reports
  };
  const failure_case cases[] = {
      {"open", fs_operation::open_file, 0, write_failure::open},
      {"write", fs_operation::write_file, 2, write_failure::write},  // the disk fills up midway
      {"sync", fs_operation::sync_file, 0, write_failure::write},
      {"close", fs_operation::close_file, 0, write_failure::close},
      {"rename", fs_operation::rename, 0, write_failure::rename},
  };
  for (const failure_case& c : cases) {
    temp_dir tmp;
    tmp.write("version", "old");
    faulty_filesystem fs;
    fs.fail(c.op, faulty_filesystem::name_starts_with("version.tmp"), ENOSPC, c.after);
    std::error_code ec;
    EXPECT_EQ(write_file_atomically(fs, tmp / "version", "a longer text", ec), c.step) << c.name;
    EXPECT_EQ(ec, errno_code(ENOSPC)) << c.name;
    EXPECT_EQ(tmp.read("version"), "old") << c.name;
    EXPECT_EQ(tmp.names(""), std::vector<std::string>{"version"}) << c.name;
    EXPECT_EQ(fs.open_handles(), 0u) << c.name;
  }
}

// The content is on the disk before the name that makes it the file, and
// the name is on the disk before the call returns.
TEST(WriteFileAtomically, SyncsTheTemporaryBeforeTheRenameAndTheFolderAfter) {
  temp_dir tmp;
  const faulty_filesystem fs;
  std::error_code ec;
  ASSERT_EQ(write_file_atomically(fs, tmp / "version", "new", ec), write_failure::none);
  const std::vector<journal_entry> journal = fs.journal();
  ASSERT_EQ(journal.size(), 4u);
  const path temporary = journal[0].first;
  EXPECT_EQ(temporary.parent_path(), tmp.root());
  EXPECT_EQ(temporary.components.back().rfind("version.tmp", 0), 0u);
  EXPECT_EQ(journal[0].op, fs_operation::write_file);
  EXPECT_EQ(journal[1].op, fs_operation::sync_file);
  EXPECT_EQ(journal[1].first, temporary);
  EXPECT_EQ(journal[2].op, fs_operation::rename);
  EXPECT_EQ(journal[2].first, temporary);
  EXPECT_EQ(journal[2].second, tmp / "version");
  EXPECT_EQ(journal[3].op, fs_operation::sync_folder);
  EXPECT_EQ(journal[3].first, tmp.root());
}

TEST(WriteFileAtomically, AFolderThatCannotBeSyncedFailsWithTheFileReplaced) {
  temp_dir tmp;
  tmp.write("version", "old");
  faulty_filesystem fs;
  fs.fail(fs_operation::sync_folder, faulty_filesystem::exactly(tmp.root()), EIO);
  std::error_code ec;
  EXPECT_EQ(write_file_atomically(fs, tmp / "version", "new", ec), write_failure::sync);
  EXPECT_EQ(ec, errno_code(EIO));
  EXPECT_EQ(tmp.read("version"), "new");
  EXPECT_EQ(tmp.names(""), std::vector<std::string>{"version"});
}

}  // namespace
