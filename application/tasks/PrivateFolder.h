// A folder that only this user can change: where an update stages the files
// it downloads before they reach the component folder. The usual place is
// below the shared temporary folder, where anyone may have created the name
// first.

#ifndef BRENIK_APPLICATION_TASKS_PRIVATEFOLDER_H_
#define BRENIK_APPLICATION_TASKS_PRIVATEFOLDER_H_

#include <string>
#include <system_error>

#include "filesystem/base_filesystem.h"
#include "filesystem/path.h"
#include "utils/SentryLogger.h"

namespace ferrow_update {

// Why a folder cannot be used: the rest of a sentence that starts with the
// folder's path. A fault of a folder above it names that folder apart, so
// that a report statement writes it as a path, shortened or scrubbed as
// every path, never as plain text that would show the user's folders.
struct FolderRefusal {
  std::string reason;              // follows the folder's path
  brenik::filesystem::path above;  // the folder above at fault; empty when none
  std::string aboveReason;         // follows `above`
};

// Writes the reason, then the folder above and what follows it.
sentry::SentryBreadCrumb& operator<<(sentry::SentryBreadCrumb& out, const FolderRefusal& refusal);

// Makes `folder` a folder with the permission bits 0700 exactly, whatever
// the umask: creates it when it is missing (its missing parents as
// base_filesystem::recursive_mkdir makes them) and sets an existing folder
// of the effective user to 0700. Anything else found there, a symbolic link,
// a file or a folder of another user, is left as it is and fails (ELOOP,
// ENOTDIR or EPERM); `ec` holds the cause of a failure.
bool makePrivateFolder(const brenik::filesystem::base_filesystem& fs,
                       const brenik::filesystem::path& folder, std::error_code& ec);

// Makes a relative `folder` absolute (below the current folder), makes it
// with makePrivateFolder when it is missing, and checks what is there now
// on the disk itself: a folder, not a symbolic link, owned by the effective
// user and writable by nobody else. Its real path, every link resolved,
// must then be beyond anyone else's reach: each folder above it up to the
// root owned by root or the effective user and writable by neither group
// nor others unless it has the sticky bit, so that nobody else can rename
// the folder away and put another in its place. True with `folder` set to
// that real path when all holds; false with `problem` set to why not (its
// reason " could not be created as a directory. Error: " and the error text
// when creating it failed; " cannot be used: " and the folder above that is
// at fault, with why, when that is where the fault lies; for the empty path,
// which writes as nothing, a sentence of its own).
bool preparePrivateFolder(const brenik::filesystem::base_filesystem& fs,
                          brenik::filesystem::path& folder, FolderRefusal& problem);

}  // namespace ferrow_update

#endif  // BRENIK_APPLICATION_TASKS_PRIVATEFOLDER_H_
