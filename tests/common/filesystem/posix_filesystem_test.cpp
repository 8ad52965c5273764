// posix_filesystem on the real disk, each test in a fresh folder.
//
// Tests run as root, so permission refusals cannot happen here; the errors
// below are ones the disk gives to anybody (missing paths, link loops,
// names too long, /dev/full).

#include "filesystem/posix_filesystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/filesystem/faulty_filesystem.h"
#include "support/filesystem/temp_dir.h"
#include "support/filesystem/waiting_open.h"

namespace {

using brenik::filesystem::file_handle;
using brenik::filesystem::file_status;
using brenik::filesystem::file_time;
using brenik::filesystem::file_type;
using brenik::filesystem::path;
using brenik::filesystem::perms;
using brenik::filesystem::posix_filesystem;
using brenik::test::errno_code;

using brenik::test::kCleared;
using brenik::test::kStale;

// Used for paths outside the test folder, such as /dev/full, and for text that must stay relative,
// such as a link target "../x/y".
path unixy(const std::string& text) { return path::fromUnixyPath(text); }

// googletest builds a new fixture object for each test, so `fs` and `ec` never carry state from
// one test into the next.
class PosixFilesystemTest : public brenik::test::temp_dir_test {
 protected:
  std::string text(const std::string& relative) const {
    return (tmp / relative).toUnixyPath();
  }
  // The mode is set with chmod after the write because the mode given at creation is filtered by
  // the umask. The ASSERT returns only from this helper, so after a failure here the calling test
  // still runs on.
  void make_file(const std::string& relative, const std::string& content,
                 mode_t mode) {
    tmp.write(relative, content);
    ASSERT_EQ(::chmod(text(relative).c_str(), mode), 0);
  }

  posix_filesystem fs;
  // Starting from a stale value lets a test tell three outcomes apart: the call set an error,
  // cleared the code, or left it alone. Tests put kStale back before a call when an earlier one
  // has already changed the code.
  std::error_code ec = kStale;
};

// Restores an environment variable when the test ends.
class scoped_env {
 public:
  // The value is copied because a later setenv or unsetenv may invalidate the pointer getenv
  // returned. An unset variable leaves `saved_` empty, which the destructor keeps apart from a
  // variable set to empty text. Only the pointer to the name is kept, so the name must outlive
  // this object, as string literals do.
  explicit scoped_env(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) saved_ = value;
  }
  ~scoped_env() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// Restores the process's current folder when the test ends.
class scoped_cwd {
 public:
  // The folder is held by descriptor, not by path, so the way back needs no path text and works
  // from folders whose full path is too long to pass to the system.
  scoped_cwd() : fd_(::open(".", O_RDONLY | O_DIRECTORY)) {}
  ~scoped_cwd() {
    // A destructor cannot use a fatal assertion, since that would have to return from it, so the
    // failure is recorded and the descriptor is still closed.
    if (fchdir(fd_) != 0) ADD_FAILURE() << "cannot restore the current folder";
    ::close(fd_);
  }

