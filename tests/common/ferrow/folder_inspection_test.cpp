// Inspecting real folders: what the release holds, what goes to standard
// error, and how the walk ends on problems.

#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <fcntl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "common/ferrow/release_lines.h"
#include "ferrow/ReleaseModel.h"
#include "ferrow/SHA1.h"
#include "ferrow/UpdateSolution.h"
#include "filesystem/base_directory.h"
#include "filesystem/path.h"
#include "support/filesystem/faulty_filesystem.h"
#include "support/filesystem/temp_dir.h"

namespace ferrow {
namespace {

using brenik::filesystem::base_directory;
using brenik::filesystem::file_type;
using brenik::filesystem::path;
using brenik::test::errno_code;
using brenik::test::faulty_filesystem;
using brenik::test::fs_operation;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Hands out a folder's entries sorted by name, so that a test knows which
// entries the walk meets before a failing one, each with the kind the real
// listing told.
class sorted_directory : public base_directory {
 public:
  // `tellTypes` false makes it a listing that leaves every kind unknown.
  sorted_directory(std::unique_ptr<base_directory> inner, bool tellTypes) {
    // Drains the inner listing at once, since sorting needs the whole of it. The kind is asked
    // right after each advance because it belongs to the entry just handed out. An error that
    // stops the loop stays in error_ and does not discard the entries read before it.
    std::string name;
    while (inner->advance(error_, name)) {
      entries_.emplace_back(name, tellTypes ? inner->entry_type() : file_type::unknown);
    }
    // Pairs compare by name first; names within a folder are unique, so the kind never decides the
    // order.
    std::sort(entries_.begin(), entries_.end());
  }

  // Hands out the sorted entries first and only then the stored error, so a listing that broke
  // halfway still shows what it had. After an error finished_ stays false, which lets the caller
  // tell a broken listing from a complete one. On success and at a plain end ec is left untouched.
  bool advance(std::error_code& ec, std::string& name) override {
    if (next_ < entries_.size()) {
      name = entries_[next_++].first;
      return true;
    }
    name.clear();
    if (error_) {
      ec = error_;
      return false;
    }
    finished_ = true;
    return false;
  }

  bool finished() const override { return finished_; }

  file_type entry_type() const override {
    // next_ already points past the entry handed out last, hence the minus one; before the first
    // advance there is no such entry and the kind is unknown.
    return next_ == 0 ? file_type::unknown : entries_[next_ - 1].second;
  }

 private:
  std::vector<std::pair<std::string, file_type>> entries_;
  std::size_t next_ = 0;
  std::error_code error_;
  bool finished_ = false;
};

// The real disk with the faults of faulty_filesystem, sorted folder
// listings, files that vanish once their size was read, files whose hashing
// throws, a count of the status and size queries per name, and a record of
// the threads that read modification times (the hashing threads).
class scripted_filesystem : public faulty_filesystem {
 public:
  // Both sets match the last component of a path, so a name counts in whichever folder it appears.
  // They are read without the mutex, also on the hashing threads, so fill them before an
  // inspection starts and leave them alone while it runs.
  std::set<std::string> vanishing;  // names removed right after file_size
  std::set<std::string> throwing;   // names whose last_write_time throws
  bool listingTellsTypes = true;    // false: a file system without d_type

  std::unique_ptr<base_directory> open_directory(const path& p,
                                                 std::error_code& ec) const override {
    std::unique_ptr<base_directory> inner = faulty_filesystem::open_directory(p, ec);
    // A failed open, injected or real, goes back as null with ec as the base set it; there is
    // nothing to sort.
    if (!inner) return inner;
    return std::make_unique<sorted_directory>(std::move(inner), listingTellsTypes);
  }

  brenik::filesystem::file_status symlink_status(const path& p,
                                                 std::error_code& ec) const override {
    // Counted before the call, so a query that fails is counted too.
    countQuery("symlink_status", p);
    return faulty_filesystem::symlink_status(p, ec);
  }

  std::int64_t file_size(const path& p, std::error_code& ec) const override {
    countQuery("file_size", p);
    const std::int64_t size = faulty_filesystem::file_size(p, ec);
    // The order matters: the size is taken while the file exists, then the file goes, so the walk
    // holds a valid size for something the hashing can no longer open. The path must have at least
    // one component for back().
    if (vanishing.count(p.components.back()) != 0) ::unlink(p.toUnixyPath().c_str());
    return size;
  }
  using faulty_filesystem::file_size;

  // "<query> <name>" -> calls.
  std::map<std::string, int> queries() const {
    // Returns a copy made under the lock, so the caller can go through it without holding the
    // mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    return queries_;
  }

