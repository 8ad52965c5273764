// Putting a file in its place by renaming it when its source is of no
// further use, so that its bytes are not written a second time.

#ifndef BRENIK_FILESYSTEM_MOVE_FILE_H_
#define BRENIK_FILESYSTEM_MOVE_FILE_H_

#include <system_error>

#include "filesystem/base_filesystem.h"
#include "filesystem/path.h"

namespace brenik {
namespace filesystem {

// Replaces `to` with the file `from` as fs.copy_file(from, to, executable)
// would, but where it can by renaming `from` over `to`, which leaves nothing
// at `from`. The execute bits of `from` are set or cleared first, so that
// `to` never shows other bits than the copy would have; its other permission
// bits stay those of `from`, which match the copy's when `from` was created
// through open_file by this process, as copy_file's temporary is. For a
// caller that has no further use for `from`.
//
// When the bits of `from` cannot be set (set_executable takes regular files
// only, a final link not followed), or the rename fails for any reason
// (EXDEV between two file systems, for one), fs.copy_file does the work
// instead: the result and error are the copy's own, and `from` keeps its
// content (its execute bits may have been set by then). A failed rename
// changes nothing, so the copy starts from the same disk.
bool move_file(const base_filesystem& fs, const path& from, const path& to,
               bool executable, std::error_code& ec);

}  // namespace filesystem
}  // namespace brenik

#endif  // BRENIK_FILESYSTEM_MOVE_FILE_H_
