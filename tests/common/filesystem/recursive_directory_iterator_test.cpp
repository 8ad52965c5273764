/*
 * Exercises recursive_directory_iterator against real temporary folders and against file systems
 * with injected faults. Tree lays out folders, files and links, walk drives the iterator to its
 * end or its first error, and the tests compare the entries and the error code it gathered. The
 * iterator writes to the caller's error_code both on construction and on later steps, so the tests
 * read that one variable after each stage. Listing order is left open, so tests with siblings
 * compare sets or counts rather than sequences. The kindless classes wrap a reader so that the
 * walk has to query each entry's kind itself.
 */
#include "filesystem/recursive_directory_iterator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "filesystem/posix_filesystem.h"
#include "support/filesystem/faulty_filesystem.h"
#include "support/filesystem/temp_dir.h"

namespace brenik {
namespace filesystem {
namespace {

using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

// Builds a tree below a fresh temporary folder.
class Tree {
 public:
  const path& root() const { return tmp_.root(); }
  // A folder goes in before anything below it, as the tests do with d, then d/e, then d/e/f. A
  // failed ASSERT leaves only this helper, and the test body carries on.
  void folder(const std::string& relative) {
    std::error_code ec;
    ASSERT_TRUE(posix_filesystem().mkdir(tmp_ / relative, ec)) << ec.message();
  }
  void file(const std::string& relative) { tmp_.write(relative, relative); }
  // The target is stored as given and resolved from the link's own folder, so "../../a" in
  // d/e/to_file means the top-level a. It need not exist, which is how dangling links are made.
  void link(const std::string& relative, const std::string& target) {
    ASSERT_EQ(
        ::symlink(target.c_str(), (tmp_ / relative).toUnixyPath().c_str()), 0);
  }