  brenik::filesystem::file_time last_write_time(const path& p,
                                                std::error_code& ec) const override {
    {
      // The lock covers the bookkeeping alone. It is released before the throw and before the real
      // query, so the hashing threads do not wait for each other's disk access.
      std::lock_guard<std::mutex> lock(mutex_);
      // Linux thread names take at most 15 bytes and a closing zero, and pthread_getname_np
      // refuses a smaller buffer.
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      hashing_threads_.insert(name);
      // The ids are kept beside the names because several threads can carry the same name; only
      // the ids can count them.
      hashing_thread_ids_.insert(pthread_self());
    }
    if (throwing.count(p.components.back()) != 0) throw std::runtime_error("hashing failed");
    return faulty_filesystem::last_write_time(p, ec);
  }

  std::set<std::string> hashing_threads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hashing_threads_;
  }
  std::size_t hashing_thread_count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hashing_thread_ids_.size();
  }
  bool hashed_on(pthread_t thread) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hashing_thread_ids_.count(thread) != 0;
  }

 private:
  // Mutable like the records below it: the filesystem methods are const, yet they have to note
  // each call, possibly from several threads at once.
  mutable std::mutex mutex_;
  mutable std::set<std::string> hashing_threads_;
  mutable std::set<pthread_t> hashing_thread_ids_;
  mutable std::map<std::string, int> queries_;

  void countQuery(const char* query, const path& p) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The key holds the last component without its folder, for example "file_size x" for tree/a/x,
    // so entries of the same name in different folders would share one count.
    ++queries_[std::string(query) + " " + (p.components.empty() ? "" : p.components.back())];
  }
};

std::vector<std::string> describe(const release& r) { return testing::releaseLines(r); }

// Builds the line expected for a file: "hello" in an executable a/x gives "file a/x", the SHA-1 of
// "hello", "x" and the size 5, separated by blanks.
std::string fileLine(const std::string& name, const std::string& content, bool executable) {
  return "file " + name + " " + SHA1::from_string(content) + (executable ? " x " : " - ") +
         std::to_string(content.size());
}

std::string message(int error) { return std::generic_category().message(error); }

class FolderInspectionTest : public brenik::test::temp_dir_test {
 protected:
  void writeFile(const std::string& relative, const std::string& content, mode_t mode = 0644) {
    tmp.write(relative, content);
    // The mode is set after the content is written, since a mode such as 0000 could forbid the
    // writing, and by chmod, because the umask would trim a mode given at creation.
    ASSERT_EQ(::chmod((tmp / relative).toUnixyPath().c_str(), mode), 0);
  }
  void makeFifo(const std::string& relative) {
    ASSERT_EQ(::mkfifo((tmp / relative).toUnixyPath().c_str(), 0644), 0);
  }

  // Inspects `folder` and keeps what went to standard error.
  release inspect(const path& folder) {
    ::testing::internal::CaptureStderr();
    // An exception here would skip the end of the capture, so the tests that expect one call the
    // release functions directly.
    release r = release::fromInspectedFolder(fs, folder, ec);
    diagnostics = ::testing::internal::GetCapturedStderr();
    return r;
  }

  scripted_filesystem fs;
  // Starts with a leftover value, so that an inspection that never touches ec cannot pass for one
  // that cleared it.
  std::error_code ec = brenik::test::kStale;
  std::string diagnostics;
};

TEST_F(FolderInspectionTest, RecordsFoldersFilesAndLinksWithoutFollowingLinks) {
  tmp.make_folder("a");
  writeFile("a/x", "hello", 0755);
  writeFile("a/y", "world!", 0644);
  // The link points to a folder with files in it: a walk that followed it would also list x and y
  // below l.
  tmp.make_link("l", "a");
  const release r = inspect(tmp.root());
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(ec, brenik::test::kCleared);
  EXPECT_EQ(ec.category(), std::system_category());
  EXPECT_EQ(diagnostics, "");
  EXPECT_THAT(describe(r), ElementsAre("dir .", "dir a", fileLine("a/x", "hello", true),
                                       fileLine("a/y", "world!", false), "link l -> a"));
  EXPECT_THAT(r.sources, IsEmpty());
  EXPECT_EQ(describe(inspect(tmp.root())), describe(r));
}