 private:
  int fd_;
};

// --- Probes -----------------------------------------------------------------

class StatusTest : public PosixFilesystemTest {
 protected:
  // The names made here are the ones kStatusCases refers to. The fifo gets 0600, so it has no
  // execute bit to report.
  void SetUp() override {
    make_file("file744", "x", 0744);
    make_file("file655", "x", 0655);
    tmp.make_folder("dir");
    tmp.make_link("link_to_dir", "dir");
    tmp.make_link("dangling", "missing");
    ASSERT_EQ(::mkfifo(text("fifo").c_str(), 0600), 0);
  }
};

// The expected values give only a type and a permission, while tests further down show that a real
// status also carries time, owner and mode. The comparisons can hold only if equality of
// file_status leaves those out.
struct status_case {
  const char* relative;
  file_status followed;  // status
  file_status own;       // symlink_status
};

// Absence has its own type and comes with a cleared error code. The unknown type, used in
// ProbesReportOtherErrors, means that the question could not be answered.
constexpr file_status kNotFound{file_type::not_found, perms::unknown};

// Only the owner's execute bit counts: 0744 has it (7 = 4+2+1), 0655 does not (6 = 4+2). On Linux
// a link's own mode is 0777, hence owner_exec in the symlink rows. "file744/below" runs through a
// regular file, which the system reports as ENOTDIR rather than ENOENT, and it must still read as
// not found.
const status_case kStatusCases[] = {
    {"file744",
     {file_type::regular, perms::owner_exec},
     {file_type::regular, perms::owner_exec}},
    // Group and others may execute, the owner may not.
    {"file655",
     {file_type::regular, perms::none},
     {file_type::regular, perms::none}},
    {"dir",
     {file_type::directory, perms::owner_exec},
     {file_type::directory, perms::owner_exec}},
    {"link_to_dir",
     {file_type::directory, perms::owner_exec},
     {file_type::symlink, perms::owner_exec}},
    {"dangling", kNotFound, {file_type::symlink, perms::owner_exec}},
    {"fifo", {file_type::fifo, perms::none}, {file_type::fifo, perms::none}},
    {"missing", kNotFound, kNotFound},
    {"file744/below", kNotFound, kNotFound},
};

// The code is made stale before each of the two calls, so that symlink_status cannot pass on the
// clearing that status has just done.
TEST_F(StatusTest, KindAndOwnerExecuteBit) {
  for (const status_case& c : kStatusCases) {
    ec = kStale;
    EXPECT_EQ(fs.status(tmp / c.relative, ec), c.followed) << c.relative;
    EXPECT_EQ(ec, kCleared) << c.relative;
    ec = kStale;
    EXPECT_EQ(fs.symlink_status(tmp / c.relative, ec), c.own) << c.relative;
    EXPECT_EQ(ec, kCleared) << c.relative;
  }
  EXPECT_EQ(fs.status(unixy("/dev/null"), ec).type, file_type::character);
}

// A dangling link does not exist here because its target is what is looked up. The error code is
// cleared for false as well as for true, so a caller can tell "not there" from "could not find
// out".
TEST_F(StatusTest, ExistsFollowsLinksAndCountsAbsenceAsAnAnswer) {
  const std::pair<const char*, bool> cases[] = {
      {"file744", true},  {"link_to_dir", true},    {"dangling", false},
      {"missing", false}, {"file744/below", false},
  };
  for (const auto& [relative, expected] : cases) {
    ec = kStale;
    EXPECT_EQ(fs.exists(tmp / relative, ec), expected) << relative;
    EXPECT_EQ(ec, kCleared) << relative;
  }
}

TEST_F(PosixFilesystemTest, ProbesReportOtherErrors) {
  tmp.make_link("loop", "loop");
  const path loop = tmp / "loop";
  // One name of 300 bytes is over the 255 that common Linux file systems allow for a single
  // component.
  const path too_long = tmp / std::string(300, 'n');
  const file_status unknown{file_type::unknown, perms::unknown};

  EXPECT_FALSE(fs.exists(loop, ec));
  EXPECT_EQ(ec, errno_code(ELOOP));
  EXPECT_EQ(fs.status(loop, ec), unknown);
  EXPECT_EQ(ec, errno_code(ELOOP));
  // Asked about the loop itself, symlink_status would just describe a link. With "x" behind it the
  // loop is an inner component, which has to be followed even when the last one is not, so ELOOP
  // appears.
  EXPECT_EQ(fs.symlink_status(loop / "x", ec), unknown);
  EXPECT_EQ(ec, errno_code(ELOOP));
  EXPECT_FALSE(fs.exists(too_long, ec));
  EXPECT_EQ(ec, errno_code(ENAMETOOLONG));
}

// The value -1 has two meanings here. For a folder, or a link to one, it comes with a cleared
// code; for a missing path it comes with ENOENT. A caller has to look at the code to tell them
// apart.
TEST_F(PosixFilesystemTest, FileSizeOfRegularFilesOnly) {
  tmp.write("eleven", "hello world");
  tmp.make_folder("dir");
  tmp.make_link("link_to_dir", "dir");

  EXPECT_EQ(fs.file_size(tmp / "eleven", ec), 11);
  EXPECT_EQ(ec, kCleared);
  for (const char* other : {"dir", "link_to_dir"}) {
    ec = kStale;
    EXPECT_EQ(fs.file_size(tmp / other, ec), -1) << other;
    EXPECT_EQ(ec, kCleared) << other;
  }
  EXPECT_EQ(fs.file_size(tmp / "missing", ec), -1);
  EXPECT_EQ(ec, errno_code(ENOENT));
}

// A missing path is an error here, unlike in `exists`, which answers false and clears the code.
TEST_F(PosixFilesystemTest, IsWritableNeedsAnExistingPath) {
  tmp.write("file", "x");
  EXPECT_TRUE(fs.is_writable(tmp / "file", ec));
  EXPECT_EQ(ec, kCleared);
  EXPECT_FALSE(fs.is_writable(tmp / "missing", ec));
  EXPECT_EQ(ec, errno_code(ENOENT));
}

TEST_F(PosixFilesystemTest, LastWriteTimeOfThePathItselfInMicroseconds) {
  tmp.write("target", "x");
  tmp.make_link("link", "target");
  // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
  // modification time. Nanoseconds are cut, not rounded: 123456789 ns gives 123456 us, and the
  // link's 999 ns gives 0 us where rounding would give 1.
  const timespec file_times[2] = {{0, UTIME_OMIT}, {1234567890, 123456789}};
  const timespec link_times[2] = {{0, UTIME_OMIT}, {1000000000, 999}};
  ASSERT_EQ(::utimensat(AT_FDCWD, text("target").c_str(), file_times, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, text("link").c_str(), link_times,
                        AT_SYMLINK_NOFOLLOW),
            0);

  // Success leaves the error code alone.
  EXPECT_EQ(fs.last_write_time(tmp / "target", ec).time_since_epoch().count(),
            1234567890123456);
  // The link has a time of its own, a different second from its target's, so following the link by
  // mistake would show.
  EXPECT_EQ(fs.last_write_time(tmp / "link", ec).time_since_epoch().count(),
            1000000000000000);
  EXPECT_EQ(ec, kStale);

  // On failure the result is a default file_time, which is also a possible real time, so only the
  // error code marks the failure.
  EXPECT_EQ(fs.last_write_time(tmp / "missing", ec), file_time());
  EXPECT_EQ(ec, errno_code(ENOENT));
}

// The statuses carry the time last_write_time reads: symlink_status the
// link's own, status the target's; nothing when the path is absent.
TEST_F(PosixFilesystemTest, StatusesCarryTheModificationTime) {
  tmp.write("target", "x");
  tmp.make_link("link", "target");
  const timespec file_times[2] = {{0, UTIME_OMIT}, {1234567890, 123456789}};
  const timespec link_times[2] = {{0, UTIME_OMIT}, {1000000000, 999}};
  ASSERT_EQ(::utimensat(AT_FDCWD, text("target").c_str(), file_times, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, text("link").c_str(), link_times,
                        AT_SYMLINK_NOFOLLOW),
            0);
  // An absent time becomes -1, so a status that carries no time cannot match the expected counts
  // below.
  const auto micros = [](const file_status& s) {
    return s.modified ? s.modified->time_since_epoch().count() : -1;
  };

  EXPECT_EQ(micros(fs.symlink_status(tmp / "link", ec)), 1000000000000000);
  EXPECT_EQ(micros(fs.status(tmp / "link", ec)), 1234567890123456);
  EXPECT_EQ(micros(fs.symlink_status(tmp / "target", ec)),
            fs.last_write_time(tmp / "target", ec).time_since_epoch().count());
  EXPECT_FALSE(fs.symlink_status(tmp / "missing", ec).modified);
  // The link leads to a regular file, so nothing can lie below it. This is the ENOTDIR form of
  // absence, next to the plain missing name above.
  EXPECT_FALSE(fs.status(tmp / "link" / "below", ec).modified);
}

TEST_F(PosixFilesystemTest, SpaceSkipsMissingComponents) {
  tmp.write("file", "x");
  const auto here = fs.space(tmp.root(), ec);
  ASSERT_TRUE(here.valid);
  EXPECT_EQ(ec, kCleared);
  EXPECT_GT(here.capacity, 0u);
  EXPECT_LE(here.free, here.capacity);
  // Some file systems keep blocks back for the superuser. These count as free but not as
  // available, so the two may differ and only the order is checked.
  EXPECT_LE(here.available, here.free);

  // Two missing levels, and a path that continues below a regular file,
  // both report the file system of the folder above.
  for (const char* relative : {"missing/deeper", "file/below/deeper"}) {
    ec = kStale;
    const auto info = fs.space(tmp / relative, ec);
    EXPECT_TRUE(info.valid) << relative;
    // Only the capacity is compared with the first reading, because other processes can change the
    // free space between the two calls.
    EXPECT_EQ(info.capacity, here.capacity) << relative;
    EXPECT_EQ(ec, kCleared) << relative;
  }
}

TEST_F(PosixFilesystemTest, SpaceFailsWhenTheStatusCannotBeRead) {
  tmp.make_link("loop", "loop");
  // A link loop is not absence, so the search must not move on to the folder above, which does
  // exist and would give a valid answer.
  const auto info = fs.space(tmp / "loop/x", ec);
  EXPECT_FALSE(info.valid);
  EXPECT_EQ(info.capacity + info.free + info.available, 0u);
  EXPECT_EQ(ec, errno_code(ELOOP));
}

// --- Links and names --------------------------------------------------------

TEST_F(PosixFilesystemTest, ReadSymlinkGivesTheStoredText) {
  tmp.make_link("relative", "a/../b");
  tmp.make_link("absolute", "/etc/hosts");
  // The text comes back as stored, with ".." still in it. Neither "a" nor "b" exists in the
  // folder, so resolving the link would fail.
  EXPECT_EQ(fs.read_symlink(tmp / "relative", ec), unixy("a/../b"));
  EXPECT_EQ(ec, kCleared);
  EXPECT_EQ(fs.read_symlink(tmp / "absolute", ec), unixy("/etc/hosts"));

  tmp.write("file", "x");
  EXPECT_EQ(fs.read_symlink(tmp / "file", ec), path());
  // EINVAL is the system's answer for a path that exists but is no link, which sets it apart from
  // the ENOENT of a missing one.
  EXPECT_EQ(ec, errno_code(EINVAL));
  EXPECT_EQ(fs.read_symlink(tmp / "missing", ec), path());
  EXPECT_EQ(ec, errno_code(ENOENT));
}

// Builds, below the current folder, a chain of folders whose full path is
// longer than `length` bytes, enters it, and takes it down again at the end
// with relative steps only (its full path may be too long for the system).
class deep_folder {
 public:
  // Each level adds 201 bytes, the 200 of the name and a slash. With a base of 20 bytes and a
  // length of 1500 the total runs 20, 221, ... 1427, 1628, so the loop stops after 8 levels.
  // Entering each folder at once keeps every path handed to the system short.
  deep_folder(const path& base, std::size_t length) {
    cwd_ok_ = ::chdir(base.toUnixyPath().c_str()) == 0;
    std::size_t total = base.toUnixyPath().size();
    while (cwd_ok_ && total <= length) {
      cwd_ok_ = ::mkdir(kName.c_str(), 0755) == 0 && ::chdir(kName.c_str()) == 0;
      total += kName.size() + 1;
      ++depth_;
    }
  }
  // The process must still be in the deepest folder when this runs. Each round steps up and
  // removes the folder just left. It stops at the first failure, because the position would no
  // longer match `depth_`.
  ~deep_folder() {
    for (; depth_ > 0; --depth_) {
      if (::chdir("..") != 0 || ::rmdir(kName.c_str()) != 0) break;
    }
  }
  bool ok() const { return cwd_ok_; }
  std::size_t depth() const { return depth_; }
  static const std::string kName;

