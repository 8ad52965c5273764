#include "tasks/FerrowUpdate.h"

#include <cstdint>
#include <cstdio>
#include <future>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "ferrow/ReleaseModel.h"
#include "ferrow/UpdateSolution.h"
#include "filesystem/posix_filesystem.h"
#include "logging/Internal.h"
#include "net/BlockingFetch.h"
#include "net/NetRequest.h"
#include "tasks/FerrowDownloadHandlers.h"
#include "tasks/PrivateFolder.h"
#include "tasks/UpdateApplier.h"
#include "utils/SentryLogger.h"

using brenik::filesystem::base_filesystem;
using brenik::filesystem::path;
using brenik::net::NetQueue;
using brenik::net::NetRequest;
using brenik::net::RequestStatus;
using ferrow_update::TransferProgress;

namespace {

using Progress = std::function<void(double)>;
using Status = std::function<void(const std::string&)>;

void fillEmptyCallbacks(Progress& progress, Status& status) {
  if (!progress) progress = [](double) {};
  if (!status) status = [](const std::string&) {};
}

// `span` times the fraction now/total, 0 while the size is unknown.
double manifestShare(long long now, long long total, double span) {
  if (total < 1) return 0;
  if (now >= total) return span;
  const double value = span * static_cast<double>(now) / static_cast<double>(total);
  return value > 0 ? value : 0;
}

// Fetches the release manifest of `entry` and builds the wanted release.
// False after a failed fetch (`fetched` false) or with an invalid release.
bool fetchWantedRelease(NetQueue& queue, const UpdateEntry& entry,
                        TransferProgress progress, ferrow::release& wanted,
                        bool& fetched) {
  std::string text;
  auto request = std::make_shared<NetRequest>(entry.url);
  request->setHandler(std::make_shared<ferrow_update::CheckedManifestHandler>(
      entry.sha1, entry.size, text, std::move(progress)));
  fetched = brenik::net::fetchBlocking(queue, request) == RequestStatus::Success;
  if (!fetched) return false;
  wanted = ferrow::release::fromFerrowManifestContents(text);
  return wanted.valid;
}

// The downloads of one run with the byte counts their transfers last
// reported; the slot's index is its handler's id.
struct DownloadSlot {
  std::shared_ptr<NetRequest> request;
  std::int64_t received = 0;
  std::int64_t expected = 0;
};

class DownloadTable {
 public:
  explicit DownloadTable(Progress progress) : progress_(std::move(progress)) {}

  // Makes a request for every download; false, logged, when one of them
  // cannot be made (nothing is queued then).
  bool build(const std::vector<ferrow::download_operation>& downloads,
             const std::shared_ptr<const base_filesystem>& fs) {
    slots_.reserve(downloads.size());
    for (const ferrow::download_operation& download : downloads) {
      const int id = static_cast<int>(slots_.size());
      auto request = ferrow_update::make_download_operation(
          download, id,
          [this](int slot, long long now, long long total) { report(slot, now, total); },
          std::nullopt, fs);
      if (!request) {
        BRENIK_BREADCRUMB(Error, Update)
            << "Could not construct download object for " << download.url;
        return false;
      }
      const auto size = static_cast<std::int64_t>(download.size);
      slots_.push_back({std::move(request), 0, size});
      totalExpected_ += size;
    }
    return true;
  }

  // Queues every request before waiting for any, then waits for each in
  // turn, so that every one has finished when this returns. False, after a
  // line per failed download and one event, when any failed.
  bool runAll(NetQueue& queue) {
    std::vector<std::future<void>> done;
    done.reserve(slots_.size());
    for (DownloadSlot& slot : slots_) done.push_back(slot.request->completion.get_future());
    for (DownloadSlot& slot : slots_) queue.queue_action(slot.request);
    bool allSucceeded = true;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      done[i].wait();
      if (slots_[i].request->status == RequestStatus::Success) continue;
      BRENIK_BREADCRUMB(Error, Update) << "Download of " << slots_[i].request->url << " failed.";
      allSucceeded = false;
    }
    if (!allSucceeded)
      BRENIK_ERROR_EVENT(Error) << "Some downloads failed, update will not proceed.";
    return allSucceeded;
  }

