// Folder inspection: the release factories that describe an installed
// folder (declared with the other factories in ReleaseModel.h).

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "ferrow/ReleaseModel.h"
#include "ferrow/Sha1Cacher.h"
#include "filesystem/directory_entry.h"
#include "filesystem/file_status.h"
#include "filesystem/recursive_directory_iterator.h"
#include "threadpool/Worker.h"

namespace ferrow {
namespace {

using brenik::filesystem::base_filesystem;
using brenik::filesystem::directory_entry;
using brenik::filesystem::file_status;
using brenik::filesystem::file_type;
using brenik::filesystem::path;
using brenik::filesystem::perms;
using brenik::filesystem::recursive_directory_iterator;

using hash_result = std::pair<path, file_entry>;

// A regular file met by the walk and not yet hashed.
struct pending_file {
  path relative;
  path full;
  perms permissions = perms::unknown;
  std::uint64_t size = 0;
  std::size_t order = 0;  // its place among the files the walk handed over
};

// What one pool task learnt. A file whose hashing throws is left out and
// the rest of the batch is still hashed, as separate tasks would have been;
// the exception is kept to leave the inspection once every result is in.
struct hashed_batch {
  std::vector<hash_result> files;
  std::exception_ptr failure;
  std::size_t failedOrder = 0;  // the order of the file that threw first
};

using hash_worker = threadpool::Worker<hashed_batch>;

constexpr char HASH_POOL_NAME[] = "sha1_worker";
constexpr int HASH_THREADS = 8;

// Small files travel to the pool in batches: one task per file costs more
// than hashing a few KiB. A batch holds files of one size class (the bit
// width of the size), so that small files are still hashed before larger
// ones, and is queued once it is full. Files of BATCH_BYTES or more go alone.
constexpr std::size_t BATCH_FILES = 64;
constexpr std::uint64_t BATCH_BYTES = std::uint64_t{1} << 20;
constexpr int SIZE_CLASSES = 21;  // bit widths 0 to 20: every size below BATCH_BYTES

hashed_batch hashFiles(Sha1Cacher& cacher, std::vector<pending_file>& files) {
  hashed_batch done;
  done.files.reserve(files.size());
  for (pending_file& file : files) {
    try {
      file_entry entry;
      entry.sha1 = cacher.getHash(file.full, file.relative);
      entry.executable = file.permissions == perms::owner_exec;
      entry.size = file.size;
      done.files.emplace_back(std::move(file.relative), std::move(entry));
    } catch (...) {
      if (!done.failure) {
        done.failure = std::current_exception();
        done.failedOrder = file.order;
      }
    }
  }
  return done;
}

// Gathers the walk's files into pool tasks (see BATCH_FILES).
class hash_batcher {
 public:
  hash_batcher(hash_worker& worker, Sha1Cacher& cacher) : worker_(worker), cacher_(cacher) {}

  void add(pending_file file) {
    if (file.size >= BATCH_BYTES) {
      const std::uint64_t size = file.size;
      std::vector<pending_file> alone;
      alone.push_back(std::move(file));
      submit(std::move(alone), size);
      return;
    }
    const int sizeClass = bitWidth(file.size);
    batch& pending = pending_[sizeClass];
    pending.bytes += file.size;
    if (file.size > pending.largest) pending.largest = file.size;
    pending.files.push_back(std::move(file));
    if (pending.files.size() >= BATCH_FILES || pending.bytes >= BATCH_BYTES) flush(pending);
  }

  // Queues every batch not yet full, smallest class first.
  void flushAll() {
    for (batch& pending : pending_) flush(pending);
  }

 private:
  struct batch {
    std::vector<pending_file> files;
    std::uint64_t bytes = 0;
    std::uint64_t largest = 0;
  };

  static int bitWidth(std::uint64_t size) {
    int width = 0;
    for (; size != 0; size >>= 1) ++width;
    return width;
  }

  void flush(batch& pending) {
    if (pending.files.empty()) return;
    submit(std::move(pending.files), pending.largest);
    pending = batch();
  }

  // The priority is the largest size in the batch, so small files are
  // hashed first: most of a folder's entries are done early while a few
  // large files run on.
  void submit(std::vector<pending_file> files, std::uint64_t largest) {
    Sha1Cacher& cacher = cacher_;
    worker_.addWork([&cacher, files = std::move(files)]() mutable { return hashFiles(cacher, files); },
                    static_cast<long long>(largest));
  }

  hash_worker& worker_;
  Sha1Cacher& cacher_;
  batch pending_[SIZE_CLASSES];
};

// Classifies one entry of the inspected folder into the release. Regular
// files whose cached hash still holds are recorded at once; the others are
// handed to the pool and not waited for.
class entry_visitor {
 public:
  entry_visitor(base_filesystem& fs, std::error_code& ec, release& result, hash_batcher& batcher,
                Sha1Cacher& cacher)
      : fs_(fs), ec_(ec), result_(result), batcher_(batcher), cacher_(cacher) {}