 private:
  bool cwd_ok_ = false;
  std::size_t depth_ = 0;
};
// 200 bytes stay below the usual limit of 255 for one component, so the path becomes long by its
// depth and no single mkdir is refused for its name.
const std::string deep_folder::kName(200, 'd');

TEST_F(PosixFilesystemTest, ReadSymlinkGrowsItsBufferForAnUnrecordedLength) {
  // The system records no length for /proc/self/cwd, so the first buffer
  // is 1024 bytes; a longer current folder needs it to grow.
  scoped_cwd restore;
  // Declared after `restore`, so it is destroyed first. Its relative steps upwards need the deep
  // folder to be current, and only then may `restore` go back to the starting folder.
  deep_folder deep(tmp.root(), 1500);
  ASSERT_TRUE(deep.ok());
  // The system reports the current folder with links resolved, so the comparison needs a root path
  // without links in it.
  path expected = tmp.root();
  for (std::size_t i = 0; i < deep.depth(); ++i) expected = expected / deep_folder::kName;

  EXPECT_EQ(fs.read_symlink(unixy("/proc/self/cwd"), ec), expected);
  EXPECT_EQ(ec, kCleared);
}

TEST_F(PosixFilesystemTest, GetcwdGrowsItsBufferBeyondThePathLimit) {
  scoped_cwd restore;
  const long limit = ::pathconf(".", _PC_PATH_MAX);
  // pathconf gives -1 when there is no fixed limit, and 11000 bytes are used then. With a limit of
  // 4096 the chain grows past 4196 bytes, longer than a buffer of the limit's size can hold.
  deep_folder deep(tmp.root(), limit > 0 ? limit + 100 : 11000);
  ASSERT_TRUE(deep.ok());

  const path cwd = fs.getcwd(ec);
  EXPECT_EQ(ec, kCleared);
  // A fatal check, because the next line calls back() on the components, which is undefined for an
  // empty list.
  ASSERT_EQ(cwd.components.size(), tmp.root().components.size() + deep.depth());
  EXPECT_EQ(cwd.components.back(), deep_folder::kName);
}

TEST_F(PosixFilesystemTest, ChdirAndGetcwd) {
  scoped_cwd restore;
  tmp.make_folder("dir");
  tmp.write("file", "x");
  EXPECT_TRUE(fs.chdir(tmp / "dir", ec));
  EXPECT_EQ(ec, kCleared);
  // Asks the system where the process really is, so a chdir that only claims success would be
  // caught.
  EXPECT_EQ(fs.getcwd(ec), tmp / "dir");
  EXPECT_EQ(ec, kCleared);

  EXPECT_FALSE(fs.chdir(tmp / "missing", ec));
  EXPECT_EQ(ec, errno_code(ENOENT));
  EXPECT_FALSE(fs.chdir(tmp / "file", ec));
  EXPECT_EQ(ec, errno_code(ENOTDIR));
}

// "link/.." shows that links are resolved before dots: link leads to dir/sub, whose parent is dir.
// Folding the text alone would drop "link/.." and give the root folder. The relative path starts
// from the current folder, dir, and goes into sub and back.
TEST_F(PosixFilesystemTest, AbsolutePathResolvesLinksAndDots) {
  scoped_cwd restore;
  tmp.make_folder("dir");
  tmp.make_folder("dir/sub");
  tmp.make_link("link", "dir/sub");
  ASSERT_EQ(::chdir(text("dir").c_str()), 0);

  EXPECT_EQ(fs.absolute_path(tmp / "link/..", ec), tmp / "dir");
  EXPECT_EQ(ec, kCleared);
  EXPECT_EQ(fs.absolute_path(unixy("sub/./.."), ec), tmp / "dir");
  EXPECT_EQ(fs.absolute_path(tmp / "missing", ec), path());
  EXPECT_EQ(ec, errno_code(ENOENT));
}

TEST_F(PosixFilesystemTest, SymlinkStoresTheTargetTextAndAnnouncesIt) {
  testing::internal::CaptureStderr();
  // The link comes first and its target second, the reverse of the system's own symlink call. The
  // printed line has the target first.
  EXPECT_TRUE(fs.symlink(tmp / "link", unixy("../x/y"), ec));
  EXPECT_EQ(ec, kCleared);
  // The line comes even when the link cannot be made.
  EXPECT_FALSE(fs.symlink(tmp / "link", unixy("other"), ec));
  EXPECT_EQ(ec, errno_code(EEXIST));
  const std::string link = text("link");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Symlink ../x/y : " + link + "\nSymlink other : " + link + "\n");

  char stored[64] = {};
  // The text "../x/y" has 6 bytes. readlink adds no terminator, so one byte of the zeroed buffer
  // is kept free for it. Finding the first target also shows that the refused second call did not
  // replace the link.
  ASSERT_EQ(::readlink(link.c_str(), stored, sizeof stored - 1), 6);
  EXPECT_STREQ(stored, "../x/y");
}

TEST_F(PosixFilesystemTest, RenameReplacesAnExistingFile) {
  tmp.write("from", "new");
  tmp.write("to", "old");
  EXPECT_TRUE(fs.rename(tmp / "from", tmp / "to", ec));
  EXPECT_EQ(ec, kCleared);
  EXPECT_EQ(tmp.read("to"), "new");
  EXPECT_FALSE(tmp.present("from"));

  // "from" is gone after the first rename, so this one fails, and the check after it shows that a
  // failed rename leaves the destination as it was.
  EXPECT_FALSE(fs.rename(tmp / "from", tmp / "to", ec));
  EXPECT_EQ(ec, errno_code(ENOENT));
  EXPECT_EQ(tmp.read("to"), "new");
}

// --- Folders ----------------------------------------------------------------

struct folder_case {
  const char* relative;
  bool result;
  int error;  // 0: cleared
};

// An existing folder counts as success, but a link to a folder does not, so true means that a real
// folder stands at that name. Missing parents are not created: "missing/new" fails, and "missing"
// is still absent at the end.
TEST_F(PosixFilesystemTest, MkdirCreatesTheLastComponentOnly) {
  tmp.make_folder("dir");
  tmp.write("file", "x");
  tmp.make_link("link_to_dir", "dir");
  tmp.make_link("loop", "loop");
  const folder_case cases[] = {
      {"new", true, 0},
      {"dir", true, 0},
      {"file", false, EEXIST},
      {"link_to_dir", false, EEXIST},
      {"missing/new", false, ENOENT},
      {"loop/new", false, ELOOP},  // the probe's own error
  };
  for (const folder_case& c : cases) {
    ec = kStale;
    EXPECT_EQ(fs.mkdir(tmp / c.relative, ec), c.result) << c.relative;
    EXPECT_EQ(ec, c.error ? errno_code(c.error) : kCleared) << c.relative;
  }
  // The umask can be read only by setting it, so it is set to 0 and put back at once. The mode of
  // a new folder is 0775 less the mask; a mask of 022 gives 0755.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(tmp.mode_of("new"), 0775 & ~mask);
  EXPECT_FALSE(tmp.present("missing"));
}

TEST_F(PosixFilesystemTest, RmdirRemovesEmptyFoldersOnly) {
  tmp.make_folder("empty");
  tmp.make_folder("full");
  tmp.write("full/entry", "x");
  tmp.write("file", "x");
  // A missing folder is a success, since the state asked for already holds. remove_impl differs:
  // there a missing path is ENOENT.
  const folder_case cases[] = {
      {"empty", true, 0},
      {"missing", true, 0},
      {"full", false, ENOTEMPTY},
      {"file", false, ENOTDIR},
  };
  for (const folder_case& c : cases) {
    ec = kStale;
    EXPECT_EQ(fs.rmdir(tmp / c.relative, ec), c.result) << c.relative;
    EXPECT_EQ(ec, c.error ? errno_code(c.error) : kCleared) << c.relative;
  }
  EXPECT_FALSE(tmp.present("empty"));
  EXPECT_TRUE(tmp.present("full/entry"));
}

TEST_F(PosixFilesystemTest, RemoveImplRemovesFilesLinksAndEmptyFolders) {
  tmp.write("file", "x");
  tmp.make_folder("empty");
  tmp.write("target", "x");
  tmp.make_link("link", "target");
  for (const char* relative : {"file", "empty", "link"}) {
    ec = kStale;
    EXPECT_TRUE(fs.remove_impl(tmp / relative, ec)) << relative;
    EXPECT_EQ(ec, kCleared) << relative;
    EXPECT_FALSE(tmp.present(relative)) << relative;
  }
  // Removing the link must take away the link alone, not the file it points to.
  EXPECT_TRUE(tmp.present("target"));
  EXPECT_FALSE(fs.remove_impl(tmp / "missing", ec));
  EXPECT_EQ(ec, errno_code(ENOENT));
}

TEST_F(PosixFilesystemTest, DirectoryReaderYieldsEachEntryOnce) {
  tmp.write("a", "x");
  tmp.make_folder("b");
  auto reader = fs.open_directory(tmp.root(), ec);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(ec, kCleared);

  // A multiset keeps duplicates, so an entry delivered twice would fail the comparison where a set
  // would hide it. The expected content also shows that "." and ".." are not delivered.
  std::multiset<std::string> names;
  std::string name;
  ec = kStale;
  while (reader->advance(ec, name)) names.insert(name);
  EXPECT_EQ(names, (std::multiset<std::string>{"a", "b"}));
  EXPECT_EQ(ec, kStale);  // the end is not an error
  EXPECT_TRUE(name.empty());
  EXPECT_TRUE(reader->finished());

  // Advancing again after the end is allowed: it returns false and empties the name, so a caller
  // cannot take old text for an entry.
  name = "stale";
  EXPECT_FALSE(reader->advance(ec, name));
  EXPECT_TRUE(name.empty());
}

// A failed open still returns a reader, so callers need no null check. The reason is given once,
// by open_directory; a later advance says only EINVAL.
TEST_F(PosixFilesystemTest, DirectoryReaderOfAnUnopenableFolderIsFinished) {
  tmp.write("file", "x");
  const std::pair<const char*, int> cases[] = {{"missing", ENOENT},
                                               {"file", ENOTDIR}};
  for (const auto& [relative, error] : cases) {
    auto reader = fs.open_directory(tmp / relative, ec);
    ASSERT_NE(reader, nullptr) << relative;
    EXPECT_EQ(ec, errno_code(error)) << relative;
    EXPECT_TRUE(reader->finished()) << relative;
    std::string name;
    ec = kStale;
    EXPECT_FALSE(reader->advance(ec, name)) << relative;
    EXPECT_EQ(ec, errno_code(EINVAL)) << relative;
  }
}

// --- Executable bit ---------------------------------------------------------

TEST_F(PosixFilesystemTest, SetExecutableChangesAllThreeExecuteBits) {
  // Switching on adds 0111 whatever the read bits are, so 0600 becomes 0711. Switching off takes
  // 0111 away, so 0755 becomes 0644, and 04755 keeps its set-user-ID bit as 04644.
  const struct {
    mode_t before;
    bool on;
    mode_t after;
  } cases[] = {
      {0600, true, 0711},
      {0755, false, 0644},
      {0640, false, 0640},
      {04755, false, 04644},  // other bits are kept
  };
  for (const auto& c : cases) {
    make_file("file", "x", c.before);
    ec = kStale;
    EXPECT_TRUE(fs.set_executable(tmp / "file", c.on, ec)) << c.before;
    EXPECT_EQ(ec, kCleared);
    EXPECT_EQ(tmp.mode_of("file"), c.after) << std::oct << c.before;
  }
}

// A link is refused even though its target is a regular file that could be changed.
TEST_F(PosixFilesystemTest, SetExecutableRefusesAnythingButARegularFile) {
  tmp.make_folder("dir");
  make_file("target", "x", 0644);
  tmp.make_link("link", "target");
  const std::pair<const char*, int> cases[] = {
      {"dir", EINVAL}, {"link", EINVAL}, {"missing", ENOENT}};
  for (const auto& [relative, error] : cases) {
    EXPECT_FALSE(fs.set_executable(tmp / relative, true, ec)) << relative;
    EXPECT_EQ(ec, errno_code(error)) << relative;
  }
  EXPECT_EQ(tmp.mode_of("target"), 0644u);  // the link was not followed
}

// --- Temporary folder -------------------------------------------------------

TEST(PosixTempDirectoryTest, FirstVariableThatIsSetEvenWhenEmpty) {
  const char* const names[] = {"TMPDIR", "TMP", "TEMP", "TEMPDIR"};
  // Each element is built in place from its initializer, without a temporary. A temporary would
  // run the destructor, which writes to the environment, right here. Being declared before the
  // loop, the objects put the variables back after the last case.
  scoped_env saved[] = {scoped_env(names[0]), scoped_env(names[1]),
                        scoped_env(names[2]), scoped_env(names[3])};
  struct env_case {
    // In the order of `names`, which is also the order of precedence: with TMP and TEMP both set,
    // TMP wins.
    const char* values[4];  // null: unset
    const char* expected;   // unixy text
  };
  const env_case cases[] = {
      {{nullptr, "/from/tmp", "/from/temp", nullptr}, "/from/tmp"},
      {{"/from/tmpdir", "/from/tmp", nullptr, nullptr}, "/from/tmpdir"},
      {{nullptr, nullptr, nullptr, "/from/tempdir"}, "/from/tempdir"},
      {{"", "/from/tmp", nullptr, nullptr}, "."},  // the empty path
      {{nullptr, nullptr, nullptr, nullptr}, "/tmp"},
  };
  const posix_filesystem fs;
  for (const env_case& c : cases) {
    // Every case sets or unsets all four variables, so nothing stays behind from the case before
    // or from the caller's environment.
    for (int i = 0; i < 4; ++i) {
      if (c.values[i]) {
        ::setenv(names[i], c.values[i], 1);
      } else {
        ::unsetenv(names[i]);
      }
    }
    std::error_code ec = kStale;
    EXPECT_EQ(fs.temp_directory_path(ec).toUnixyPath(), c.expected)
        << c.expected;
    EXPECT_EQ(ec, kCleared);
  }
}

// --- Open files -------------------------------------------------------------

TEST_F(PosixFilesystemTest, ReadFileStopsAtTheEnd) {
  tmp.write("four", "abcd");
  file_handle h = fs.open_file(tmp / "four", "rb", ec);
  ASSERT_NE(h.stream, nullptr);
  EXPECT_EQ(ec, kCleared);

  ec = kStale;
  std::string out = "previous content";
  // Ten bytes are asked for and four are there: the call succeeds with a short result that
  // replaces the old content of `out`. At the end it succeeds again with nothing, so an empty
  // result, not false, marks the end.
  EXPECT_TRUE(fs.read_file(h, out, 10, ec));
  EXPECT_EQ(out, "abcd");
  EXPECT_TRUE(fs.read_file(h, out, 10, ec));
  EXPECT_EQ(out, "");
  EXPECT_EQ(ec, kStale);

  // Moving the position must also undo the end-of-file state of the stream, or the next read would
  // return nothing. Offset 2 of "abcd" is "c".
  EXPECT_TRUE(fs.set_file_pointer(h, 2, ec));
  EXPECT_TRUE(fs.read_file(h, out, 1, ec));
  EXPECT_EQ(out, "c");
  EXPECT_EQ(ec, kStale);
  EXPECT_TRUE(fs.close_file(h, ec));
  EXPECT_EQ(h.stream, nullptr);
  EXPECT_EQ(ec, kCleared);
}

TEST_F(PosixFilesystemTest, FileSizeOfAHandleKeepsItsPosition) {
  tmp.write("file", "0123456789");
  file_handle h = fs.open_file(tmp / "file", "rb", ec);
  ASSERT_NE(h.stream, nullptr);
  ASSERT_TRUE(fs.set_file_pointer(h, 3, ec));
  ec = kStale;
  // The size must be found without moving the stream, or with the position put back: the read that
  // follows starts at offset 3 and gives "34".
  EXPECT_EQ(fs.file_size(h, ec), 10);
  EXPECT_EQ(ec, kStale);
  std::string out;
  EXPECT_TRUE(fs.read_file(h, out, 2, ec));
  EXPECT_EQ(out, "34");
  fs.close_file(h, ec);
}

TEST_F(PosixFilesystemTest, WriteFileWritesEveryByte) {
  const std::string data(100000, 'w');
  file_handle h = fs.open_file(tmp / "out", "wb", ec);
  ASSERT_NE(h.stream, nullptr);
  ec = kStale;
  // Writing no bytes is a success, not a short write.
  EXPECT_TRUE(fs.write_file(h, data.data(), 0, ec));
  EXPECT_TRUE(fs.write_file(h, data.data(), data.size(), ec));
  EXPECT_EQ(ec, kStale);
  EXPECT_TRUE(fs.close_file(h, ec));
  EXPECT_EQ(tmp.read("out"), data);
}

TEST_F(PosixFilesystemTest, WriteFileReportsTheWritesOwnError) {
  // A stale errno from before the call must neither make the write loop
  // nor be reported in place of the real cause.
  file_handle full = fs.open_file(unixy("/dev/full"), "wb", ec);
  ASSERT_NE(full.stream, nullptr);
  // One megabyte is far more than a stream usually buffers, so the device is reached, and refuses,
  // inside write_file. A few bytes would fail only at the flush, as in
  // CloseFileReportsAFailedFlush.
  const std::string data(1 << 20, 'f');
  errno = EINTR;
  EXPECT_FALSE(fs.write_file(full, data.data(), data.size(), ec));
  EXPECT_EQ(ec, errno_code(ENOSPC));
  // A separate code for the closes, so that their outcome does not replace the one under test.
  std::error_code ignored;
  fs.close_file(full, ignored);

  tmp.write("file", "x");
  file_handle read_only = fs.open_file(tmp / "file", "rb", ec);
  ASSERT_NE(read_only.stream, nullptr);
  errno = EINTR;
  EXPECT_FALSE(fs.write_file(read_only, "abc", 3, ec));
  EXPECT_EQ(ec, errno_code(EBADF));
  fs.close_file(read_only, ignored);

  // A sink that takes nothing and says nothing: the stale errno would make
  // the write retry forever; the write stops with EIO instead.
  cookie_io_functions_t silent = {};
  // Returning 0 tells the C library that nothing was written, and errno is not touched, so the
  // EINTR planted below is still there when the write comes back short.
  silent.write = [](void*, const char*, size_t) -> ssize_t { return 0; };
  file_handle sink{::fopencookie(nullptr, "w", silent)};
  ASSERT_NE(sink.stream, nullptr);
  // Without a buffer the three bytes go to the sink during the write instead of waiting for a
  // flush. setvbuf has to come before any other use of the stream.
  ASSERT_EQ(std::setvbuf(sink.stream, nullptr, _IONBF, 0), 0);
  errno = EINTR;
  EXPECT_FALSE(fs.write_file(sink, "abc", 3, ec));
  EXPECT_EQ(ec, errno_code(EIO));
  fs.close_file(sink, ignored);
}

// Linux lets a folder be opened for reading and refuses only the read itself, so the open has to
// succeed here. The system's own reason would be EISDIR, but the code expected from read_file is
// EIO.
TEST_F(PosixFilesystemTest, ReadFileOfAFolderIsAnIoError) {
  file_handle h = fs.open_file(tmp.root(), "rb", ec);
  ASSERT_NE(h.stream, nullptr);
  std::string out;
  EXPECT_FALSE(fs.read_file(h, out, 10, ec));
  EXPECT_EQ(ec, errno_code(EIO));
  fs.close_file(h, ec);
}

TEST_F(PosixFilesystemTest, CloseFileReportsAFailedFlush) {
  file_handle h = fs.open_file(unixy("/dev/full"), "wb", ec);
  ASSERT_NE(h.stream, nullptr);
  ASSERT_TRUE(fs.write_file(h, "abc", 3, ec));  // still buffered
  EXPECT_FALSE(fs.close_file(h, ec));
  EXPECT_EQ(ec, errno_code(ENOSPC));
  // The stream is gone even though the close failed: closing again is a
  // harmless no-op, not a second fclose of freed memory.
  EXPECT_EQ(h.stream, nullptr);
  EXPECT_TRUE(fs.close_file(h, ec));
}

TEST_F(PosixFilesystemTest, SyncsReachTheDiskOrSayWhyNot) {
  tmp.write("folder/file", "x");
  // Opened for reading in a blocking way, a fifo would wait for a writer.
  ASSERT_EQ(::mkfifo(text("folder/fifo").c_str(), 0600), 0);
  // The two syncs differ in what they accept: sync_folder takes only a folder, while
  // sync_filesystem takes any existing path, since it uses the path only to find the file system.
  const struct {
    const char* name;
    bool (posix_filesystem::*sync)(const path&, std::error_code&) const;
    const char* relative;
    int error;  // 0: synced
  } cases[] = {
      {"a folder", &posix_filesystem::sync_folder, "folder", 0},
      {"a file as a folder", &posix_filesystem::sync_folder, "folder/file", ENOTDIR},
      {"a missing folder", &posix_filesystem::sync_folder, "missing", ENOENT},
      {"the file system of a folder", &posix_filesystem::sync_filesystem, "folder", 0},
      {"the file system of a file", &posix_filesystem::sync_filesystem, "folder/file", 0},
      {"the file system of a fifo", &posix_filesystem::sync_filesystem, "folder/fifo", 0},
      {"a fifo as a folder", &posix_filesystem::sync_folder, "folder/fifo", ENOTDIR},
      {"the file system of nothing", &posix_filesystem::sync_filesystem, "missing", ENOENT},
  };
  for (const auto& c : cases) {
    ec = kStale;
    EXPECT_EQ((fs.*c.sync)(tmp / c.relative, ec), c.error == 0) << c.name;
    EXPECT_EQ(ec, c.error == 0 ? kCleared : errno_code(c.error)) << c.name;
  }
}

TEST_F(PosixFilesystemTest, SyncFileFlushesTheStreamAndReportsItsFailure) {
  file_handle h = fs.open_file(tmp / "file", "wb", ec);
  ASSERT_NE(h.stream, nullptr);
  ASSERT_TRUE(fs.write_file(h, "abc", 3, ec));
  ec = kStale;
  EXPECT_TRUE(fs.sync_file(h, ec));
  EXPECT_EQ(ec, kStale);
  // A second reader sees the bytes only once they have left the stream's buffer. Without the flush
  // the file would still be empty here.
  EXPECT_EQ(tmp.read("file"), "abc") << "on the disk while still open";
  fs.close_file(h, ec);

  h = fs.open_file(unixy("/dev/full"), "wb", ec);
  ASSERT_NE(h.stream, nullptr);
  ASSERT_TRUE(fs.write_file(h, "abc", 3, ec));  // still buffered
  EXPECT_FALSE(fs.sync_file(h, ec));
  EXPECT_EQ(ec, errno_code(ENOSPC));
  // The bytes that could not be flushed may make the close fail as well, so its code is kept away
  // from `ec`.
  std::error_code scratch;
  fs.close_file(h, scratch);

  file_handle none;
  EXPECT_FALSE(fs.sync_file(none, ec));
  EXPECT_EQ(ec, errno_code(EINVAL));
}

// A default handle has no stream. Closing it is a success that leaves the code alone, while the
// other calls answer EINVAL. The code is made stale in between, so each EINVAL must come from its
// own call.
TEST_F(PosixFilesystemTest, NullHandles) {
  file_handle h;
  std::string out;
  EXPECT_TRUE(fs.close_file(h, ec));
  EXPECT_EQ(ec, kStale);  // nothing to do, nothing said

  EXPECT_EQ(fs.file_size(h, ec), -1);
  EXPECT_EQ(ec, errno_code(EINVAL));
  ec = kStale;
  EXPECT_FALSE(fs.read_file(h, out, 1, ec));
  EXPECT_EQ(ec, errno_code(EINVAL));
  ec = kStale;
  EXPECT_FALSE(fs.write_file(h, "x", 1, ec));
  EXPECT_EQ(ec, errno_code(EINVAL));
  ec = kStale;
  EXPECT_FALSE(fs.set_file_pointer(h, 0, ec));
  EXPECT_EQ(ec, errno_code(EINVAL));
}

TEST_F(PosixFilesystemTest, OpenFileFailures) {
  EXPECT_EQ(fs.open_file(tmp / "missing", "rb", ec).stream, nullptr);
  EXPECT_EQ(ec, errno_code(ENOENT));
  // Opening for writing creates a file but never its parent folder.
  EXPECT_EQ(fs.open_file(tmp / "missing/new", "wb", ec).stream, nullptr);
  EXPECT_EQ(ec, errno_code(ENOENT));
}

TEST_F(PosixFilesystemTest, ExclusiveOpenNeverTouchesWhatIsThere) {
  tmp.write("file", "keep");
  tmp.make_link("dangling", "created_through_link");
  tmp.make_link("link_to_file", "file");
  // An exclusive open fails on whatever already holds the name, links included, and does not
  // follow them. That is why the dangling link gives EEXIST instead of creating its target.
  for (const char* relative : {"file", "dangling", "link_to_file"}) {
    ec = kStale;
    EXPECT_EQ(fs.open_file(tmp / relative, "wbx", ec).stream, nullptr)
        << relative;
    EXPECT_EQ(ec, errno_code(EEXIST)) << relative;
  }
  EXPECT_EQ(tmp.read("file"), "keep");
  EXPECT_FALSE(tmp.present("created_through_link"));

  file_handle h = fs.open_file(tmp / "new", "wbx", ec);
  ASSERT_NE(h.stream, nullptr);
  EXPECT_TRUE(fs.write_file(h, "fresh", 5, ec));
  EXPECT_TRUE(fs.close_file(h, ec));
  EXPECT_EQ(tmp.read("new"), "fresh");
}

// Without "n" an open of a FIFO would wait for a writer for ever; the guard
// makes that a failure.
TEST_F(PosixFilesystemTest, OpenThatNeverWaitsKeepsOnlyARegularFile) {
  tmp.write("file", "content");
  tmp.make_folder("dir");
  ASSERT_EQ(::mkfifo(text("fifo").c_str(), 0600), 0);
  tmp.make_link("link_to_fifo", "fifo");
  // /dev/zero never makes a reader wait, yet it is refused as well: what decides is that it is no
  // regular file.
  tmp.make_link("device", "/dev/zero");
  const struct {
    const char* relative;
    int error;
  } refused[] = {{"dir", EISDIR}, {"fifo", ENXIO}, {"link_to_fifo", ENXIO}, {"device", ENXIO}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.relative);
    ec = kStale;
    file_handle h;
    EXPECT_TRUE(brenik::test::ends_without_a_writer(
        tmp / "fifo", [&] { h = fs.open_file(tmp / c.relative, "rbn", ec); }));
    EXPECT_EQ(h.stream, nullptr);
    EXPECT_EQ(ec, errno_code(c.error));
    std::error_code closing;
    // Normally there is nothing to close, which close_file accepts. If an open did wrongly
    // succeed, this keeps the stream from leaking into the next case.
    fs.close_file(h, closing);
  }