 private:
  // Called on the queue's worker thread only, once the table is complete.
  // Until a transfer knows its total (0 or less before its headers), the
  // manifest's size stands for it: dropping it would let the downloads done
  // so far pass for the whole, and the bar would jump to the end and back.
  void report(int id, long long now, long long total) {
    DownloadSlot& slot = slots_[static_cast<std::size_t>(id)];
    const std::int64_t clampedTotal = total > 0 ? total : slot.expected;
    const std::int64_t clampedNow = now < 0 ? 0 : (now > clampedTotal ? clampedTotal : now);
    totalReceived_ += clampedNow - slot.received;
    slot.received = clampedNow;
    totalExpected_ += clampedTotal - slot.expected;
    slot.expected = clampedTotal;
    if (totalExpected_ <= 0) return;
    const double share =
        static_cast<double>(totalReceived_) / static_cast<double>(totalExpected_);
    progress_(share > 0 ? 5 + 80 * share : 5);
  }

  Progress progress_;
  std::vector<DownloadSlot> slots_;
  std::int64_t totalReceived_ = 0;
  std::int64_t totalExpected_ = 0;
};

// A name beside `destination` that no other run picks.
path temporaryBeside(const path& destination) {
  std::random_device device;
  std::uniform_int_distribution<std::uint32_t> digits;
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".part%08x", static_cast<unsigned>(digits(device)));
  return path::fromAbstractPath(destination.toAbstractPath() + suffix);
}

}  // namespace

bool ferrowUpdate(NetQueue& queue, const UpdateEntry& entry, const path& target,
                  const path& staging, Progress progress, Status status) {
  return ferrowUpdate(queue, entry, target, staging, std::move(progress), std::move(status),
                      std::make_shared<brenik::filesystem::posix_filesystem>());
}

bool ferrowUpdate(NetQueue& queue, const UpdateEntry& entry, const path& target,
                  const path& staging, Progress progress, Status status,
                  std::shared_ptr<base_filesystem> fs) {
  return ferrowUpdate(queue, entry, target, staging, std::move(progress), std::move(status),
                      std::move(fs), nullptr);
}

bool ferrowUpdate(NetQueue& queue, const UpdateEntry& entry, const path& target,
                  const path& staging, Progress progress, Status status,
                  std::shared_ptr<base_filesystem> fs, BeforeFirstChange beforeFirstChange) {
  fillEmptyCallbacks(progress, status);
  status("Downloading manifest...");

  ferrow::release wanted;
  bool fetched = false;
  const auto manifestProgress = [&progress](int, long long now, long long total) {
    progress(manifestShare(now, total, 5));
  };
  if (!fetchWantedRelease(queue, entry, manifestProgress, wanted, fetched)) {
    if (!fetched) {
      BRENIK_BREADCRUMB(Error, Update) << "Could not get manifest from ferrow backend.";
    } else {
      BRENIK_BREADCRUMB(Error, Update) << "Specified file is not a valid manifest or there was "
                                          "an error while reading the file.";
    }
    return false;
  }

  status("Inspecting current version and preparing for update...");
  progress(-1);
  BRENIK_BREADCRUMB(Info, Update) << "Target path: " << target;

  std::error_code ec(0, std::system_category());
  if (!fs->recursive_mkdir(target, ec)) {
    BRENIK_BREADCRUMB(Error, Update)
        << target << " could not be created as a directory. Error: " << ec.message();
    return false;
  }
  // Inspected through a link, the folder would be recorded as a link and
  // the solution would replace it with an empty folder.
  const path folder = fs->canonical(target, ec);
  ferrow::release current = ec ? ferrow::release::invalid()
                               : ferrow::release::fromInspectedFolder(*fs, folder, ec);
  if (!current.valid) {
    BRENIK_BREADCRUMB(Error, Update)
        << "Inspection of " << target << " failed. Error: " << ec.message();
    return false;
  }

  BRENIK_BREADCRUMB(Info, Update) << "Staging path: " << staging;
  path stagingFolder = staging;
  ferrow_update::FolderRefusal problem;
  if (!ferrow_update::preparePrivateFolder(*fs, stagingFolder, problem)) {
    BRENIK_BREADCRUMB(Error, Update) << staging << problem;
    return false;
  }

  const ferrow::update_solution solution =
      ferrow::computeUpdateSolution(stagingFolder, current, wanted);

  DownloadTable downloads(progress);
  if (!downloads.build(solution.downloads, fs)) return false;
  status("Downloading update files...");
  if (!downloads.runAll(queue)) return false;
  if (beforeFirstChange && !beforeFirstChange(folder)) return false;

  status("Updating...");
  if (!ferrow_update::applyUpdateOperations(*fs, folder, solution.operations, progress)) {
    return false;
  }
  // A caller records the new state (a version file, an exchanged bundle)
  // once this returns, so what changed must be on the disk first. One sync
  // of the file system costs less than one per file and folder; a run that
  // changed nothing syncs nothing.
  if (!solution.operations.empty() && !fs->sync_filesystem(folder, ec)) {
    BRENIK_BREADCRUMB(Error, Update)
        << "Could not flush the updated folder " << folder << " to disk. Error: " << ec.message();
    return false;
  }
  std::cout << "OK\n" << std::flush;

  status("Cleaning up...");
  progress(-1);
  if (!fs->recursive_remove(stagingFolder, ec)) {
    BRENIK_BREADCRUMB(Info, Update) << "Failed to clean up the staging folder... we will proceed "
                                       "anyway, because this is not critical.";
  }
  return true;
}

