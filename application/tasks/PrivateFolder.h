// A folder that only this user can change: where an update stages the files
// it downloads before they reach the component folder. The usual place is
// below the shared temporary folder, where anyone may have created the name
// first.

#ifndef BRENIK_APPLICATION_TASKS_PRIVATEFOLDER_H_
#define BRENIK_APPLICATION_TASKS_PRIVATEFOLDER_H_

#include <string>

#include "filesystem/base_filesystem.h"
#include "filesystem/path.h"

namespace ferrow_update {

// Makes a relative `folder` absolute (below the current folder), creates it
// with mode 0700 when it is missing (its parents as base_filesystem::
// recursive_mkdir makes them), and checks what is there now on the disk
// itself: a folder, not a symbolic link, owned by the effective user and
// writable by nobody else. True with `folder` absolute when all holds;
// false with `problem` set to why not, as the rest of a sentence that starts
// with the folder's path (" could not be created as a directory. Error: "
// and the error text when creating it failed; for the empty path, which
// writes as nothing, a sentence of its own).
bool preparePrivateFolder(const brenik::filesystem::base_filesystem& fs,
                          brenik::filesystem::path& folder, std::string& problem);

}  // namespace ferrow_update

#endif  // BRENIK_APPLICATION_TASKS_PRIVATEFOLDER_H_