  file_handle h = fs.open_file(tmp / "file", "rbn", ec);
  ASSERT_NE(h.stream, nullptr);
  std::string content;
  EXPECT_TRUE(fs.read_file(h, content, 100, ec));
  EXPECT_EQ(content, "content");
  EXPECT_TRUE(fs.close_file(h, ec));

  // A write has nothing to wait for that "n" could spare.
  EXPECT_EQ(fs.open_file(tmp / "new", "wbn", ec).stream, nullptr);
  EXPECT_EQ(ec, errno_code(EINVAL));
  // The refusal must come before anything is created, so no empty file is left behind.
  EXPECT_FALSE(tmp.present("new"));
}

// --- Resize -----------------------------------------------------------------

TEST_F(PosixFilesystemTest, ResizeLeavesExactlyThatManyZeroBytes) {
  // The old content is not kept: "hello world" resized to 5 gives five zero bytes, not "hello".
  // The same holds for emptying and growing, and a missing file is created.
  const std::pair<const char*, std::size_t> cases[] = {
      {"eleven", 5}, {"eleven", 0}, {"eleven", 70000}, {"new", 3}};
  for (const auto& [relative, size] : cases) {
    // Rewritten for each case, so that each starts from the same eleven bytes and not from the
    // zeros of the case before. "new" must not exist beforehand.
    if (std::string(relative) == "eleven") tmp.write(relative, "hello world");
    ec = kStale;
    EXPECT_TRUE(fs.resize(tmp / relative, size, ec)) << size;
    EXPECT_EQ(ec, kCleared);
    EXPECT_EQ(tmp.read(relative), std::string(size, '\0')) << size;
  }
}

