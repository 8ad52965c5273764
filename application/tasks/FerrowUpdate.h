// The update routines of one component folder: bringing it to the content of
// a published release, and fetching one file of a release.
//
// Both block the calling thread until they are done. The request queue's
// worker thread calls `progress` during the transfers; `status` and every
// other `progress` call come from the calling thread. An empty callback is
// allowed and receives nothing.

#ifndef BRENIK_APPLICATION_TASKS_FERROWUPDATE_H_
#define BRENIK_APPLICATION_TASKS_FERROWUPDATE_H_

#include <functional>
#include <memory>
#include <string>

#include "filesystem/base_filesystem.h"
#include "filesystem/path.h"
#include "net/NetQueue.h"
#include "utils/UpdateEntry.h"

// Brings `target` to the exact content of the release whose manifest is at
// `entry.url` (checked against `entry.sha1`; `entry.version` is not read).
//
// Steps: the manifest (progress 0 to 5); the folder, created when missing
// and resolved when it is a symbolic link, inspected (progress -1); the
// staging folder prepared as a private folder (PrivateFolder.h), refused
// otherwise with nothing downloaded; every missing content downloaded in
// parallel into it, stored as fetched (progress 5 to 85 by bytes); then,
// only when every download succeeded, the operations applied (85 up to
// below 100), the file system holding the folder synced when any operation
// ran (sync_filesystem; a failed sync fails the run as a failed operation
// does), "OK" and a line feed on standard output, and the staging folder
// removed (progress -1). 100 is never reported.
//
// True when the folder now matches the release and every change reached
// the disk. On failure nothing is undone: the folder may be partly updated,
// and the staging folder keeps what was downloaded; the next run computes
// the difference anew.
bool ferrowUpdate(brenik::net::NetQueue& queue, const UpdateEntry& entry,
                  const brenik::filesystem::path& target,
                  const brenik::filesystem::path& staging,
                  std::function<void(double)> progress,
                  std::function<void(const std::string&)> status);

// The same on the file system `fs` (the real disk in the overload above),
// which every file-system call of the run, the downloads' included, goes
// through. The private-folder check always looks at the real disk.
bool ferrowUpdate(brenik::net::NetQueue& queue, const UpdateEntry& entry,
                  const brenik::filesystem::path& target,
                  const brenik::filesystem::path& staging,
                  std::function<void(double)> progress,
                  std::function<void(const std::string&)> status,
                  std::shared_ptr<brenik::filesystem::base_filesystem> fs);

// Called by a run once every download succeeded, before the first operation
// changes the folder, with the folder as inspected (a link resolved). False
// stops the run there: the folder is as it was, the staging folder kept.
using BeforeFirstChange = std::function<bool(const brenik::filesystem::path& folder)>;

// The same, calling `beforeFirstChange` (when not empty) at that moment,
// also when the release needs no operation at all.
bool ferrowUpdate(brenik::net::NetQueue& queue, const UpdateEntry& entry,
                  const brenik::filesystem::path& target,
                  const brenik::filesystem::path& staging,
                  std::function<void(double)> progress,
                  std::function<void(const std::string&)> status,
                  std::shared_ptr<brenik::filesystem::base_filesystem> fs,
                  BeforeFirstChange beforeFirstChange);

// Fetches the file `file` (relative to the release root) of the release at
// `entry` to `destination`, whose folder must exist, decoding an LZMA
// source while it arrives. Progress: 0 to 10 for the manifest, 10 to 100
// for the file. The bytes go to a new temporary file beside `destination`
// that replaces it only once their SHA-1 matched and, for an LZMA source,
// once they decoded to exactly the requested file (its SHA-1 and size in
// the release), so on failure `destination` is as it was. True when the
// file was written.
// Not called by either program; kept as the update engine's fetch of one
// release file that leaves every installed folder alone.
bool ferrowGetSingleFile(brenik::net::NetQueue& queue, const UpdateEntry& entry,
                         const brenik::filesystem::path& file,
                         const brenik::filesystem::path& destination,
                         std::function<void(double)> progress,
                         std::function<void(const std::string&)> status);

bool ferrowGetSingleFile(brenik::net::NetQueue& queue, const UpdateEntry& entry,
                         const brenik::filesystem::path& file,
                         const brenik::filesystem::path& destination,
                         std::function<void(double)> progress,
                         std::function<void(const std::string&)> status,
                         std::shared_ptr<brenik::filesystem::base_filesystem> fs);

#endif  // BRENIK_APPLICATION_TASKS_FERROWUPDATE_H_
