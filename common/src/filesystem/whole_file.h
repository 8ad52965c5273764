// Whole-file reads and writes built on the file-system interface, for the
// small files (settings, manifests, caches) that are read or replaced at
// once.

#ifndef BRENIK_FILESYSTEM_WHOLE_FILE_H_
#define BRENIK_FILESYSTEM_WHOLE_FILE_H_

#include <cstddef>
#include <limits>
#include <string>
#include <system_error>

#include "filesystem/base_filesystem.h"
#include "filesystem/path.h"

namespace brenik {
namespace filesystem {

// The step at which read_whole_file stopped; `none` when it read the file.
enum class read_failure {
  none,
  size,         // file_size failed; the error code says why
  not_regular,  // the path is a folder or other non-regular entry; cleared code
  open,
  read,   // also a file larger than the limit (EFBIG), which is not opened
  close,  // the content is complete all the same
};

// Reads the regular file `p` into `content` (replacing what it held): sizes
// it, opens it, reads as many bytes as that size, calling read_file again
// after a short read and stopping early at end of file, then closes it. The
// file is closed on every path. On failure the error code holds the cause
// (except for not_regular) and `content` holds what was read so far. A file
// whose size passes `limit` bytes is not opened: it fails at `read` with
// EFBIG and nothing is read.
read_failure read_whole_file(const base_filesystem& fs, const path& p, std::string& content,
                             std::error_code& ec,
                             std::size_t limit = std::numeric_limits<std::size_t>::max());

// The step at which write_file_atomically stopped; `none` when `p` was
// replaced.
enum class write_failure {
  none,
  open,    // the temporary beside `p` cannot be created
  write,
  close,
  rename,  // the written temporary cannot take the place of `p`
  sync,    // `p` was replaced, but its folder could not be synced after
};

// Replaces `p` with a file holding `content`, never leaving a partial file
// there, even after a crash of the system: writes a fresh temporary file
// beside it (open_new_temporary), syncs it (a failed sync_file is a failed
// write), closes it, checking the close, renames it over `p` and syncs the
// folder of `p`. On failure the error code holds the cause of the first
// step that failed, which is returned; before the rename the temporary file
// is then removed and `p` is as it was; a failed folder sync (`sync`) leaves
// `p` replaced, though the replacement may not survive a crash.
write_failure write_file_atomically(const base_filesystem& fs, const path& p,
                                    const std::string& content, std::error_code& ec);

}  // namespace filesystem
}  // namespace brenik

#endif  // BRENIK_FILESYSTEM_WHOLE_FILE_H_
