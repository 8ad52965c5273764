// The compound operations of base_filesystem, on the real disk and, for the
// failures the disk will not give a root user, through faulty_filesystem.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "filesystem/posix_filesystem.h"
#include "support/filesystem/faulty_filesystem.h"
#include "support/filesystem/temp_dir.h"

namespace {

using brenik::filesystem::path;
using brenik::test::errno_code;
using brenik::test::faulty_filesystem;
using brenik::test::fs_operation;

using brenik::test::kCleared;
using brenik::test::kStale;

// Tests the compound operations through a faulty_filesystem on a temporary folder, from removing
// and creating trees to copying them. A failure test arms a fault for one operation and path, runs
// the compound operation, and checks the error, what remains on disk and often the handles still
// open. The error code starts with a stale value, so an operation that succeeds without clearing
// it is noticed. Faults stay armed until clear is called, so loops over several cases clear them
// before arming the next. CopyFileTest and RecursiveCopyTest add their own starting files to this
// fixture.
class AlgorithmsTest : public brenik::test::temp_dir_test {
 protected:
  std::string text(const std::string& relative) const {
    return (tmp / relative).toUnixyPath();
  }
  bool is_folder(const std::string& relative) const {
    struct stat st;
    // lstat does not follow links, so a link to a folder does not count as a folder.
    return ::lstat(text(relative).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  mode_t mode_of(const std::string& relative) const {
    // A mode that cannot be read becomes 0, which looks like a file without any permission bits.
    return tmp.mode_of(relative).value_or(0);
  }
  // The names in a folder, in no particular order.
  std::set<std::string> names_in(const std::string& relative) const {
    std::set<std::string> names;
    std::error_code ec;
    // The listing goes through faulty too, so a fault still armed for opening or reading this
    // folder would strike here.
    auto reader = faulty.open_directory(tmp / relative, ec);
    std::string name;
    while (reader->advance(ec, name)) names.insert(name);
    return names;
  }

  // The real disk, until a test adds faults.
  faulty_filesystem faulty;
  std::error_code ec = kStale;
};

// --- remove -----------------------------------------------------------------

TEST_F(AlgorithmsTest, RemoveTakesOneEntryAndNeverALinksTarget) {
  tmp.write("file", "x");
  tmp.make_link("dangling", "missing");
  tmp.make_folder("dir");
  tmp.write("dir/kept", "x");
  tmp.make_link("link_to_dir", "dir");
  tmp.make_folder("empty");
  for (const char* relative :
       {"file", "dangling", "link_to_dir", "empty", "never_there"}) {
    ec = kStale;
    // An entry that was never there counts as removed, since what matters is that the path is free
    // afterwards.
    EXPECT_TRUE(faulty.remove(tmp / relative, ec)) << relative;
    EXPECT_EQ(ec, kCleared) << relative;
    EXPECT_FALSE(tmp.present(relative)) << relative;
  }
  EXPECT_TRUE(tmp.present("dir/kept"));

  // remove is not recursive: a folder with something in it stays and gives ENOTEMPTY.
  EXPECT_FALSE(faulty.remove(tmp / "dir", ec));
  EXPECT_EQ(ec, errno_code(ENOTEMPTY));
}

TEST_F(AlgorithmsTest, RemoveReportsAProbeThatFails) {
  tmp.write("file", "x");
  // remove looks at the entry with symlink_status first. If that fails, it must not go on as if
  // the file were absent, nor delete it.
  faulty.fail(fs_operation::symlink_status,
              faulty_filesystem::exactly(tmp / "file"), EIO);
  EXPECT_FALSE(faulty.remove(tmp / "file", ec));
  EXPECT_EQ(ec, errno_code(EIO));
  EXPECT_TRUE(tmp.present("file"));
}

// --- recursive_remove -------------------------------------------------------

TEST_F(AlgorithmsTest, RecursiveRemoveTakesTheTreeButNoLinkTarget) {
  tmp.make_folder("outside");
  tmp.write("outside/precious", "keep");
  tmp.make_folder("tree");
  tmp.make_folder("tree/a");
  tmp.make_folder("tree/a/b");
  tmp.write("tree/a/b/deep", "x");
  tmp.write("tree/top", "x");
  tmp.make_folder("tree/empty");
  // From tree/a the text ../../outside leads to the folder next to tree, so a removal that
  // followed the link would delete the precious file.
  tmp.make_link("tree/a/to_outside", "../../outside");
  tmp.make_link("tree/dangling", "nowhere");

  EXPECT_TRUE(faulty.recursive_remove(tmp / "tree", ec));
  EXPECT_EQ(ec, kCleared);
  EXPECT_FALSE(tmp.present("tree"));
  EXPECT_EQ(tmp.read("outside/precious"), "keep");
}

TEST_F(AlgorithmsTest, RecursiveRemoveOfOneEntry) {
  tmp.write("file", "x");
  tmp.make_folder("dir");
  tmp.write("dir/kept", "x");
  tmp.make_link("link_to_dir", "dir");
  for (const char* relative : {"file", "link_to_dir", "never_there"}) {
    ec = kStale;
    EXPECT_TRUE(faulty.recursive_remove(tmp / relative, ec)) << relative;
    EXPECT_EQ(ec, kCleared) << relative;
    EXPECT_FALSE(tmp.present(relative)) << relative;
  }
  EXPECT_TRUE(tmp.present("dir/kept"));
}

TEST_F(AlgorithmsTest, RecursiveRemoveStopsAtTheFirstEntryThatStays) {
  tmp.make_folder("tree");
  for (const char* name : {"a", "b", "c"}) tmp.write(std::string("tree/") + name, "x");
  // The reader's order is the system's; make the first entry it delivers
  // the one that cannot be removed.
  std::string first;
  {
    // The block ends the reader's life before the removal starts. The test relies on a second
    // listing of the unchanged folder giving the same first entry.
    auto reader = faulty.open_directory(tmp / "tree", ec);
    ASSERT_TRUE(reader->advance(ec, first));
  }
  faulty.fail(fs_operation::remove_impl,
              faulty_filesystem::exactly(tmp / "tree" / first), EACCES);

  EXPECT_FALSE(faulty.recursive_remove(tmp / "tree", ec));
  EXPECT_EQ(ec, errno_code(EACCES));
  // All three names are still there only if the removal stopped at the first one; going on would
  // have taken the other two.
  EXPECT_EQ(names_in("tree"), (std::set<std::string>{"a", "b", "c"}));
}

TEST_F(AlgorithmsTest, RecursiveRemoveReportsTheFirstFailureItMeets) {
  struct failure_case {
    const char* name;
    fs_operation op;
    const char* where;  // relative to tmp
    int error;
    // How much is let through before the fault strikes. The row for reading the tree uses 1, so
    // the failure comes after a first successful read, in the middle of the listing.
    std::uint64_t after;
  };
  const failure_case cases[] = {
      {"probe of the tree", fs_operation::symlink_status, "tree", EIO, 0},
      {"opening the tree", fs_operation::open_directory, "tree", EMFILE, 0},
      {"reading the tree", fs_operation::advance, "tree", EIO, 1},
      {"a nested entry", fs_operation::remove_impl, "tree/sub/file", EPERM, 0},
      {"a nested folder", fs_operation::rmdir, "tree/sub", EBUSY, 0},
      {"the tree itself", fs_operation::rmdir, "tree", EBUSY, 0},
  };
  for (const failure_case& c : cases) {
    // The tree is built anew for each case, since the case before has removed it at its end.
    tmp.make_folder("tree");
    tmp.make_folder("tree/sub");
    tmp.write("tree/sub/file", "x");
    tmp.write("tree/file", "x");
    faulty.clear();
    faulty.fail(c.op, faulty_filesystem::exactly(tmp / c.where), c.error,
                c.after);

    ec = kStale;
    EXPECT_FALSE(faulty.recursive_remove(tmp / "tree", ec)) << c.name;
    EXPECT_EQ(ec, errno_code(c.error)) << c.name;
    EXPECT_TRUE(tmp.present(c.where)) << c.name;
    // Whatever level fails, the folders above it must stay, as they are not empty or were not
    // reached.
    EXPECT_TRUE(tmp.present("tree")) << c.name;

    faulty.clear();
    // Without faults the same call must succeed, which also shows that the failed attempt left a
    // tree that can still be removed. It is an ASSERT because the next case needs a clean start.
    ASSERT_TRUE(faulty.recursive_remove(tmp / "tree", ec)) << c.name;
  }
}

// --- recursive_mkdir --------------------------------------------------------

TEST_F(AlgorithmsTest, RecursiveMkdirCreatesEveryMissingLevel) {
  tmp.make_folder("dir");
  tmp.make_link("link_to_dir", "dir");
  const struct {
    const char* relative;
    const char* created;  // relative to tmp; checked to be a folder
  } cases[] = {
      {"a/b/c", "a/b/c"},
      {"a/b/c", "a/b/c"},  // already there
      {"x/y/../z", "x/z"},  // ".." resolved on the text first
      {"link_to_dir/new", "dir/new"},  // a link to a folder is that folder
  };
  // The rows run in order in one folder, so the second a/b/c meets the levels made by the first
  // and has to accept them.
  for (const auto& c : cases) {
    ec = kStale;
    EXPECT_TRUE(faulty.recursive_mkdir(tmp / c.relative, ec)) << c.relative;
    EXPECT_EQ(ec, kCleared) << c.relative;
    EXPECT_TRUE(is_folder(c.created)) << c.relative;
  }
  // Had the path been followed on disk, x/y would have been needed before "..". Resolved as text,
  // x/y/../z is x/z and y is not made.
  EXPECT_FALSE(tmp.present("x/y"));
}

TEST_F(AlgorithmsTest, RecursiveMkdirOfARelativePathStartsAtTheCurrentFolder) {
  // The descriptor keeps hold of the current folder so that fchdir can return to it.
  const int saved = ::open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::chdir(tmp.root().toUnixyPath().c_str()), 0);
  // The result is stored and checked after the return. The current folder belongs to the whole
  // process, and an assertion that left early would keep later tests in the temporary folder.
  const bool made = faulty.recursive_mkdir(path::fromUnixyPath(std::string("r/s")), ec);
  ASSERT_EQ(::fchdir(saved), 0);
  ::close(saved);

  EXPECT_TRUE(made);
  EXPECT_EQ(ec, kCleared);
  EXPECT_TRUE(is_folder("r/s"));
}

TEST_F(AlgorithmsTest, RecursiveMkdirThroughAFileIsNotADirectory) {
  tmp.write("file", "x");
  // The nearest existing level is a regular file, so nothing can be made below it and the file
  // must keep its content.
  EXPECT_FALSE(faulty.recursive_mkdir(tmp / "file/x/y", ec));
  EXPECT_EQ(ec, errno_code(ENOTDIR));
  EXPECT_EQ(tmp.read("file"), "x");
}

TEST_F(AlgorithmsTest, RecursiveMkdirFailures) {
  // A level that cannot be made: the levels above it stay made.
  faulty.fail(fs_operation::mkdir, faulty_filesystem::exactly(tmp / "a/b"),
              EACCES);
  EXPECT_FALSE(faulty.recursive_mkdir(tmp / "a/b/c", ec));
  EXPECT_EQ(ec, errno_code(EACCES));
  EXPECT_TRUE(is_folder("a"));
  EXPECT_FALSE(tmp.present("a/b"));

  // A status that cannot be read.
  faulty.clear();
  // A status that fails is not the same as a missing folder: p must not be created on the strength
  // of an unknown answer.
  faulty.fail(fs_operation::status, faulty_filesystem::exactly(tmp / "p"), EIO);
  EXPECT_FALSE(faulty.recursive_mkdir(tmp / "p/q", ec));
  EXPECT_EQ(ec, errno_code(EIO));
  EXPECT_FALSE(tmp.present("p"));

  // Nothing exists, not even the root.
  faulty.clear();
  // With ENOENT, status answers not_found and clears the error, so the climb passes every level
  // without one. It must stop at the root and supply ENOENT itself.
  faulty.fail(fs_operation::status, faulty_filesystem::any_path(), ENOENT);
  EXPECT_FALSE(faulty.recursive_mkdir(tmp / "n", ec));
  EXPECT_EQ(ec, errno_code(ENOENT));
  EXPECT_FALSE(tmp.present("n"));

  // A relative path needs the current folder.
  faulty.clear();
  faulty.fail(fs_operation::getcwd, faulty_filesystem::any_path(), EACCES);
  EXPECT_FALSE(faulty.recursive_mkdir(path::fromUnixyPath(std::string("rel")), ec));
  EXPECT_EQ(ec, errno_code(EACCES));
}

// --- copy_file --------------------------------------------------------------

std::string random_bytes(std::size_t n) {
  // The fixed seed gives the same bytes on each run, and std::mt19937 is specified exactly, so
  // also on each platform. Being binary, the data would expose a copy that treats it as text.
  std::mt19937 engine(7);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(engine());
  return out;
}

class CopyFileTest : public AlgorithmsTest {
 protected:
  void SetUp() override {
    tmp.make_folder("bin");
    tmp.write("source", content);
    // The source has no execute bits, so those on the copy can only come from the argument.
    ASSERT_EQ(::chmod(text("source").c_str(), 0644), 0);
  }
  // Whatever copy_file left in bin/ besides its target.
  std::set<std::string> leftovers() const {
    // Erasing "run" does nothing when the target does not exist, so this also works after a failed
    // copy.
    std::set<std::string> names = names_in("bin");
    names.erase("run");
    return names;
  }

