// Files that come into being beside their final place and take it only by a
// rename once complete, so that the final path never holds a partial file.

#ifndef BRENIK_FILESYSTEM_TEMPORARY_FILE_H_
#define BRENIK_FILESYSTEM_TEMPORARY_FILE_H_

#include <system_error>

#include "filesystem/base_filesystem.h"
#include "filesystem/file_handle.h"
#include "filesystem/path.h"

namespace brenik {
namespace filesystem {

// Creates, beside `to`, a new file whose name is to's name followed by
// ".tmp" and twelve random hexadecimal digits, and opens it for writing. The
// file is created exclusively and never through a symbolic link, so neither
// an existing file nor a planted link is ever written to. On success
// `temporary` names the new file; on failure the error code says why (a name
// already taken is tried again with other digits, a hundred times at most).
file_handle open_new_temporary(const base_filesystem& fs, const path& to,
                               path& temporary, std::error_code& ec);

// Removes `temporary` if anything is there, ignoring every error: the
// clean-up after a write that failed, whose own error is the one to report.
void discard_temporary(const base_filesystem& fs, const path& temporary);

}  // namespace filesystem
}  // namespace brenik

#endif  // BRENIK_FILESYSTEM_TEMPORARY_FILE_H_