TEST_F(PosixFilesystemTest, ResizeFailures) {
  EXPECT_FALSE(fs.resize(tmp / "missing/file", 4, ec));
  EXPECT_EQ(ec, errno_code(ENOENT));

  // A byte that cannot reach the disk when the file is closed.
  brenik::test::faulty_filesystem faulty;
  tmp.write("file", "x");
  // The planted failure can show only if resize goes through the close_file of the same object.
  // The count of open handles then proves that the handle was given up although the close failed.
  faulty.fail(brenik::test::fs_operation::close_file,
              brenik::test::faulty_filesystem::exactly(tmp / "file"), EIO);
  EXPECT_FALSE(faulty.resize(tmp / "file", 4, ec));
  EXPECT_EQ(ec, errno_code(EIO));
  EXPECT_EQ(faulty.open_handles(), 0u);

  // The planted close failure is dropped before the next one is set, so that ENOSPC is tested as
  // the failure of the write alone.
  faulty.clear();
  faulty.fail(brenik::test::fs_operation::write_file,
              brenik::test::faulty_filesystem::exactly(tmp / "file"), ENOSPC);
  EXPECT_FALSE(faulty.resize(tmp / "file", 4, ec));
  EXPECT_EQ(ec, errno_code(ENOSPC));
  EXPECT_EQ(faulty.open_handles(), 0u);
}

}  // namespace

