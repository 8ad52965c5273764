#include "ferrow/Sha1Cacher.h"

#include <cstdint>
#include <optional>
#include <system_error>
#include <utility>

#include "ferrow/SHA1.h"
#include "filesystem/whole_file.h"
#include "logging/Internal.h"
#include "utils/SentryLogger.h"

namespace ferrow {
namespace {

using brenik::filesystem::base_filesystem;
using brenik::filesystem::file_handle;
using brenik::filesystem::file_time;
using brenik::filesystem::path;

// The source name the cache's log lines and reports carry.
constexpr char kSourceFile[] = "common/src/ferrow/Sha1Cacher";

// The whole content of a regular file; empty when it is missing, not a
// regular file or cannot be read.
std::optional<std::string> readWholeFile(const base_filesystem& fs,
                                         const path& file) {
  using brenik::filesystem::read_failure;
  std::error_code ec;
  std::string content;
  const read_failure failure = brenik::filesystem::read_whole_file(fs, file, content, ec);
  if (failure != read_failure::none && failure != read_failure::close) return std::nullopt;
  return content;
}

// Writes `text` to `temporary` and renames it over `file`; false at the
// first step that fails. A temporary file that was opened is closed in any
// case, and removed when it could not be renamed into place.
bool replaceFile(const base_filesystem& fs, const path& file,
                 const path& temporary, const std::string& text) {
  std::error_code ec;
  file_handle handle = fs.open_file(temporary, "w", ec);
  if (ec) return false;
  const bool written = fs.write_file(handle, text.data(), text.size(), ec);
  std::error_code closeError;
  const bool closed = fs.close_file(handle, closeError);
  if (written && closed && fs.rename(temporary, file, ec)) return true;
  fs.remove(temporary, ec);
  return false;
}

}  // namespace

Sha1Cacher::Sha1Cacher(const base_filesystem& fs)
    : persistent_(false), fs_(fs) {}

Sha1Cacher::Sha1Cacher(const base_filesystem& fs, const path& cacheFile)
    : persistent_(true), fs_(fs), cacheFile_(cacheFile) {
  load();
}

Sha1Cacher::~Sha1Cacher() { saveNow(); }

void Sha1Cacher::load() {
  const std::optional<std::string> content = readWholeFile(fs_, cacheFile_);
  if (!content) return;
  std::string badLine;
  if (parseSha1Cache(*content, loaded_, badLine)) return;
  BRENIK_BREADCRUMB_AT(kSourceFile, Error, Error, File)
      << "Error reading cached SHA-1: " << badLine;
  sentry::logMessage(sentry::details::Severity::Error, kSourceFile, __LINE__)
      << "Failed to read sha1 line";
}

void Sha1Cacher::saveNow() {
  if (!persistent_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  const path temporary =
      path::fromAbstractPath(cacheFile_.toAbstractPath() + "_tmp");
  // A failed save is not worth a report: the next run hashes again.
  for (auto& [key, entry] : learnt_) loaded_[key] = std::move(entry);
  learnt_.clear();
  replaceFile(fs_, cacheFile_, temporary, formatSha1Cache(loaded_));
}

std::optional<std::string> Sha1Cacher::cachedHash(const path& relative,
                                                  file_time modified) {
  auto found = loaded_.find(relative);
  if (found == loaded_.end() || found->second.second != modified) {
    return std::nullopt;
  }
  return found->second.first;
}

std::string Sha1Cacher::getHash(const path& file, const path& relative) {
  std::optional<Sha1CacheEntries::mapped_type> cached;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = learnt_.find(relative);
    if (found != learnt_.end()) cached = found->second;
  }
  if (!cached) {
    auto found = loaded_.find(relative);
    if (found != loaded_.end()) cached = found->second;
  }

  std::error_code ec;
  file_time modified = fs_.last_write_time(file, ec);
  if (ec) modified = file_time();
  if (cached && cached->second == modified) return cached->first;

  std::string hash = SHA1::from_file(file.toUnixyPath());
  std::lock_guard<std::mutex> lock(mutex_);
  learnt_[relative] = {hash, modified};
  return hash;
}

}  // namespace ferrow