// What the walk learnt of an entry is not asked again: with the kinds from
// the listing a folder or a link costs no status query at all, and without
// them the walk's own query is the only one.
TEST_F(FolderInspectionTest, AsksOneStatusPerEntryAtMostAndNoneTheListingAnswers) {
  struct listing_case {
    bool tellsTypes;
    int queriesOfFolderAndLink;
  };
  const listing_case cases[] = {{true, 0}, {false, 1}};
  tmp.make_folder("tree");
  tmp.make_folder("tree/a");
  writeFile("tree/a/x", "hello", 0755);
  writeFile("tree/y", "world!", 0644);
  tmp.make_link("tree/l", "a");
  for (const listing_case& c : cases) {
    SCOPED_TRACE(c.tellsTypes ? "listing tells kinds" : "listing tells no kinds");
    // A new object for each case, so that the counts start from zero.
    scripted_filesystem disk;
    disk.listingTellsTypes = c.tellsTypes;
    const release r = release::fromInspectedFolder(disk, tmp / "tree", ec);
    EXPECT_TRUE(r.valid);
    EXPECT_THAT(describe(r), ElementsAre("dir .", "dir a", fileLine("a/x", "hello", true),
                                         fileLine("y", "world!", false), "link l -> a"));
    // The top folder comes from no listing, so its kind has to be asked. The two files are asked
    // even when the listing tells their kind, as a kind does not tell the execute bit.
    std::map<std::string, int> expected = {
        {"symlink_status tree", 1}, {"symlink_status x", 1}, {"symlink_status y", 1},
        {"file_size x", 1},         {"file_size y", 1}};
    // The maps are compared whole and a name never asked has no key, so zero queries must be a
    // missing entry and not an entry of 0.
    if (c.queriesOfFolderAndLink != 0) {
      expected["symlink_status a"] = c.queriesOfFolderAndLink;
      expected["symlink_status l"] = c.queriesOfFolderAndLink;
    }
    EXPECT_EQ(disk.queries(), expected);
  }
}

TEST_F(FolderInspectionTest, HashesOnThePoolNotOnTheCallingThread) {
  // Sizes run from 0 to 39000 bytes, so the empty file is hashed on the pool as well.
  for (int i = 0; i < 40; ++i) writeFile("f" + std::to_string(i), std::string(i * 1000, 'z'));
  const release r = inspect(tmp.root());
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(r.files.size(), 40u);
  EXPECT_FALSE(fs.hashed_on(pthread_self()));
  EXPECT_GE(fs.hashing_thread_count(), 1u);
  // The upper bound holds the pool to eight workers at most; how many of them get work depends on
  // scheduling, so the lower bound is just one.
  EXPECT_LE(fs.hashing_thread_count(), 8u);
  for (const std::string& name : fs.hashing_threads()) {
    // "threadpool_sha1_worker_<n>", cut to the kernel's 15 bytes.
    EXPECT_EQ(name, "threadpool_sha1") << name;
  }
}

TEST_F(FolderInspectionTest, ExecutableIsTheOwnerExecuteBitAlone) {
  // The false cases include execute bits that must not count: the group's in 0654, the others' in
  // 0645 and both in 0611.
  const std::vector<std::pair<mode_t, bool>> modes = {
      {0755, true}, {0700, true}, {0100, true}, {0644, false},
      {0654, false}, {0645, false}, {0611, false}, {0000, false}};
  std::vector<std::string> expected = {"dir ."};
  for (const auto& [mode, executable] : modes) {
    // The name carries the mode in decimal, so 0755 becomes "m493"; as the content is the name
    // too, each file has its own digest.
    const std::string name = "m" + std::to_string(mode);
    writeFile(name, name, mode);
    expected.push_back(fileLine(name, name, executable));
  }
  // The table is not in name order, while the lines of a release are compared in sorted order.
  std::sort(expected.begin(), expected.end());
  const release r = inspect(tmp.root());
  EXPECT_TRUE(r.valid);
  EXPECT_THAT(describe(r), ElementsAreArray(expected));
}

TEST_F(FolderInspectionTest, EmptyFolderHoldsOnlyItself) {
  const release r = inspect(tmp.root());
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(diagnostics, "");
  EXPECT_THAT(describe(r), ElementsAre("dir ."));
}

TEST_F(FolderInspectionTest, MissingFolderWritesBothLines) {
  const path missing = tmp / "missing";
  const release r = inspect(missing);
  EXPECT_FALSE(r.valid);
  EXPECT_EQ(ec, errno_code(ENOENT));
  // Two lines for one failure: the status query reports itself first, then the walk reports that
  // it ended.
  EXPECT_EQ(diagnostics, "symlink_status failed with path " + missing.toUnixyPath() +
                             " error: " + message(ENOENT) + "\nFailed to iterate over the " +
                             missing.toUnixyPath() + " directory: " + message(ENOENT) + "\n");
  // Not even "dir ." is there: the folder is recorded only once its status is known.
  EXPECT_THAT(describe(r), IsEmpty());
}