namespace {

// The mode holds the special bits too: 04751 includes set-user-ID and 01777 the sticky bit. The
// folder is given to another owner, so that its status and that of the link pointing to it cannot
// be mixed up.
TEST(PosixFilesystemOwnership, StatusCarriesOwnerAndPermissionBits) {
  brenik::test::temp_dir tmp;
  tmp.write("file", "x");
  ASSERT_EQ(::chmod((tmp / "file").toUnixyPath().c_str(), 04751), 0);
  tmp.make_folder("shared", 01777);
  ASSERT_EQ(::chown((tmp / "shared").toUnixyPath().c_str(), 65534, 65534), 0);
  tmp.make_link("link", "shared");
  const posix_filesystem fs;
  struct probe {
    const char* name;
    bool follow;
    std::uint32_t owner;
    std::uint32_t mode;
  };
  const probe probes[] = {
      {"file", true, static_cast<std::uint32_t>(::geteuid()), 04751},
      {"shared", false, 65534, 01777},
      {"link", true, 65534, 01777},  // the target's
  };
  for (const probe& p : probes) {
    std::error_code ec = kStale;
    const file_status st =
        p.follow ? fs.status(tmp / p.name, ec) : fs.symlink_status(tmp / p.name, ec);
    EXPECT_EQ(ec, kCleared) << p.name;
    EXPECT_EQ(st.owner, std::optional<std::uint32_t>(p.owner)) << p.name;
    EXPECT_EQ(st.mode, std::optional<std::uint32_t>(p.mode)) << p.name;
  }
  std::error_code ec;
  const file_status link = fs.symlink_status(tmp / "link", ec);
  EXPECT_EQ(link.owner, std::optional<std::uint32_t>(::geteuid())) << "the link's own";
  const file_status missing = fs.symlink_status(tmp / "missing", ec);
  // Owner and mode are absent, not zero, for a missing path; an owner of 0 would read as root.
  EXPECT_FALSE(missing.owner.has_value());
  EXPECT_FALSE(missing.mode.has_value());
}

// `make` prepares what stands at "target" before the call. `checked` can name another folder, so
// that the link case can look at the folder behind the link.
struct private_folder_case {
  const char* name;
  std::function<void(const brenik::test::temp_dir&)> make;
  int error;            // 0 when the folder is made private
  const char* checked;  // the folder whose mode is looked at afterwards
  mode_t after;         // its permission bits then
};

class PosixMakePrivateFolder : public ::testing::TestWithParam<private_folder_case> {};

TEST_P(PosixMakePrivateFolder, LeavesOnlyAPrivateFolderOfOurs) {
  const private_folder_case& c = GetParam();
  brenik::test::temp_dir tmp;
  c.make(tmp);
  // With a mask such as 077 even a careless mkdir would give a private folder. With 0 the mode has
  // to come from make_private_folder itself. The mask belongs to the whole process, so it is put
  // back before any check.
  const mode_t previous = ::umask(0);  // the bits must not come from the mask
  std::error_code ec = kStale;
  const bool made = posix_filesystem().make_private_folder(tmp / "target", ec);
  ::umask(previous);
  EXPECT_EQ(made, c.error == 0);
  EXPECT_EQ(ec, c.error == 0 ? kCleared : errno_code(c.error));
  // A missing path counts as mode 0, which matches no expected value, so a folder that was never
  // made fails here.
  EXPECT_EQ(tmp.mode_of(c.checked).value_or(0) & 07777, c.after);
}

using brenik::test::temp_dir;

// A folder of ours that is too open is tightened from 0777 to 0700. In the refused cases the mode
// must be unchanged, which shows that the check came before the chmod. The last argument builds
// the test names, so each case name must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, PosixMakePrivateFolder,
    ::testing::Values(
        private_folder_case{"Missing", [](const temp_dir&) {}, 0, "target", 0700},
        private_folder_case{"OursOpen", [](const temp_dir& t) { t.make_folder("target", 0777); },
                            0, "target", 0700},
        private_folder_case{"LinkToAFolder",
                            [](const temp_dir& t) {
                              t.make_folder("elsewhere", 0755);
                              t.make_link("target", "elsewhere");
                            },
                            // Linux reports a link opened as a folder, not
                            // followed, as no folder.
                            ENOTDIR, "elsewhere", 0755},
        private_folder_case{"AFile",
                            [](const temp_dir& t) {
                              t.write("target", "x");
                              ASSERT_EQ(::chmod((t / "target").toUnixyPath().c_str(), 0640), 0);
                            },
                            ENOTDIR, "target", 0640},
        private_folder_case{"AnotherUsersFolder",
                            [](const temp_dir& t) {
                              t.make_folder("target", 0755);
                              // The tests run as root, which could change this folder's mode all
                              // the same. EPERM must therefore come from comparing the owner, not
                              // from the system refusing.
                              ASSERT_EQ(::chown((t / "target").toUnixyPath().c_str(), 65534, 0),
                                        0);
                            },
                            EPERM, "target", 0755}),
    [](const ::testing::TestParamInfo<private_folder_case>& info) { return info.param.name; });

}  // namespace