 private:
  test::temp_dir tmp_;
};

// What one walk produced: the entries reached before the end or an error, in visiting order, and
// the error code the iterator wrote to.
struct Walked {
  std::vector<path> entries;
  std::error_code ec;
};

Walked walk(base_filesystem& fs, const path& start) {
  Walked walked;
  // The iterator reports into walked.ec on later steps too, so walked is declared outside the loop
  // and outlives it.
  for (recursive_directory_iterator it(fs, start, walked.ec), end; it != end;
       ++it) {
    // An unreadable sub-folder leaves the iterator on that folder's entry with the error set.
    // Without this break the entry would be recorded twice.
    if (walked.ec) break;
    EXPECT_EQ(it->fs, &fs);
    walked.entries.push_back(it->entry_path);
  }
  return walked;
}

// Depth-first pre-order: every entry's parent is the start folder or one of
// the folders on the path of entries leading to it, and a folder's
// descendants form one unbroken run right after its own entry.
void expectPreOrder(const std::vector<path>& entries, const path& start,
                    const std::set<path>& folders) {
  // Stack of folders that may still receive children, innermost last. After d, d/e and d/e/f it
  // holds start, d, d/e, d/e/f; a following d/g pops back to d. A popped folder is gone for good,
  // so a late child of d/e would empty the stack and fail.
  std::vector<path> open{start};
  for (const path& entry : entries) {
    while (!open.empty() && open.back() != entry.parent_path()) open.pop_back();
    ASSERT_FALSE(open.empty()) << entry << " does not follow its folder";
    // Links to folders are not in the set, so an entry below to_folder would find no parent here.
    if (folders.count(entry)) open.push_back(entry);
  }
}

TEST(RecursiveDirectoryIteratorTest,
     WalksThreeLevelsInPreOrderWithoutEnteringLinks) {
  Tree tmp;
  tmp.file("a");
  tmp.folder("d");
  tmp.file("d/x");
  tmp.folder("d/e");
  tmp.file("d/e/y");
  tmp.folder("d/e/f");
  tmp.folder("d/g");
  tmp.file("b");
  tmp.link("to_folder", "d");
  tmp.link("d/e/to_file", "../../a");
  tmp.link("dangling", "nowhere");

  posix_filesystem fs;
  Walked walked = walk(fs, tmp.root());
  EXPECT_FALSE(walked.ec) << walked.ec.message();

  const path& s = tmp.root();
  // Following to_folder would add entries such as to_folder/x, and the matcher rejects extras as
  // well as gaps.
  std::vector<path> expected = {
      s / "a",         s / "d",           s / "d/x",     s / "d/e",
      s / "d/e/y",     s / "d/e/f",       s / "d/g",     s / "b",
      s / "to_folder", s / "d/e/to_file", s / "dangling"};
  EXPECT_THAT(walked.entries, UnorderedElementsAreArray(expected));
  expectPreOrder(walked.entries, s,
                 {s / "d", s / "d/e", s / "d/e/f", s / "d/g"});
}

TEST(RecursiveDirectoryIteratorTest, EmptyFolderEndsAtOnceWithoutError) {
  Tree tmp;
  posix_filesystem fs;
  // Starts with an error set, so the check below shows that a successful construction clears it.
  std::error_code ec = std::make_error_code(std::errc::io_error);
  recursive_directory_iterator it(fs, tmp.root(), ec);
  EXPECT_EQ(it, recursive_directory_iterator());
  EXPECT_FALSE(ec) << ec.message();
  ++it;  // an end iterator stays at the end
  EXPECT_EQ(it, recursive_directory_iterator());
}

TEST(RecursiveDirectoryIteratorTest, MissingStartFolderEndsWithItsError) {
  Tree tmp;
  posix_filesystem fs;
  Walked walked = walk(fs, tmp.root() / "missing");
  EXPECT_THAT(walked.entries, IsEmpty());
  // Comparing with std::errc matches by error condition, so the code need not come from the
  // generic category.
  EXPECT_EQ(walked.ec, std::errc::no_such_file_or_directory);
}

TEST(RecursiveDirectoryIteratorTest, StartFolderThatIsAFileEndsWithItsError) {
  Tree tmp;
  tmp.file("plain");
  posix_filesystem fs;
  Walked walked = walk(fs, tmp.root() / "plain");
  EXPECT_THAT(walked.entries, IsEmpty());
  EXPECT_EQ(walked.ec, std::errc::not_a_directory);
}

TEST(RecursiveDirectoryIteratorTest, RelativeStartYieldsRelativeEntries) {
  Tree tmp;
  tmp.folder("top");
  tmp.folder("top/sub");
  tmp.file("top/sub/leaf");

  // With a null buffer getcwd allocates the result itself, hence the free below.
  char* previous = ::getcwd(nullptr, 0);
  ASSERT_NE(previous, nullptr);
  ASSERT_EQ(::chdir(tmp.root().toUnixyPath().c_str()), 0);
  posix_filesystem fs;
  Walked walked = walk(fs, path::fromUnixyPath("top"));
  // The working directory belongs to the whole process, so it is restored before the checks and
  // before the temporary folder goes away. EXPECT rather than ASSERT lets free run even if this
  // fails.
  EXPECT_EQ(::chdir(previous), 0);
  free(previous);

  EXPECT_FALSE(walked.ec);
  // Each folder here has a single child, so only one order is possible and an ordered matcher
  // fits.
  EXPECT_THAT(walked.entries,
              ::testing::ElementsAre(path::fromUnixyPath("top/sub"),
                                     path::fromUnixyPath("top/sub/leaf")));
  for (const path& entry : walked.entries) EXPECT_TRUE(entry.root.empty());
}

TEST(RecursiveDirectoryIteratorTest, CopiesShareOneWalk) {
  Tree tmp;
  tmp.file("one");
  tmp.file("two");
  tmp.file("three");
  posix_filesystem fs;
  std::error_code ec;
  recursive_directory_iterator it(fs, tmp.root(), ec);
  // The copy refers to the same walk state: stepping either iterator moves both.
  recursive_directory_iterator copy = it;
  EXPECT_EQ(copy, it);

  std::set<path> seen{it->entry_path};
  ++it;
  // Stops the test before an end iterator is dereferenced.
  ASSERT_NE(it, recursive_directory_iterator());
  EXPECT_EQ(copy->entry_path, it->entry_path);
  seen.insert(copy->entry_path);
  ++copy;
  ASSERT_NE(copy, recursive_directory_iterator());
  EXPECT_EQ(it->entry_path, copy->entry_path);
  seen.insert(it->entry_path);
  // Steps alternate between it and copy, yet three different names were seen, so no step was
  // repeated or skipped.
  EXPECT_EQ(seen.size(), 3u);
  ++it;
  EXPECT_EQ(it, recursive_directory_iterator());
  EXPECT_FALSE(ec);
}

// Error paths, through a file system that fails where told to.

TEST(RecursiveDirectoryIteratorTest,
     UnreadableSubFolderStopsOnItsEntryThenEnds) {
  Tree tmp;
  tmp.folder("d");
  tmp.file("d/x");
  tmp.file("later");
  test::faulty_filesystem fs;
  // Injecting EACCES gives the same result for the root user, whom permission bits would not stop.
  fs.fail(test::fs_operation::open_directory,
          test::faulty_filesystem::exactly(tmp.root() / "d"), EACCES);

  std::error_code ec;
  recursive_directory_iterator it(fs, tmp.root(), ec);
  // The file later may be listed before or after d, so the loop steps until it stands on d. The
  // error is still clear there, because d is opened by the step after its entry, not when it is
  // yielded.
  while (it != recursive_directory_iterator() &&
         it->entry_path != tmp.root() / "d") {
    ++it;
  }
  ASSERT_NE(it, recursive_directory_iterator());
  EXPECT_FALSE(ec);
  ++it;  // the step that should enter d
  ASSERT_NE(it, recursive_directory_iterator());
  EXPECT_EQ(it->entry_path, tmp.root() / "d");
  EXPECT_EQ(ec, std::errc::permission_denied);
  ++it;  // the error is still set, so the next step ends the walk
  EXPECT_EQ(it, recursive_directory_iterator());
  EXPECT_EQ(ec, std::errc::permission_denied);
}

TEST(RecursiveDirectoryIteratorTest, ReaderErrorEndsTheWalkAtOnce) {
  Tree tmp;
  tmp.file("a");
  tmp.file("b");
  tmp.file("c");
  test::faulty_filesystem fs;
  // The first entry still arrives and the next read fails, as the checks below show. Unlike a
  // folder that cannot be opened, a failing reader leaves no entry to stand on.
  fs.fail(test::fs_operation::advance,
          test::faulty_filesystem::exactly(tmp.root()), EIO, 1);

  std::error_code ec;
  recursive_directory_iterator it(fs, tmp.root(), ec);
  ASSERT_NE(it, recursive_directory_iterator());
  EXPECT_FALSE(ec);
  ++it;
  EXPECT_EQ(it, recursive_directory_iterator());
  EXPECT_EQ(ec, std::errc::io_error);
}

TEST(RecursiveDirectoryIteratorTest,
     ReaderErrorInANestedFolderEndsTheWholeWalk) {
  Tree tmp;
  tmp.folder("d");
  tmp.file("d/x");
  test::faulty_filesystem fs;
  // Opening d works and its first read fails, so d itself is yielded before the error.
  fs.fail(test::fs_operation::advance,
          test::faulty_filesystem::exactly(tmp.root() / "d"), EIO);

  Walked walked = walk(fs, tmp.root());
  EXPECT_THAT(walked.entries, ::testing::ElementsAre(tmp.root() / "d"));
  EXPECT_EQ(walked.ec, std::errc::io_error);
}

// A reader that hides the kinds its listing told, as on a file system whose
// listing leaves them out.
class kindless_directory : public base_directory {
 public:
  explicit kindless_directory(std::unique_ptr<base_directory> inner)
      : inner_(std::move(inner)) {}
  // Only the name and the error are passed on; what the inner reader knows of the entry's kind
  // stays inside it.
  bool advance(std::error_code& ec, std::string& name) override {
    return inner_->advance(ec, name);
  }
  bool finished() const override { return inner_->finished(); }

