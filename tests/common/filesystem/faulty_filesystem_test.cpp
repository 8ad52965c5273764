// The fault-injecting test double must fail exactly where it is told to and
// look like the real disk everywhere else; every error-path test relies on it.

#include "support/filesystem/faulty_filesystem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/filesystem/temp_dir.h"

namespace {

using brenik::filesystem::file_handle;
using brenik::filesystem::file_status;
using brenik::filesystem::file_type;
using brenik::filesystem::perms;
using brenik::test::errno_code;
using brenik::test::faulty_filesystem;
using brenik::test::fs_operation;

// A new fixture object is built for each test, so faults, failure count and journal start fresh.
// Within one test every call shares ec, so a check on it speaks only for the latest call.
class FaultyFilesystemTest : public brenik::test::temp_dir_test {
 protected:
  faulty_filesystem fs;
  std::error_code ec;
};

TEST_F(FaultyFilesystemTest, AFullDiskKeepsTheBytesBeforeTheLimit) {
  // The limit counts bytes over all writes: "abc" uses 3 of the 5, "defg" gets only "de" in before
  // it fails, and "h" finds no room left. That makes two failures and the contents "abcde".
  fs.fail(fs_operation::write_file, faulty_filesystem::exactly(tmp / "out"),
          ENOSPC, 5);
  file_handle h = fs.open_file(tmp / "out", "wb", ec);
  ASSERT_NE(h.stream, nullptr);
  EXPECT_TRUE(fs.write_file(h, "abc", 3, ec));
  EXPECT_FALSE(fs.write_file(h, "defg", 4, ec));
  EXPECT_EQ(ec, errno_code(ENOSPC));
  // The fault is not used up by its first failure; later writes keep failing.
  EXPECT_FALSE(fs.write_file(h, "h", 1, ec));
  EXPECT_EQ(fs.failures(), 2u);
  EXPECT_TRUE(fs.close_file(h, ec));
  EXPECT_EQ(tmp.read("out"), "abcde");
}

TEST_F(FaultyFilesystemTest, ErrorsMeanWhatTheyMeanOnTheRealDisk) {
  tmp.write("file", "x");
  const auto file = faulty_filesystem::exactly(tmp / "file");
  fs.fail(fs_operation::status, file, ENOENT);
  fs.fail(fs_operation::symlink_status, file, EIO);
  fs.fail(fs_operation::is_writable, file, EACCES);

  // ENOENT is an answer for status, not an error: the type is not_found and ec ends up empty.
  EXPECT_EQ(fs.status(tmp / "file", ec),
            (file_status{file_type::not_found, perms::unknown}));
  EXPECT_EQ(ec, std::error_code());
  // EIO says nothing about the file, so here the type is unknown and the error stays in ec.
  EXPECT_EQ(fs.symlink_status(tmp / "file", ec),
            (file_status{file_type::unknown, perms::unknown}));
  EXPECT_EQ(ec, errno_code(EIO));
  // A refused access is the plain answer "no". ec still holds EIO from the call before, so the
  // next check also proves that this call clears it.
  EXPECT_FALSE(fs.is_writable(tmp / "file", ec));
  EXPECT_EQ(ec, std::error_code());
  // Other paths and other operations are the real disk.
  EXPECT_TRUE(fs.exists(tmp / "file", ec));
  EXPECT_EQ(fs.status(tmp.root(), ec).type, file_type::directory);
}

TEST_F(FaultyFilesystemTest, AfterCountsMatchingCallsAndEitherPathMatches) {
  tmp.write("a", "x");
  // For a rename the last argument counts calls, not bytes: one matching call passes before the
  // fault begins.
  fs.fail(fs_operation::rename, faulty_filesystem::within(tmp / "sub"), EXDEV,
          1);
  EXPECT_TRUE(fs.rename(tmp / "a", tmp / "b", ec));  // no match
  ASSERT_TRUE(fs.mkdir(tmp / "sub", ec));
  EXPECT_TRUE(fs.rename(tmp / "b", tmp / "sub/c", ec));  // the one let through
  // Here the source lies within "sub", while in the call before it was the target; a match on one
  // of the two paths is enough. The failed rename leaves sub/c in place.
  EXPECT_FALSE(fs.rename(tmp / "sub/c", tmp / "d", ec));
  EXPECT_EQ(ec, errno_code(EXDEV));
  EXPECT_EQ(tmp.read("sub/c"), "x");
}

TEST_F(FaultyFilesystemTest, AFailedCloseStillReleasesTheStream) {
  fs.fail(fs_operation::close_file, faulty_filesystem::any_path(), EIO);
  file_handle h = fs.open_file(tmp / "out", "wb", ec);
  ASSERT_EQ(fs.open_handles(), 1u);
  // The error is reported, yet the open count still drops from 1 to 0, so a caller must not close
  // the handle again.
  EXPECT_FALSE(fs.close_file(h, ec));
  EXPECT_EQ(ec, errno_code(EIO));
  EXPECT_EQ(fs.open_handles(), 0u);
}

// The journal is what order tests read: it must hold every change that
// went through, in order, one write per handle, and no failed call.
TEST_F(FaultyFilesystemTest, TheJournalKeepsChangesAndSyncsInOrder) {
  // The fault is tied to one operation on one path, so the rename onto "b" and the sync of "d"
  // still succeed.
  fs.fail(fs_operation::sync_folder, faulty_filesystem::exactly(tmp / "b"), EIO);
  file_handle h = fs.open_file(tmp / "a", "wb", ec);
  ASSERT_NE(h.stream, nullptr);
  EXPECT_TRUE(fs.write_file(h, "ab", 2, ec));
  // This second write through the same handle adds no journal entry of its own. Opening and
  // closing leave none either.
  EXPECT_TRUE(fs.write_file(h, "cd", 2, ec));
  EXPECT_TRUE(fs.sync_file(h, ec));
  EXPECT_TRUE(fs.close_file(h, ec));
  EXPECT_TRUE(fs.rename(tmp / "a", tmp / "b", ec));
  EXPECT_FALSE(fs.sync_folder(tmp / "b", ec));
  EXPECT_EQ(ec, errno_code(EIO));
  EXPECT_TRUE(fs.mkdir(tmp / "d", ec));
  EXPECT_TRUE(fs.sync_folder(tmp / "d", ec));
  // The journal keeps the link text as given, "d", not joined to the root.
  EXPECT_TRUE(fs.symlink(tmp / "l", brenik::filesystem::path::fromUnixyPath("d"), ec));
  EXPECT_TRUE(fs.remove(tmp / "b", ec));
  EXPECT_TRUE(fs.sync_filesystem(tmp.root(), ec));

  std::vector<std::string> kept;
  for (const brenik::test::journal_entry& e : fs.journal()) {
    std::string line = std::to_string(static_cast<int>(e.op)) + " " + e.first.toUnixyPath();
    // Operations on one path leave second empty; skipping it avoids a trailing space that would
    // break the comparison.
    if (!e.second.components.empty()) line += " " + e.second.toUnixyPath();
    kept.push_back(line);
  }
  const auto line = [&](fs_operation op, const std::string& rest) {
    return std::to_string(static_cast<int>(op)) + " " + rest;
  };
  const std::string root = tmp.root().toUnixyPath();
  EXPECT_EQ(kept, (std::vector<std::string>{
                      line(fs_operation::write_file, root + "/a"),
                      line(fs_operation::sync_file, root + "/a"),
                      line(fs_operation::rename, root + "/a " + root + "/b"),
                      line(fs_operation::mkdir, root + "/d"),
                      line(fs_operation::sync_folder, root + "/d"),
                      line(fs_operation::symlink, root + "/l d"),
                      line(fs_operation::remove_impl, root + "/b"),
                      line(fs_operation::sync_filesystem, root),
                  }));
}

}  // namespace
