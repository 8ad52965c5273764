// Exchanging two folders in one step, so that a folder can be replaced by a
// prepared one without a moment in which its path names neither.

#ifndef BRENIK_PLATFORM_FOLDER_EXCHANGE_H_
#define BRENIK_PLATFORM_FOLDER_EXCHANGE_H_

#include <system_error>

#include "filesystem/path.h"

namespace brenik {
namespace platform {

// Swaps what the paths `first` and `second` name, both existing in the same
// file system, in one atomic step: at every instant each path names one of
// the two, whole. Here it is renameat2 with RENAME_EXCHANGE; a macOS layer
// uses renamex_np with RENAME_SWAP. True with `ec` cleared when done.
// Otherwise nothing changed and `ec` holds the errno value: EINVAL, ENOSYS,
// ENOTSUP or EOPNOTSUPP when the system or the file system cannot exchange
// at all, else why this exchange failed (ENOENT, EXDEV, EACCES, ...).
bool exchangeFolders(const filesystem::path& first, const filesystem::path& second,
                     std::error_code& ec);

}  // namespace platform
}  // namespace brenik

#endif  // BRENIK_PLATFORM_FOLDER_EXCHANGE_H_