  // Member initialisers run before SetUp, which writes this content to the source file.
  const std::string content = random_bytes(100000);  // several chunks
};

TEST_F(CopyFileTest, CopiesTheBytesAndSetsTheExecuteBits) {
  // The second pass copies over the executable file of the first, so the copy has to end without
  // the bits even where the old target had them.
  for (const bool executable : {true, false}) {
    ec = kStale;
    EXPECT_TRUE(faulty.copy_file(tmp / "source", tmp / "bin/run", executable, ec));
    EXPECT_EQ(ec, kCleared);
    EXPECT_EQ(tmp.read("bin/run"), content);
    // Only the three execute bits are compared; they must be all set or all clear.
    EXPECT_EQ(mode_of("bin/run") & 0111, executable ? 0111u : 0u) << executable;
  }
  EXPECT_EQ(mode_of("source"), 0644u);
  EXPECT_EQ(tmp.read("source"), content);
  EXPECT_EQ(leftovers(), std::set<std::string>());
  EXPECT_EQ(faulty.open_handles(), 0u);
}

TEST_F(CopyFileTest, EmptySourceGivesAnEmptyTarget) {
  tmp.write("empty", "");
  // The old text shows that an empty source still replaces the target and is not skipped.
  tmp.write("bin/run", "old");
  EXPECT_TRUE(faulty.copy_file(tmp / "empty", tmp / "bin/run", false, ec));
  EXPECT_EQ(tmp.read("bin/run"), "");
}

TEST_F(CopyFileTest, LeavesAFileNamedLikeAFixedTemporaryAlone) {
  // A file with the plain name run.tmp may belong to someone else. The copy has to use another
  // name and leave this one as it is.
  tmp.write("bin/run.tmp", "not ours");
  EXPECT_TRUE(faulty.copy_file(tmp / "source", tmp / "bin/run", false, ec));
  EXPECT_EQ(tmp.read("bin/run.tmp"), "not ours");
  EXPECT_EQ(leftovers(), std::set<std::string>{"run.tmp"});
}

TEST_F(CopyFileTest, NeverWritesThroughALinkAtTheTemporaryName) {
  // Every new name it tries is first planted as a link to a file outside.
  tmp.write("victim", "untouched");
  const std::string victim = text("victim");
  faulty.fail(fs_operation::open_file,
              [victim, planted = 0](const path& p) mutable {
                // The path filter serves as a hook here. On the first name that starts with
                // run.tmp it plants a link, and it answers false so that no fault strikes and the
                // real open meets the link. symlink returns 0 on success, so the comparison is
                // true only if planting failed, and then the copy fails with EIO.
                const std::string name = p.components.back();
                if (name.rfind("run.tmp", 0) != 0 || planted++ > 0) return false;
                return ::symlink(victim.c_str(), p.toUnixyPath().c_str()) != 0;
              },
              EIO);
  // The first name meets the planted link and is passed over.
  EXPECT_TRUE(faulty.copy_file(tmp / "source", tmp / "bin/run", false, ec));
  EXPECT_EQ(ec, kCleared);
  EXPECT_EQ(tmp.read("bin/run"), content);
  EXPECT_EQ(tmp.read("victim"), "untouched");
}

TEST_F(CopyFileTest, TemporaryNameStartsWithTheTargetsName) {
  std::vector<path> temporaries;
  faulty.fail(fs_operation::rename,
              [&temporaries](const path& p) {
                // The filter is asked about both paths of a rename, so the name check picks out
                // the temporary. It always answers false, so the rename goes ahead and EIO is not
                // used.
                if (p.components.back().rfind("run.tmp", 0) == 0) {
                  temporaries.push_back(p);
                }
                return false;
              },
              EIO);
  EXPECT_TRUE(faulty.copy_file(tmp / "source", tmp / "bin/run", false, ec));
  ASSERT_EQ(temporaries.size(), 1u);
  // The temporary must lie in the target's folder, because rename cannot move a file to another
  // file system.
  EXPECT_EQ(temporaries[0].parent_path(), tmp / "bin");
  // A longer name means that something follows run.tmp, which lets a second attempt use a
  // different name.
  EXPECT_GT(temporaries[0].components.back().size(), std::string("run.tmp").size());
}

TEST_F(CopyFileTest, FailsBeforeATemporaryExists) {
  // A missing source, a missing target folder.
  EXPECT_FALSE(faulty.copy_file(tmp / "missing", tmp / "bin/run", false, ec));
  EXPECT_EQ(ec, errno_code(ENOENT));
  // Here the source is already open when creating the temporary fails, so this path has a handle
  // to close.
  EXPECT_FALSE(faulty.copy_file(tmp / "source", tmp / "nowhere/run", false, ec));
  EXPECT_EQ(ec, errno_code(ENOENT));
  EXPECT_FALSE(tmp.present("nowhere"));
  EXPECT_EQ(leftovers(), std::set<std::string>());
  EXPECT_EQ(faulty.open_handles(), 0u);  // the source was closed

  // Every temporary name already taken: it gives up instead of looping.
  faulty.fail(fs_operation::open_file, faulty_filesystem::name_starts_with("run.tmp"),
              EEXIST);
  EXPECT_FALSE(faulty.copy_file(tmp / "source", tmp / "bin/run", false, ec));
  EXPECT_EQ(ec, errno_code(EEXIST));
  EXPECT_EQ(faulty.open_handles(), 0u);
}

TEST_F(CopyFileTest, RenameOntoAFolderFailsAndCleansUp) {
  tmp.make_folder("bin/run");
  tmp.write("bin/run/inside", "x");
  EXPECT_FALSE(faulty.copy_file(tmp / "source", tmp / "bin/run", false, ec));
  // A rename cannot replace a folder with a file. The failure comes after the temporary is
  // complete, so it has to be removed again and the folder's content kept.
  EXPECT_EQ(ec, errno_code(EISDIR));
  EXPECT_EQ(leftovers(), std::set<std::string>());
  EXPECT_EQ(tmp.read("bin/run/inside"), "x");
}

TEST_F(CopyFileTest, EveryLaterFailureKeepsTheTargetAndDropsTheTemporary) {
  struct failure_case {
    const char* name;
    fs_operation op;
    bool on_source;  // otherwise on the temporary (or the rename)
    int error;
    // For writes this counts bytes. With 40000 of the 100000 bytes let through, a partly written
    // temporary exists when the disk fills up; with 0 the first write fails.
    std::uint64_t after;
  };
  const failure_case cases[] = {
      {"disk full while writing", fs_operation::write_file, false, ENOSPC, 40000},
      {"disk full at once", fs_operation::write_file, false, ENOSPC, 0},
      {"source unreadable", fs_operation::read_file, true, EIO, 32768},
      {"closing the copy", fs_operation::close_file, false, EIO, 0},
      {"setting the bits", fs_operation::set_executable, false, EPERM, 0},
      {"renaming", fs_operation::rename, false, EXDEV, 0},
  };
  for (const failure_case& c : cases) {
    // Each case starts with the former target, so a case that damaged it cannot hide behind the
    // next one.
    tmp.write("bin/run", "former");
    faulty.clear();
    faulty.fail(c.op,
                c.on_source ? faulty_filesystem::exactly(tmp / "source")
                            : faulty_filesystem::name_starts_with("run.tmp"),
                c.error, c.after);
    // The count is compared with its value before the copy, so the check shows that a fault struck
    // in this case.
    const std::size_t failures_before = faulty.failures();

    ec = kStale;
    EXPECT_FALSE(faulty.copy_file(tmp / "source", tmp / "bin/run", true, ec))
        << c.name;
    EXPECT_EQ(ec, errno_code(c.error)) << c.name;
    EXPECT_GT(faulty.failures(), failures_before) << c.name;
    // The target changes only through the final rename, so a failure at any earlier step, or of
    // the rename itself, leaves the former content.
    EXPECT_EQ(tmp.read("bin/run"), "former") << c.name;
    EXPECT_EQ(leftovers(), std::set<std::string>()) << c.name;
    EXPECT_EQ(faulty.open_handles(), 0u) << c.name;
  }
}

TEST_F(CopyFileTest, TheFirstErrorIsTheOneReported) {
  faulty.fail(fs_operation::write_file, faulty_filesystem::name_starts_with("run.tmp"),
              ENOSPC, 1000);
  // The second fault strikes while the copy cleans up after the first. The close error must not
  // replace ENOSPC, and the temporary must be removed all the same.
  faulty.fail(fs_operation::close_file, faulty_filesystem::name_starts_with("run.tmp"),
              EIO);
  EXPECT_FALSE(faulty.copy_file(tmp / "source", tmp / "bin/run", false, ec));
  EXPECT_EQ(ec, errno_code(ENOSPC));
  EXPECT_EQ(leftovers(), std::set<std::string>());
}

TEST_F(CopyFileTest, OpeningTheTemporaryFails) {
  faulty.fail(fs_operation::open_file, faulty_filesystem::name_starts_with("run.tmp"),
              EACCES);
  EXPECT_FALSE(faulty.copy_file(tmp / "source", tmp / "bin/run", false, ec));
  EXPECT_EQ(ec, errno_code(EACCES));
  EXPECT_EQ(faulty.open_handles(), 0u);
  EXPECT_EQ(leftovers(), std::set<std::string>());
}

// --- recursive_is_writable --------------------------------------------------

// --- recursive_copy ------------------------------------------------------------

// A bundle-like tree: executable and plain files, nested and empty folders,
// a relative and a dangling link, and a fifo.
class RecursiveCopyTest : public AlgorithmsTest {
 protected:
  void SetUp() override {
    // At 300000 bytes the file is larger than the 100000 let through in the "disk full in a file"
    // row, so the disk fills up in the middle of it.
    tmp.write("src/Contents/MacOS/bootstrap", random_bytes(300000));
    ASSERT_EQ(::chmod(text("src/Contents/MacOS/bootstrap").c_str(), 0755), 0);
    tmp.write("src/Contents/Info.plist", "plist");
    ASSERT_EQ(::chmod(text("src/Contents/Info.plist").c_str(), 0644), 0);
    tmp.make_folder("src/Contents/Empty");
    tmp.make_link("src/Contents/Current", "MacOS");
    tmp.make_link("src/Contents/Dangling", "../nowhere");
    // Opening a fifo for reading normally waits for a writer, so a copy that treated it as a file
    // would hang.
    ASSERT_EQ(::mkfifo(text("src/Contents/pipe").c_str(), 0644), 0);
  }
  // Uses lstat, so a link gives its own inode; an entry that is absent gives 0.
  ino_t inode_of(const std::string& relative) const {
    struct stat st;
    return ::lstat(text(relative).c_str(), &st) == 0 ? st.st_ino : 0;
  }
};

TEST_F(RecursiveCopyTest, CopiesFoldersFilesAndLinksAsTheyAre) {
  ASSERT_TRUE(faulty.recursive_copy(tmp / "src", tmp / "copy", ec)) << ec.message();
  EXPECT_EQ(ec, kCleared);

  // The fifo is missing from the copy although the call succeeded: it is skipped without an error.
  EXPECT_EQ(names_in("copy/Contents"),
            (std::set<std::string>{"MacOS", "Info.plist", "Empty", "Current", "Dangling"}));
  EXPECT_EQ(tmp.read("copy/Contents/MacOS/bootstrap"), tmp.read("src/Contents/MacOS/bootstrap"));
  EXPECT_EQ(mode_of("copy/Contents/MacOS/bootstrap") & 0111, 0111u);
  EXPECT_EQ(tmp.read("copy/Contents/Info.plist"), "plist");
  EXPECT_EQ(mode_of("copy/Contents/Info.plist") & 0111, 0u);
  EXPECT_TRUE(is_folder("copy/Contents/Empty"));
  // The stored text is copied as it stands. Current therefore points to the MacOS folder within
  // the copy, and the dangling link stays dangling.
  EXPECT_EQ(faulty.read_symlink(tmp / "copy/Contents/Current", ec).toUnixyPath(), "MacOS");
  EXPECT_EQ(faulty.read_symlink(tmp / "copy/Contents/Dangling", ec).toUnixyPath(),
            "../nowhere");
  EXPECT_EQ(names_in("copy/Contents/MacOS"), std::set<std::string>{"bootstrap"});
  EXPECT_EQ(faulty.open_handles(), 0u);
}

TEST_F(RecursiveCopyTest, TheCopySharesNoFileWithTheSource) {
  ASSERT_TRUE(faulty.recursive_copy(tmp / "src", tmp / "copy", ec));
  // Different inodes rule out hard links. The changes that follow then show that neither mode nor
  // content reaches back to the source.
  EXPECT_NE(inode_of("copy/Contents/Info.plist"), inode_of("src/Contents/Info.plist"));
  ASSERT_EQ(::chmod(text("copy/Contents/Info.plist").c_str(), 0755), 0);
  tmp.write("copy/Contents/MacOS/bootstrap", "changed");
  EXPECT_EQ(mode_of("src/Contents/Info.plist"), 0644u);
  EXPECT_NE(tmp.read("src/Contents/MacOS/bootstrap"), "changed");
}

TEST_F(RecursiveCopyTest, StopsAtTheFirstFailureAndLeavesTheSourceAlone) {
  const std::string bootstrap = tmp.read("src/Contents/MacOS/bootstrap");
  const struct {
    const char* name;
    fs_operation op;
    brenik::test::path_filter where;
    int error;
    std::uint64_t after;
  } cases[] = {
      {"disk full in a file", fs_operation::write_file, faulty_filesystem::within(tmp / "copy"),
       ENOSPC, 100000},
      {"a folder refused", fs_operation::mkdir, faulty_filesystem::exactly(tmp / "copy/Contents"),
       EACCES, 0},
      {"a link refused", fs_operation::symlink,
       faulty_filesystem::name_starts_with("Current"), EIO, 0},
      {"a folder unreadable", fs_operation::advance,
       faulty_filesystem::exactly(tmp / "src/Contents"), EIO, 1},
      {"a source unreadable", fs_operation::read_file,
       faulty_filesystem::name_starts_with("Info.plist"), EIO, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the partial copy with the standard library, which neither armed faults nor the code
    // being tested can disturb. Nothing to remove is no error.
    std::filesystem::remove_all(text("copy"));
    faulty.clear();
    faulty.fail(c.op, c.where, c.error, c.after);
    ec = kStale;
    EXPECT_FALSE(faulty.recursive_copy(tmp / "src", tmp / "copy", ec));
    EXPECT_EQ(ec, errno_code(c.error)) << ec.message();
    EXPECT_GT(faulty.failures(), 0u);
    EXPECT_EQ(faulty.open_handles(), 0u);
  }
  faulty.clear();
  // The source is compared after all cases, so damage done by any of them would show, as would a
  // leftover file in the listing that follows.
  EXPECT_EQ(tmp.read("src/Contents/MacOS/bootstrap"), bootstrap);
  EXPECT_EQ(names_in("src/Contents"), (std::set<std::string>{"MacOS", "Info.plist", "Empty",
                                                             "Current", "Dangling", "pipe"}));
}

TEST_F(RecursiveCopyTest, AMissingSourceIsAnError) {
  EXPECT_FALSE(faulty.recursive_copy(tmp / "missing", tmp / "copy", ec));
  EXPECT_EQ(ec, errno_code(ENOENT));
  // The source is looked at before the target folder is made, so a failed call leaves no empty
  // copy behind.
  EXPECT_FALSE(tmp.present("copy"));
}

TEST_F(AlgorithmsTest, RecursiveIsWritableAsksTheNearestExistingPath) {
  tmp.make_folder("writable");
  tmp.make_folder("read_only");
  // EACCES from is_writable means the answer is no and leaves no error, so the read_only rows
  // expect false with a cleared code. For read_only/missing/deeper the search climbs two levels
  // before it finds a path to ask about.
  faulty.fail(fs_operation::is_writable,
              faulty_filesystem::exactly(tmp / "read_only"), EACCES);
  const std::pair<const char*, bool> cases[] = {
      {"writable", true},
      {"writable/missing/deeper", true},
      {"read_only", false},
      {"read_only/missing/deeper", false},
  };
  for (const auto& [relative, expected] : cases) {
    ec = kStale;
    EXPECT_EQ(faulty.recursive_is_writable(tmp / relative, ec), expected)
        << relative;
    EXPECT_EQ(ec, kCleared) << relative;
  }
}

TEST_F(AlgorithmsTest, RecursiveIsWritableEndsAtTheRootOrTheCurrentFolder) {
  // Nothing exists: a rooted path ends at its root without asking is_writable.
  faulty.fail(fs_operation::exists, faulty_filesystem::any_path(), ENOENT);
  // This fault would leave EIO in the code if is_writable were called, so the cleared code shows
  // that it was not.
  faulty.fail(fs_operation::is_writable, faulty_filesystem::any_path(), EIO);
  EXPECT_FALSE(faulty.recursive_is_writable(tmp / "a/b", ec));
  EXPECT_EQ(ec, kCleared);

  // A relative path ends at the empty path, the current folder.
  faulty.clear();
  std::vector<path> asked;
  faulty.fail(fs_operation::is_writable,
              [&asked](const path& p) {
                asked.push_back(p);
                return false;
              },
              EIO);
  EXPECT_TRUE(faulty.recursive_is_writable(
      path::fromUnixyPath(std::string("surely/not/here")), ec));
  // The one entry is the empty path, so the missing levels were passed over without asking whether
  // they are writable.
  EXPECT_EQ(asked, std::vector<path>{path()});
}

TEST_F(AlgorithmsTest, RecursiveIsWritableWalksOnPastAFailedProbe) {
  tmp.make_folder("dir");
  // An exists probe that fails is treated like a missing entry: the search moves up to dir, which
  // is writable, and the EIO must not remain in the code.
  faulty.fail(fs_operation::exists, faulty_filesystem::exactly(tmp / "dir/x"), EIO);
  EXPECT_TRUE(faulty.recursive_is_writable(tmp / "dir/x", ec));
  EXPECT_EQ(ec, kCleared);
}

}  // namespace