bool ferrowGetSingleFile(NetQueue& queue, const UpdateEntry& entry, const path& file,
                         const path& destination, Progress progress, Status status) {
  return ferrowGetSingleFile(queue, entry, file, destination, std::move(progress),
                             std::move(status),
                             std::make_shared<brenik::filesystem::posix_filesystem>());
}

bool ferrowGetSingleFile(NetQueue& queue, const UpdateEntry& entry, const path& file,
                         const path& destination, Progress progress, Status status,
                         std::shared_ptr<base_filesystem> fs) {
  fillEmptyCallbacks(progress, status);
  progress(0);
  status("Downloading manifest");

  ferrow::release wanted;
  bool fetched = false;
  const auto manifestProgress = [&progress](int, long long now, long long total) {
    progress(manifestShare(now, total, 10));
  };
  if (!fetchWantedRelease(queue, entry, manifestProgress, wanted, fetched)) {
    if (!fetched) {
      BRENIK_ERROR_EVENT(Error) << "Could not get manifest from ferrow backend.\n";
    } else {
      BRENIK_ERROR_EVENT(Error) << "Specified file is not a valid manifest or there was an error "
                                   "while reading the file.\n";
    }
    return false;
  }

  const auto found = wanted.files.find(file);
  if (found == wanted.files.end()) {
    BRENIK_BREADCRUMB(Error, Update)
        << "The manifest does not contain the requested file (" << file << ").\n";
    return false;
  }
  const auto sources = wanted.sources.find(found->second.sha1);
  if (sources == wanted.sources.end() || sources->second.empty()) {
    BRENIK_BREADCRUMB(Error, Update)
        << "The manifest does not contain any usable source of requested file (" << file << ").\n";
    return false;
  }
  const ferrow::source_entry& source = *sources->second.begin();
  if (source.kind != ferrow::SOURCE_KIND_DOWNLOAD) {
    BRENIK_BREADCRUMB(Error, Update)
        << "The source for the requested file (" << file << ") is not a download.\n";
    return false;
  }

  // The bytes land beside the destination first and replace it only once
  // verified (a decoded stream against the file's own SHA-1 and size, not
  // the download's), so a failed fetch leaves the destination as it was.
  const ferrow::download_operation download(found->second, source,
                                            temporaryBeside(destination));
  progress(10);
  status("Downloading " + file.toUnixyPath());
  const auto fileProgress = [&progress](int, long long now, long long total) {
    if (total < 1) {
      progress(10);
      return;
    }
    const double share = static_cast<double>(now) / static_cast<double>(total);
    progress(share > 0 ? 10 + 90 * share : 10);
  };
  auto request = ferrow_update::make_download_operation(download, 0, fileProgress,
                                                        found->second, fs, destination);
  if (!request) {
    BRENIK_BREADCRUMB(Error, Update) << "Could not construct download object for " << source.url;
    return false;
  }
  if (brenik::net::fetchBlocking(queue, request) != RequestStatus::Success) {
    BRENIK_BREADCRUMB(Error, Update) << "The requested file (" << file
                             << ") has failed to download to " << destination << "\n";
    return false;
  }
  return true;
}
