/*
 * Checks a SHA-1 cache that maps a relative path and a modification time to a hash and can keep
 * its entries in a text file. Constructing Sha1Cacher with a cache file loads it, getHash answers
 * from an entry or hashes the file, and saveNow or the destructor writes the entries back. Many
 * tests therefore put the cache in an inner block and read cache.txt only after that block ends. A
 * well-formed hash that matches no test content shows whether an answer came from the cache or
 * from the file. Fault injection, captured logs and a Sentry test client cover the error paths.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/utils/report_service.h"
#include "ferrow/SHA1.h"
#include "ferrow/Sha1Cacher.h"
#include "filesystem/path.h"
#include "filesystem/posix_filesystem.h"
#include "support/filesystem/faulty_filesystem.h"
#include "support/filesystem/temp_dir.h"
#include "support/logging/captured_log.h"
#include "utils/SentryClientTesting.h"

namespace ferrow {
namespace {

using brenik::filesystem::path;
using brenik::filesystem::posix_filesystem;
using brenik::test::faulty_filesystem;
using brenik::test::fs_operation;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

const char kEmptyDigest[] = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
// A well-formed hash that no test file has.
const char kStaleHash[] = "0123456789abcdef0123456789abcdef01234567";

// Sets the modification time of the entry itself (links not followed).
void setMtime(const path& file, std::int64_t micros) {
  // Rounds towards minus infinity, since the nanosecond part of a timespec may not be negative.
  // For -5 this gives second -1, and the rest is (-5 + 1000000) * 1000 = 999995000 ns.
  const std::int64_t seconds = micros >= 0 ? micros / 1000000
                                           : -((-micros + 999999) / 1000000);
  // The first entry is the access time, which stays as it is; the second is the modification time.
  const timespec times[2] = {
      {0, UTIME_OMIT},
      {static_cast<time_t>(seconds),
       static_cast<long>((micros - seconds * 1000000) * 1000)}};
  if (utimensat(AT_FDCWD, file.toUnixyPath().c_str(), times,
                AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::runtime_error("utimensat failed");
  }
}

class Sha1CacherTest : public brenik::test::temp_dir_test {
 protected:
  // Writes a file with a known modification time.
  path file(const std::string& relative, const std::string& content,
            std::int64_t micros) {
    tmp.write(relative, content);
    // Has to follow the write, which would otherwise set the time to the present.
    setMtime(tmp / relative, micros);
    return tmp / relative;
  }
  // Passes the full path for reading and the relative one as the key, so cache lines do not depend
  // on where the temporary folder lies.
  std::string hashOf(Sha1Cacher& cache, const std::string& relative) {
    return cache.getHash(tmp / relative, path::fromUnixyPath(relative));
  }
  bool exists(const std::string& relative) {
    return std::filesystem::exists((tmp / relative).toUnixyPath());
  }

  posix_filesystem fs;
  const path cacheFile = tmp / "cache.txt";
};

TEST_F(Sha1CacherTest, SavesOneLinePerEntryInPathOrder) {
  // Hashed in the opposite order to the expected lines, so the file can't simply follow the order
  // of the calls.
  file("dir/b.bin", "bee", 1600000000123456);
  file("a.txt", "ay", 1);
  {
    // The inner block ends the cache's life, and its destructor writes the file that is read
    // below.
    Sha1Cacher cache(fs, cacheFile);
    EXPECT_EQ(hashOf(cache, "dir/b.bin"), sha1("bee"));
    EXPECT_EQ(hashOf(cache, "a.txt"), sha1("ay"));
  }
  // Fewer components first.
  EXPECT_EQ(tmp.read("cache.txt"),
            "a.txt /#// " + sha1("ay") + " 1\n" + "dir/b.bin /#// " +
                sha1("bee") + " 1600000000123456\n");
  // The save goes through this temporary name, which must be gone once it has succeeded.
  EXPECT_FALSE(exists("cache.txt_tmp"));
}

TEST_F(Sha1CacherTest, EmptyCacheWritesAnEmptyFile) {
  { Sha1Cacher cache(fs, cacheFile); }
  EXPECT_EQ(tmp.read("cache.txt"), "");
}

TEST_F(Sha1CacherTest, StoredHashHoldsWhileTheTimeIsUnchanged) {
  Sha1Cacher cache(fs);
  file("f", "first", 1000);
  // Creates the entry for time 1000 that the following steps are measured against.
  EXPECT_EQ(hashOf(cache, "f"), sha1("first"));

  // New content under the same time is not read.
  file("f", "second", 1000);
  EXPECT_EQ(hashOf(cache, "f"), sha1("first"));

  // One microsecond later is a change.
  setMtime(tmp / "f", 1001);
  // The stored time is compared for equality, not for being newer: 1001 and then 999 both cause a
  // new read.
  EXPECT_EQ(hashOf(cache, "f"), sha1("second"));
  // And so is an earlier time.
  file("f", "third", 999);
  EXPECT_EQ(hashOf(cache, "f"), sha1("third"));
}

TEST_F(Sha1CacherTest, KeyIsTheRelativePathAndTheFullPathIsRead) {
  Sha1Cacher cache(fs);
  file("one/f", "one", 7);
  file("two/f", "two", 7);
  const path key = path::fromUnixyPath("f");
  EXPECT_EQ(cache.getHash(tmp / "one/f", key), sha1("one"));
  // Same key and time: the entry answers, whichever file is meant.
  EXPECT_EQ(cache.getHash(tmp / "two/f", key), sha1("one"));
  EXPECT_EQ(cache.getHash(tmp / "two/f", path::fromUnixyPath("two/f")),
            sha1("two"));
}

TEST_F(Sha1CacherTest, InMemoryCacheWritesNothing) {
  file("f", "content", 5);
  {
    // Without a cache file path there is nowhere to save, so neither saveNow nor the destructor
    // may create a file. The folder listing below would show one under whatever name.
    Sha1Cacher cache(fs);
    EXPECT_EQ(hashOf(cache, "f"), sha1("content"));
    cache.saveNow();
  }
  std::vector<std::string> names;
  for (const auto& entry :
       std::filesystem::directory_iterator(tmp.root().toUnixyPath())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_THAT(names, ElementsAre("f"));
}

TEST_F(Sha1CacherTest, LoadsEntriesAndTheLaterLineForAPathWins) {
  file("a", "a content", 10);
  file("b/c", "c content", -5);
  file("d", "d content", 20);
  // The last line has no line end.
  tmp.write("cache.txt", std::string("a /#// 1111111111111111111111111111111111111111 10\n") +
                             "b/c /#// " + kStaleHash + " -5\n" +
                             "a /#// " + kStaleHash + " 10\n" +
                             "d /#//   " + kStaleHash + "  20");
  {
    Sha1Cacher cache(fs, cacheFile);
    // The real contents hash to something else, so getting the stored hash proves that the entry
    // was loaded and its time matched. For "a" it also shows that the second line replaced the
    // first one.
    EXPECT_EQ(hashOf(cache, "a"), kStaleHash);
    EXPECT_EQ(hashOf(cache, "b/c"), kStaleHash);
    EXPECT_EQ(hashOf(cache, "d"), kStaleHash);
  }
  // A negative time survives the round trip.
  EXPECT_EQ(tmp.read("cache.txt"), std::string("a /#// ") + kStaleHash +
                                       " 10\nd /#// " + kStaleHash +
                                       " 20\nb/c /#// " + kStaleHash +
                                       " -5\n");
}

// The caller's time decides alone: no file behind the keys exists.
TEST_F(Sha1CacherTest, CachedHashAnswersFromTheCacheFileForTheExactTime) {
  tmp.write("cache.txt", std::string("a /#// ") + kStaleHash + " 10\n");
  Sha1Cacher cache(fs, cacheFile);
  // Turns a count of microseconds into the file_time that cachedHash expects.
  const auto at = [](std::int64_t micros) {
    return brenik::filesystem::file_time(std::chrono::microseconds(micros));
  };
  EXPECT_EQ(cache.cachedHash(path::fromUnixyPath("a"), at(10)), kStaleHash);
  // A lookup with another time, earlier or later, or with an unknown key gives nullopt; cachedHash
  // does not fall back to hashing.
  EXPECT_EQ(cache.cachedHash(path::fromUnixyPath("a"), at(11)), std::nullopt);
  EXPECT_EQ(cache.cachedHash(path::fromUnixyPath("a"), at(9)), std::nullopt);
  EXPECT_EQ(cache.cachedHash(path::fromUnixyPath("b"), at(10)), std::nullopt);

  // What a save merged in answers too, with the time getHash read.
  file("c", "c content", 30);
  EXPECT_EQ(hashOf(cache, "c"), sha1("c content"));
  // Merges the entry that getHash has just made into those cachedHash looks at. The entry loaded
  // for "a" has to survive the merge.
  cache.saveNow();
  EXPECT_EQ(cache.cachedHash(path::fromUnixyPath("c"), at(30)), sha1("c content"));
  EXPECT_EQ(cache.cachedHash(path::fromUnixyPath("a"), at(10)), kStaleHash);
}

// One bad line discards the whole load, including good lines on either side of it. Each case puts
// its bad line between two valid ones, whose files really exist with matching times, so a
// surviving entry would show up as the stale hash.
TEST_F(Sha1CacherTest, MalformedLineEmptiesTheCache) {
  const std::string good = std::string("early /#// ") + kStaleHash + " 3";
  const std::string late = std::string("late /#// ") + kStaleHash + " 3";
  struct Case {
    const char* name;
    std::string badLine;
  };
  // Blanks are accepted before the time but not after it. The overflow case is one above the
  // largest 64-bit signed value, 9223372036854775807.
  const std::vector<Case> cases = {
      {"blank_after_time", std::string("x /#// ") + kStaleHash + " 3 "},
      {"carriage_return", std::string("x /#// ") + kStaleHash + " 3\r"},
      {"time_overflows", std::string("x /#// ") + kStaleHash +
                             " 9223372036854775808"},
      {"time_missing", std::string("x /#// ") + kStaleHash},
      {"time_not_a_number", std::string("x /#// ") + kStaleHash + " 3a"},
      {"hash_missing", "x /#// "},
      {"no_separator", std::string("x /#/ ") + kStaleHash + " 3"},
      {"empty_line", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file("early", "early content", 3);
    file("late", "late content", 3);
    tmp.write("cache.txt", good + "\n" + c.badLine + "\n" + late + "\n");
    // Has to exist before the cache, because the bad line is reported while the constructor loads
    // the file.
    logging::testing::CapturedLog log;
    {
      Sha1Cacher cache(fs, cacheFile);
      // Neither the entry before the bad line nor the one after it is left.
      EXPECT_EQ(hashOf(cache, "early"), sha1("early content"));
      EXPECT_EQ(hashOf(cache, "late"), sha1("late content"));
    }
    const auto lines = log.lines();
    // A single report per load is expected, and the size must hold before lines[0] is used.
    ASSERT_THAT(lines, SizeIs(1));
    const auto parts = logging::testing::parseLine(lines[0]);
    ASSERT_TRUE(parts) << lines[0];
    EXPECT_EQ(parts->severity, "Error");
    EXPECT_EQ(parts->file, "Sha1Cacher");
    EXPECT_EQ(parts->message, "Error reading cached SHA-1: " + c.badLine);
    // The damaged file is replaced with what this run hashed.
    EXPECT_EQ(tmp.read("cache.txt"),
              "early /#// " + sha1("early content") + " 3\nlate /#// " +
                  sha1("late content") + " 3\n");
  }
}

TEST_F(Sha1CacherTest, LargestTimesAreRead) {
  file("max", "m", 0);
  file("min", "n", 0);
  tmp.write("cache.txt",
            std::string("max /#// ") + kStaleHash + " 9223372036854775807\n" +
                "min /#// " + kStaleHash + " -9223372036854775808\n");
  {
    // Nothing is looked up here, so both entries must pass from load to save unchanged, at the two
    // ends of the signed 64-bit range.
    Sha1Cacher cache(fs, cacheFile);
  }
  EXPECT_EQ(tmp.read("cache.txt"),
            std::string("max /#// ") + kStaleHash + " 9223372036854775807\n" +
                "min /#// " + kStaleHash + " -9223372036854775808\n");
}

TEST_F(Sha1CacherTest, MalformedLineIsReportedAsBreadCrumbAndEvent) {
  const std::string project = sentry::testing::newProject();
  auto client = sentry::testing::makeClient(project);
  // Installed before the cache is built, since the report is sent during loading. Being declared
  // after the client, it is destroyed first and so never outlives it.
  sentry::testing::InstalledClient installed(client.get());
  tmp.write("cache.txt", "broken line\n");
  { Sha1Cacher cache(fs, cacheFile); }

  // The client's own queue records breadcrumbs of its work meanwhile.
  std::vector<sentry::details::SentryBreadCrumb> crumbs;
  for (auto& crumb : sentry::testing::SentryClientPeer::breadCrumbs(*client)) {
    // Leaves out the queue's own entries, whose number is not fixed, so that exactly one crumb can
    // be expected.
    if (crumb.message.find("NetQueue:") == std::string::npos) {
      crumbs.push_back(crumb);
    }
  }
  ASSERT_THAT(crumbs, SizeIs(1));
  EXPECT_EQ(crumbs[0].level, "error");
  EXPECT_EQ(crumbs[0].category, "file");
  EXPECT_EQ(crumbs[0].type, "default");
  EXPECT_NE(crumbs[0].message.find("Error reading cached SHA-1: broken line"),
            std::string::npos)
      << crumbs[0].message;
  const auto events = sentry::testing::postedEvents(*client, project);
  ASSERT_THAT(events, SizeIs(1));
  EXPECT_NE(events[0]["message"].asString().find("Failed to read sha1 line"),
            std::string::npos)
      << events[0]["message"].asString();
}

TEST_F(Sha1CacherTest, VanishedFileReadsAsTimeZero) {
  tmp.write("cache.txt", std::string("gone /#// ") + kStaleHash +
                             " 5\nzero /#// " + kStaleHash + " 0\n");
  {
    Sha1Cacher cache(fs, cacheFile);
    // Neither file is created in this test. A missing file counts as time 0 and empty content, so
    // the entry with time 5 no longer matches, and the digest of no bytes is stored with time 0.
    EXPECT_EQ(hashOf(cache, "gone"), kEmptyDigest);
    // An entry that holds time 0 answers for a missing file.
    EXPECT_EQ(hashOf(cache, "zero"), kStaleHash);
  }
  EXPECT_EQ(tmp.read("cache.txt"), "gone /#// " + std::string(kEmptyDigest) +
                                       " 0\nzero /#// " + kStaleHash + " 0\n");
}

TEST_F(Sha1CacherTest, FileWithoutEntryIsHashedEvenAtTheEpoch) {
  // Time 0 is also what a missing file reads as. Having no entry must stay distinct from having an
  // entry with time 0, or this file would get an answer without being hashed.
  file("epoch", "old content", 0);
  Sha1Cacher cache(fs);
  EXPECT_EQ(hashOf(cache, "epoch"), sha1("old content"));
}

TEST_F(Sha1CacherTest, SymbolicLinkKeepsItsOwnTime) {
  file("target", "target content", 50);
  std::filesystem::create_symlink((tmp / "target").toUnixyPath(),
                                  (tmp / "link").toUnixyPath());
  // Link and target get different times, 60 and 50. The entry for 60 can only match if the time is
  // taken from the link itself; following it would give 50 and a fresh hash.
  setMtime(tmp / "link", 60);
  tmp.write("cache.txt", std::string("link /#// ") + kStaleHash + " 60\n");
  Sha1Cacher cache(fs, cacheFile);
  EXPECT_EQ(hashOf(cache, "link"), kStaleHash);
}

TEST_F(Sha1CacherTest, UnreadableCacheFileStartsEmpty) {
  file("f", "content", 9);
  const std::string line = std::string("f /#// ") + kStaleHash + " 9\n";
  struct Case {
    const char* name;
    fs_operation op;
  };
  for (const Case& c : {Case{"size", fs_operation::file_size},
                        Case{"open", fs_operation::open_file},
                        Case{"read", fs_operation::read_file}}) {
    SCOPED_TRACE(c.name);
    // Rewritten for every case, because the destructor of the previous cache may have replaced the
    // file.
    tmp.write("cache.txt", line);
    faulty_filesystem faulty;
    // Limited to the cache file and set before the constructor, so that loading meets the error.
    faulty.fail(c.op, faulty_filesystem::exactly(cacheFile), EIO);
    logging::testing::CapturedLog log;
    Sha1Cacher cache(faulty, cacheFile);
    EXPECT_EQ(hashOf(cache, "f"), sha1("content"));
    // Checked while the cache is still alive: the handle has to be released by the failed load
    // itself, not by the destructor. Unlike a malformed line, an unreadable file is not logged.
    EXPECT_EQ(faulty.open_handles(), 0u);
    EXPECT_THAT(log.lines(), IsEmpty());
  }
}

TEST_F(Sha1CacherTest, FolderInPlaceOfTheCacheFileStartsEmpty) {
  file("f", "content", 9);
  // Writing below "cache.txt" makes that name a folder, which cannot be loaded as a file.
  tmp.write("cache.txt/inside", std::string("f /#// ") + kStaleHash + " 9\n");
  Sha1Cacher cache(fs, cacheFile);
  EXPECT_EQ(hashOf(cache, "f"), sha1("content"));
}

TEST_F(Sha1CacherTest, FailedSaveKeepsTheOldFile) {
  const std::string old = std::string("f /#// ") + kStaleHash + " 1\n";
  for (fs_operation op : {fs_operation::open_file, fs_operation::write_file,
                          fs_operation::close_file, fs_operation::rename}) {
    SCOPED_TRACE(static_cast<int>(op));
    tmp.write("cache.txt", old);
    // Time 2 differs from the stored 1, so the file is hashed again and a successful save would
    // change cache.txt.
    file("f", "content", 2);
    faulty_filesystem faulty;
    {
      Sha1Cacher cache(faulty, cacheFile);
      EXPECT_EQ(hashOf(cache, "f"), sha1("content"));
      // Set only after loading and hashing, so that it is the save in the destructor that fails.
      // The name filter limits the fault to the temporary file, and each round breaks another step
      // of the save.
      faulty.fail(op, faulty_filesystem::name_starts_with("cache.txt_tmp"),
                  ENOSPC);
    }
    // Guards against an empty pass: without a recorded failure, the checks below would not show
    // how a broken save behaves.
    EXPECT_GE(faulty.failures(), 1u);
    EXPECT_EQ(faulty.open_handles(), 0u);
    // The old file is only replaced by the final rename, so an error in any of these steps leaves
    // it whole, and the temporary file is removed.
    EXPECT_EQ(tmp.read("cache.txt"), old);
    EXPECT_FALSE(exists("cache.txt_tmp"));
  }
}

TEST_F(Sha1CacherTest, ParallelCallsHashEachFile) {
  constexpr int kFiles = 64;
  for (int i = 0; i < kFiles; ++i) {
    // Every file has its own length and time, so a hash handed to the wrong file would be noticed.
    file("f" + std::to_string(i), std::string(1000 + i, 'x'), i);
  }
  // Sized before the threads start. Each worker then writes only its own elements, which needs no
  // lock.
  std::vector<std::string> hashes(kFiles);
  {
    Sha1Cacher cache(fs, cacheFile);
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w) {
      workers.emplace_back([&, w] {
        // Worker 3 takes files 3, 11, 19 and so on up to 59; together the workers cover each index
        // once.
        for (int i = w; i < kFiles; i += 8) {
          hashes[i] = hashOf(cache, "f" + std::to_string(i));
        }
      });
    }
    // The workers use the cache by reference, so all must finish before the block ends and
    // destroys it.
    for (auto& worker : workers) worker.join();
  }
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(hashes[i], sha1(std::string(1000 + i, 'x'))) << i;
  }
  Sha1Cacher reloaded(fs, cacheFile);
  file("f3", "changed, same time", 3);
  // The changed content keeps time 3, so the old hash can only come from the file that the first
  // cache saved.
  EXPECT_EQ(hashOf(reloaded, "f3"), sha1(std::string(1003, 'x')));
}

}  // namespace
}  // namespace ferrow