// The fifo's name holds a blank, so its path is written in quotes.
TEST_F(FolderInspectionTest, FifoEndsTheWalkAndKeepsWhatWasHashed) {
  // The first letters fix the order of the sorted listing: a_file is met before the fifo, c_file
  // and d_dir would come after it and must be absent from the result.
  writeFile("a_file", "first");
  makeFifo("b fifo");
  writeFile("c_file", "after");
  tmp.make_folder("d_dir");
  const release r = inspect(tmp.root());
  EXPECT_FALSE(r.valid);
  // No system call failed, so ec is cleared although the release is not valid; a caller has to
  // check valid as well.
  EXPECT_EQ(ec, brenik::test::kCleared);
  EXPECT_EQ(diagnostics, "'" + (tmp / "b fifo").toUnixyPath() + "' is something we can't handle yet\n");
  EXPECT_THAT(describe(r), ElementsAre("dir .", fileLine("a_file", "first", false)));
}

// A file that vanishes between the walk and its hashing reads like one
// that cannot be opened: the digest of empty input, the size from the walk.
TEST_F(FolderInspectionTest, UnreadableFileHashesAsEmptyInput) {
  writeFile("gone", "abc");
  writeFile("kept", "kept");
  // The file is removed inside file_size, after the walk has read 3 bytes as its size, which is
  // why the line below pairs the digest of nothing with a 3.
  fs.vanishing.insert("gone");
  const release r = inspect(tmp.root());
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(diagnostics, "");
  EXPECT_FALSE(tmp.present("gone"));
  EXPECT_THAT(describe(r), ElementsAre("dir .", "file gone " + hash_of_empty_string + " - 3",
                                       fileLine("kept", "kept", false)));
}

struct fault_case {
  const char* name;
  fs_operation op;
  int error;
  const char* subject;  // what is made at b_subject: file, link or folder
  const char* ownLine;  // the visit's line before the final one, with <p>
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const fault_case& c, std::ostream* os) { *os << c.name; }

class FolderInspectionFaults : public FolderInspectionTest,
                               public ::testing::WithParamInterface<fault_case> {};

TEST_P(FolderInspectionFaults, EndTheWalkWithTheirLines) {
  const fault_case& c = GetParam();
  writeFile("a_file", "first");
  // A std::string, so that the comparisons below compare text and not pointers.
  const std::string subject = c.subject;
  if (subject == "file") writeFile("b_subject", "x");
  if (subject == "link") tmp.make_link("b_subject", "a_file");
  if (subject == "folder") tmp.make_folder("b_subject");
  writeFile("c_file", "after");
  const path at = tmp / "b_subject";
  // The fault hits this one path; a_file and c_file behave normally, so whatever is missing from
  // the result is missing because the walk ended.
  fs.fail(c.op, faulty_filesystem::exactly(at), c.error);

  const release r = inspect(tmp.root());

  std::string own = c.ownLine;
  const std::string::size_type marker = own.find("<p>");
  // Replaces the three characters of the marker by the real path, known only at run time. The link
  // case has an empty line of its own and no marker, so it is left as it is.
  if (marker != std::string::npos) own.replace(marker, 3, at.toUnixyPath());
  EXPECT_FALSE(r.valid);
  EXPECT_EQ(ec, errno_code(c.error));
  EXPECT_EQ(diagnostics, own + "Failed to iterate over the " + tmp.root().toUnixyPath() +
                             " directory: " + message(c.error) + "\n");
  std::vector<std::string> expected = {"dir .", fileLine("a_file", "first", false)};
  // A folder is recorded before its listing is opened, so it stays in the result when the opening
  // fails. A file or a link is recorded only after its queries succeeded.
  if (subject == "folder") expected.push_back("dir b_subject");
  std::sort(expected.begin(), expected.end());
  EXPECT_THAT(describe(r), ElementsAreArray(expected));
}

// One row for each query the walk can fail on, with two errors for the status. Only the link row
// expects no line of its own, just the final one.
const fault_case kFaults[] = {
    {"status fails", fs_operation::symlink_status, EIO, "file",
     "symlink_status failed with path <p> error: Input/output error\n"},
    {"status finds nothing", fs_operation::symlink_status, ENOENT, "file",
     "symlink_status failed with path <p> error: No such file or directory\n"},
    {"size fails", fs_operation::file_size, EIO, "file",
     "file_size failed with path <p> error: Input/output error\n"},
    {"link text fails", fs_operation::read_symlink, EIO, "link", ""},
    {"folder cannot be read", fs_operation::open_directory, EACCES, "folder",
     "Error while iterating:Permission denied\n"},
};

