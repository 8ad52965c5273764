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

namespace ferrow_update {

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
// that real path when all holds; false with `problem` set to why not, as the
// rest of a sentence that starts with the folder's path (" could not be
// created as a directory. Error: " and the error text when creating it
// failed; for the empty path, which writes as nothing, a sentence of its
// own).
bool preparePrivateFolder(const brenik::filesystem::base_filesystem& fs,
                          brenik::filesystem::path& folder, std::string& problem);

}  // namespace ferrow_update

#endif  // BRENIK_APPLICATION_TASKS_PRIVATEFOLDER_H_