  // The entry at `full`, known as `relative` in the release; `walked` is
  // what the walk learnt of it, null for the inspected folder itself. False
  // when the walk has to stop; a line on standard error tells why, except
  // for a link that cannot be read, which the caller reports from the error
  // code.
  bool operator()(path relative, const path& full, const directory_entry* walked) {
    file_status status;
    if (walked != nullptr && (walked->status_queried || needsNoStatus(walked->status.type))) {
      status = walked->status;
    } else {
      status = fs_.symlink_status(full, ec_);
    }
    if (status.type == file_type::not_found) {
      ec_ = std::make_error_code(std::errc::no_such_file_or_directory);
    }
    if (ec_) {
      std::cerr << "symlink_status failed with path " << full << " error: " << ec_.message()
                << std::endl;
      return false;
    }
    switch (status.type) {
      case file_type::directory:
        result_.directories.insert(std::move(relative));
        return true;
      case file_type::symlink:
        return addLink(std::move(relative), full);
      case file_type::regular:
        return addFile(std::move(relative), full, status);
      default:
        std::cerr << full << " is something we can't handle yet" << std::endl;
        return false;
    }
  }

 private:
  // A folder or a link is recorded by its kind alone; a file needs its
  // permissions and time, and any other kind is confirmed by a query before
  // the walk stops on it.
  static bool needsNoStatus(file_type listed) {
    return listed == file_type::directory || listed == file_type::symlink;
  }

  bool addLink(path relative, const path& full) {
    path target = fs_.read_symlink(full, ec_);
    if (ec_) return false;
    result_.links[std::move(relative)] = std::move(target);
    return true;
  }

  bool addFile(path relative, const path& full, const file_status& status) {
    const std::int64_t size = fs_.file_size(full, ec_);
    if (ec_) {
      std::cerr << "file_size failed with path " << full << " error: " << ec_.message()
                << std::endl;
      return false;
    }
    const auto bytes = static_cast<std::uint64_t>(size);
    if (status.modified) {
      // Nothing changed since the cache learnt this file: the walk's own
      // status query already told the time the hashing task would read.
      std::optional<std::string> cached = cacher_.cachedHash(relative, *status.modified);
      if (cached) {
        file_entry& entry = result_.files[std::move(relative)];
        entry.sha1 = std::move(*cached);
        entry.executable = status.permissions == perms::owner_exec;
        entry.size = bytes;
        return true;
      }
    }
    batcher_.add(pending_file{std::move(relative), full, status.permissions, bytes, handedOver_++});
    return true;
  }

  base_filesystem& fs_;
  std::error_code& ec_;
  release& result_;
  hash_batcher& batcher_;
  Sha1Cacher& cacher_;
  std::size_t handedOver_ = 0;
};

// Visits every entry below `folder` until one fails; false when the walk
// did not reach its end.
bool walkBelow(base_filesystem& fs, const path& folder, std::error_code& ec,
               entry_visitor& visit) {
  const std::size_t depth = folder.components.size();
  for (recursive_directory_iterator it(fs, folder, ec), end; it != end; ++it) {
    if (ec) {
      std::cerr << "Error while iterating:" << ec.message() << std::endl;
      return false;
    }
    // The walk's path is the folder joined with the relative one, which is
    // what follows the folder's components (without a root once any are
    // dropped, as erase_first_n gives).
    const path& full = it->entry_path;
    path relative(full.components.begin() + static_cast<std::ptrdiff_t>(depth),
                  full.components.end(), depth == 0 ? full.root : std::string());
    if (!visit(std::move(relative), full, &*it)) return false;
  }
  return true;
}

// Records every batch's results; the exception of the file the walk met
// first among those whose hashing threw leaves afterwards.
void collectHashes(hash_worker& worker, release& result) {
  std::exception_ptr failure;
  std::size_t failedOrder = 0;
  for (hashed_batch& batch : worker.consumeResults()) {
    for (hash_result& hashed : batch.files) {
      result.files[std::move(hashed.first)] = std::move(hashed.second);
    }
    if (batch.failure && (!failure || batch.failedOrder < failedOrder)) {
      failure = batch.failure;
      failedOrder = batch.failedOrder;
    }
  }
  if (failure) std::rethrow_exception(failure);
}

release fromInspectedFolderInternal(base_filesystem& fs, const path& folder, Sha1Cacher& cacher,
                                    std::error_code& ec) {
  release result;
  hash_worker worker(HASH_POOL_NAME, HASH_THREADS);
  hash_batcher batcher(worker, cacher);
  ec.clear();
  entry_visitor visit(fs, ec, result, batcher, cacher);
  try {
    if (!visit(path(), folder, nullptr) || !walkBelow(fs, folder, ec, visit)) result.valid = false;
  } catch (...) {
    // The files met so far are still hashed into the cache before the
    // exception leaves, as when each had its own task.
    batcher.flushAll();
    throw;
  }
  batcher.flushAll();
  if (ec) {
    std::cerr << "Failed to iterate over the " << folder << " directory: " << ec.message()
              << std::endl;
    result.valid = false;
  }
  // Every file submitted is collected, also after a failure, so that the
  // release holds all that was learnt; a hashing task's exception leaves
  // here, after the worker has finished its other tasks.
  collectHashes(worker, result);
  return result;
}

}  // namespace

release release::fromInspectedFolder(base_filesystem& fs, const path& folder,
                                     std::error_code& ec) {
  Sha1Cacher cacher(fs);
  return fromInspectedFolderInternal(fs, folder, cacher, ec);
}

release release::fromInspectedFolderWithPersistentCache(base_filesystem& fs, const path& folder,
                                                        const path& cacheFile,
                                                        std::error_code& ec) {
  Sha1Cacher cacher(fs, cacheFile);
  return fromInspectedFolderInternal(fs, folder, cacher, ec);
}

}  // namespace ferrow
