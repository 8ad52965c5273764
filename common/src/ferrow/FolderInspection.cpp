// Folder inspection: the release factories that describe an installed
// folder (declared with the other factories in ReleaseModel.h).

#include <cstdint>
#include <iostream>
#include <string>
#include <system_error>
#include <utility>

#include "ferrow/ReleaseModel.h"
#include "ferrow/Sha1Cacher.h"
#include "filesystem/file_status.h"
#include "filesystem/recursive_directory_iterator.h"
#include "threadpool/Worker.h"

namespace ferrow {
namespace {

using brenik::filesystem::base_filesystem;
using brenik::filesystem::file_status;
using brenik::filesystem::file_type;
using brenik::filesystem::path;
using brenik::filesystem::perms;
using brenik::filesystem::recursive_directory_iterator;

using hash_result = std::pair<path, file_entry>;
using hash_worker = threadpool::Worker<hash_result>;

constexpr char HASH_POOL_NAME[] = "sha1_worker";
constexpr int HASH_THREADS = 8;

// Classifies one entry of the inspected folder into the release. Regular
// files are handed to the pool and not waited for.
class entry_visitor {
 public:
  entry_visitor(base_filesystem& fs, std::error_code& ec, release& result, hash_worker& worker,
                Sha1Cacher& cacher)
      : fs_(fs), ec_(ec), result_(result), worker_(worker), cacher_(cacher) {}

  // False when the walk has to stop; a line on standard error tells why,
  // except for a link that cannot be read, which the caller reports from
  // the error code.
  bool operator()(const path& relative, const path& full) {
    const file_status status = fs_.symlink_status(full, ec_);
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
        result_.directories.insert(relative);
        return true;
      case file_type::symlink:
        return addLink(relative, full);
      case file_type::regular:
        return submitFile(relative, full, status.permissions);
      default:
        std::cerr << full << " is something we can't handle yet" << std::endl;
        return false;
    }
  }

 private:
  bool addLink(const path& relative, const path& full) {
    path target = fs_.read_symlink(full, ec_);
    if (ec_) return false;
    result_.links[relative] = std::move(target);
    return true;
  }

  bool submitFile(const path& relative, const path& full, perms permissions) {
    const std::int64_t size = fs_.file_size(full, ec_);
    if (ec_) {
      std::cerr << "file_size failed with path " << full << " error: " << ec_.message()
                << std::endl;
      return false;
    }
    const auto bytes = static_cast<std::uint64_t>(size);
    Sha1Cacher& cacher = cacher_;
    // The priority is the size, so small files are hashed first: most of a
    // folder's entries are done early while a few large files run on.
    worker_.addWork(
        [&cacher, bytes, permissions, full, relative]() mutable {
          file_entry entry;
          entry.sha1 = cacher.getHash(full, relative);
          entry.executable = permissions == perms::owner_exec;
          entry.size = bytes;
          return hash_result(std::move(relative), std::move(entry));
        },
        static_cast<long long>(size));
    return true;
  }

  base_filesystem& fs_;
  std::error_code& ec_;
  release& result_;
  hash_worker& worker_;
  Sha1Cacher& cacher_;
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
    path relative = it->entry_path;
    relative.erase_first_n(depth);
    const path full = folder / relative;
    if (!visit(relative, full)) return false;
  }
  return true;
}

release fromInspectedFolderInternal(base_filesystem& fs, const path& folder, Sha1Cacher& cacher,
                                    std::error_code& ec) {
  release result;
  hash_worker worker(HASH_POOL_NAME, HASH_THREADS);
  ec.clear();
  entry_visitor visit(fs, ec, result, worker, cacher);
  if (!visit(path(), folder) || !walkBelow(fs, folder, ec, visit)) result.valid = false;
  if (ec) {
    std::cerr << "Failed to iterate over the " << folder << " directory: " << ec.message()
              << std::endl;
    result.valid = false;
  }
  // Every file submitted is collected, also after a failure, so that the
  // release holds all that was learnt; a hashing task's exception leaves
  // here, after the worker has finished its other tasks.
  for (hash_result& hashed : worker.consumeResults()) {
    result.files[std::move(hashed.first)] = std::move(hashed.second);
  }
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