 private:
  std::unique_ptr<base_directory> inner_;
};

class kindless_filesystem : public test::faulty_filesystem {
 public:
  std::unique_ptr<base_directory> open_directory(
      const path& p, std::error_code& ec) const override {
    // The qualified call reaches the base version instead of recursing, and keeps faults set
    // through fail in force for this class too.
    return std::make_unique<kindless_directory>(
        test::faulty_filesystem::open_directory(p, ec));
  }
};

// Each entry carries its kind, from the listing without a status query
// where the listing tells it, else from the walk's own symlink_status.
TEST(RecursiveDirectoryIteratorTest, EntriesCarryTheirKindQueriedOnlyWhenUntold) {
  Tree tmp;
  tmp.folder("d");
  tmp.file("d/x");
  // Points back at d itself, so following it would loop and would report a directory instead of a
  // symlink.
  tmp.link("d/to_d", ".");
  tmp.link("dangling", "nowhere");
  const path& s = tmp.root();
  const std::map<path, file_type> kinds = {{s / "d", file_type::directory},
                                           {s / "d/x", file_type::regular},
                                           {s / "d/to_d", file_type::symlink},
                                           {s / "dangling", file_type::symlink}};
  test::faulty_filesystem told;
  kindless_filesystem untold;
  const struct {
    const char* name;
    test::faulty_filesystem* fs;
    bool queried;
  } cases[] = {{"listing tells kinds", &told, false},
               {"listing tells no kinds", &untold, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<path, file_type> seen;
    std::error_code ec;
    for (recursive_directory_iterator it(*c.fs, s, ec), end; it != end; ++it) {
      ASSERT_FALSE(ec) << ec.message();
      EXPECT_EQ(it->status_queried, c.queried) << it->entry_path;
      // A queried status is complete; a told one holds the kind alone.
      EXPECT_EQ(it->status.modified.has_value(), c.queried) << it->entry_path;
      seen[it->entry_path] = it->status.type;
    }
    EXPECT_FALSE(ec) << ec.message();
    // Comparing maps shows the right kinds but would hide a repeated entry; the size check on the
    // later walk counts repeats.
    EXPECT_EQ(seen, kinds);
  }
  // Told kinds leave the walk no query to make, so a failing one cannot
  // end it.
  told.fail(test::fs_operation::symlink_status,
            test::faulty_filesystem::any_path(), EIO);
  Walked walked = walk(told, s);
  EXPECT_FALSE(walked.ec) << walked.ec.message();
  EXPECT_EQ(walked.entries.size(), kinds.size());
  // Zero failures means the fault was never triggered, which is stronger than the walk merely
  // ending without error.
  EXPECT_EQ(told.failures(), 0u);
}

TEST(RecursiveDirectoryIteratorTest, StatusErrorEndsTheWalk) {
  Tree tmp;
  tmp.file("bad");
  // The walk has to lack kinds here, since otherwise no status query would be made and the fault
  // would never fire. The only file is the first entry, so the error already arrives during
  // construction.
  kindless_filesystem fs;
  fs.fail(test::fs_operation::symlink_status,
          test::faulty_filesystem::name_starts_with("bad"), EIO);

  std::error_code ec;
  recursive_directory_iterator it(fs, tmp.root(), ec);
  EXPECT_EQ(it, recursive_directory_iterator());
  EXPECT_EQ(ec, std::errc::io_error);
}

// A path that is only a root has no last component to swap: "/" with "x" becomes the relative "x",
// not "/x".
TEST(DirectoryEntryTest, ReplaceFilenameSwapsTheLastComponent) {
  struct Case {
    path before;
    path name;
    path after;
  } cases[] = {
      {path::fromUnixyPath("/s/NULL"), path::fromUnixyPath("x"),
       path::fromUnixyPath("/s/x")},
      {path::fromUnixyPath("rel/a/b"), path::fromUnixyPath("c"),
       path::fromUnixyPath("rel/a/c")},
      {path::fromUnixyPath("/"), path::fromUnixyPath("x"),
       path::fromUnixyPath("x")},
  };
  for (const Case& c : cases) {
    // The file system pointer is null because replacing the name only edits the path.
    directory_entry entry{nullptr, c.before};
    entry.replace_filename(c.name);
    EXPECT_EQ(entry.entry_path, c.after) << c.before;
  }
}

}  // namespace
}  // namespace filesystem
}  // namespace brenik
