// The SHA-1 of installed files, reused while a file's modification time is
// unchanged: in memory for one folder inspection, or kept in a cache file
// across runs.

#ifndef BRENIK_FERROW_SHA1CACHER_H_
#define BRENIK_FERROW_SHA1CACHER_H_

#include <mutex>
#include <optional>
#include <string>

#include "ferrow/Sha1CacheFile.h"
#include "filesystem/base_filesystem.h"
#include "filesystem/path.h"

namespace ferrow {

// Answers "what is the SHA-1 of this file" for folder inspection. A stored
// hash is trusted as long as the file's modification time (microseconds,
// of the entry itself: a symbolic link is not followed) equals the stored
// time exactly; a file whose content changed under an unchanged time keeps
// its old hash. Entries are only added or replaced, never dropped.
//
// The cache file holds one line per entry (Sha1CacheFile.h):
//   <relative path, abstract form> " /#// " <40 hex digits> " " <time>
// with the time in decimal microseconds since the Unix epoch. A line that
// does not parse empties the whole cache (with an error line in the log and
// an error report); what this run hashes is written back.
//
// getHash and cachedHash may be called from many threads at once;
// construction, saving and destruction run while no such call is active.
class Sha1Cacher {
 public:
  // A cache that lives only in memory and starts empty. It touches the disk
  // only to read the times and contents of the files it hashes.
  explicit Sha1Cacher(const brenik::filesystem::base_filesystem& fs);
  // A cache loaded from `cacheFile` and written back there when destroyed.
  // A missing, unreadable or non-regular cache file gives an empty cache.
  Sha1Cacher(const brenik::filesystem::base_filesystem& fs,
             const brenik::filesystem::path& cacheFile);
  // Saves (see saveNow).
  ~Sha1Cacher();

  Sha1Cacher(const Sha1Cacher&) = delete;
  Sha1Cacher& operator=(const Sha1Cacher&) = delete;

  // The persistent cache writes its entries to a temporary file beside the
  // cache file ("_tmp" appended to its name) and renames it over the cache
  // file, so the old file is replaced only by a complete new one. Failures
  // are silent and leave the old file in place. The in-memory cache does
  // nothing.
  void saveNow();

  // The SHA-1 (40 lower-case hex digits) of the file at `file`, the path the
  // directory walk produced; `relative` is the same file's path relative to
  // the inspected folder, the cache key. The file is hashed unless the entry
  // for `relative` holds exactly its current modification time. Never fails:
  // a time that cannot be read counts as the epoch, and a file that cannot
  // be read hashes as empty input. No lock is held while a file is read, so
  // different files are hashed in parallel.
  std::string getHash(const brenik::filesystem::path& file,
                      const brenik::filesystem::path& relative);

  // The hash the cache file held for `relative` when that entry holds
  // exactly `modified`, the file's current modification time as the caller
  // learnt it; empty otherwise, and always for the in-memory cache. Hashes
  // getHash learnt since the last save are not consulted. Reads nothing from the
  // disk and takes no lock: a caller that already knows the time saves
  // getHash's query and, on a hit, the trip to a hashing thread.
  std::optional<std::string> cachedHash(
      const brenik::filesystem::path& relative,
      brenik::filesystem::file_time modified);

 private:
  void load();

  bool persistent_;
  const brenik::filesystem::base_filesystem& fs_;
  brenik::filesystem::path cacheFile_;
  // What the cache file held, with what the saves merged in; changed only
  // while no lookup runs (see the class comment), so it is read without the
  // lock.
  Sha1CacheEntries loaded_;
  std::mutex mutex_;
  // What getHash learnt in this run; it wins over loaded_ for the same key.
  Sha1CacheEntries learnt_;
};

}  // namespace ferrow

#endif  // BRENIK_FERROW_SHA1CACHER_H_