INSTANTIATE_TEST_SUITE_P(Faults, FolderInspectionFaults, ::testing::ValuesIn(kFaults));

TEST_F(FolderInspectionTest, FolderThatIsALinkIsRecordedAsTheLinkOfItself) {
  tmp.make_folder("real");
  writeFile("real/f", "inside");
  tmp.make_link("alias", "real");
  const release r = inspect(tmp / "alias");
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(diagnostics, "");
  // The top entry is a link and replaces the usual "dir .", yet the folder behind it is walked: f
  // is listed relative to the alias.
  EXPECT_THAT(describe(r), ElementsAre(fileLine("f", "inside", false), "link . -> real"));
}

TEST_F(FolderInspectionTest, HashingExceptionLeavesTheInspectionAndTheCacheIsStillSaved) {
  // The inspected tree is a folder of its own, so that the cache file written beside it is not
  // part of what is inspected.
  tmp.make_folder("tree");
  writeFile("tree/boom", "boom");
  writeFile("tree/ok", "ok");
  fs.throwing.insert("boom");
  const path cache = tmp / "cache";
  // The exception starts on a hashing thread and has to reach the caller, but only after the cache
  // was written, as the next check shows.
  EXPECT_THROW(release::fromInspectedFolderWithPersistentCache(fs, tmp / "tree", cache, ec),
               std::runtime_error);
  EXPECT_THAT(tmp.read("cache"), StartsWith("ok /#// " + SHA1::from_string("ok") + " "));
}

// Many small files share a pool task: one that throws must not cost the
// others their hashes.
TEST_F(FolderInspectionTest, HashingExceptionSparesTheOtherFilesOfItsTask) {
  tmp.make_folder("tree");
  std::vector<std::string> expected;
  for (int i = 0; i < 150; ++i) {
    // Counting from 1000 keeps each number at four digits, so text order equals number order and
    // expected is built already sorted.
    const std::string name = "n" + std::to_string(1000 + i);
    writeFile("tree/" + name, name);
    // Hits i = 0, 70 and 140: three files throw, and the other 147 must all be in the cache.
    if (i % 70 == 0) {
      fs.throwing.insert(name);
    } else {
      expected.push_back(name + " /#// " + SHA1::from_string(name));
    }
  }
  const path cache = tmp / "cache";
  EXPECT_THROW(release::fromInspectedFolderWithPersistentCache(fs, tmp / "tree", cache, ec),
               std::runtime_error);
  std::vector<std::string> cached;
  std::istringstream lines(tmp.read("cache"));
  for (std::string line; std::getline(lines, line);) {
    // Drops the last field of a cache line, which differs from run to run, and keeps the name, the
    // separator and the digest.
    cached.push_back(line.substr(0, line.rfind(' ')));
  }
  // The order of the lines in the cache file is not part of what is tested.
  std::sort(cached.begin(), cached.end());
  EXPECT_THAT(cached, ElementsAreArray(expected));
}

TEST_F(FolderInspectionTest, PersistentCacheAnswersWhileTheTimeHolds) {
  tmp.make_folder("tree");
  writeFile("tree/f", "old content");
  const path tree = tmp / "tree";
  const path cache = tmp / "cache";
  release first = release::fromInspectedFolderWithPersistentCache(fs, tree, cache, ec);
  ASSERT_TRUE(first.valid);
  ASSERT_TRUE(tmp.present("cache"));

  // New content under the old modification time.
  struct stat before;
  ASSERT_EQ(::stat((tree / "f").toUnixyPath().c_str(), &before), 0);
  // Both texts have 11 characters, so the size in the described line stays the same and only the
  // digest could give the change away.
  writeFile("tree/f", "new content");
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  // Must come after the write, which sets a new modification time. The times are put back to the
  // nanosecond, so the cached entry still matches.
  ASSERT_EQ(::utimensat(AT_FDCWD, (tree / "f").toUnixyPath().c_str(), times, 0), 0);

  const release cached = release::fromInspectedFolderWithPersistentCache(fs, tree, cache, ec);
  EXPECT_TRUE(cached.valid);
  // The cached digest of the old content is the expected answer here: the time decides, the
  // content is not read again.
  EXPECT_EQ(describe(cached), describe(first));
  // Without the cache the same tree gives the new digest, which proves that the file did change
  // and that the previous answer came from the cache.
  EXPECT_THAT(describe(release::fromInspectedFolder(fs, tree, ec)),
              ElementsAre("dir .", fileLine("f", "new content", false)));
}

}  // namespace
}  // namespace ferrow
