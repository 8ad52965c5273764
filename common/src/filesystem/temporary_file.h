// Files that come into being beside their final place and take it only by a
// rename once complete, so that the final path never holds a partial file.

#ifndef BRENIK_FILESYSTEM_TEMPORARY_FILE_H_
#define BRENIK_FILESYSTEM_TEMPORARY_FILE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

#include "filesystem/base_filesystem.h"
#include "filesystem/file_handle.h"
#include "filesystem/path.h"

namespace brenik {
namespace filesystem {

// The longest name of a folder entry, in bytes, on the file systems this
// program writes to (NAME_MAX of macOS and of Linux).
inline constexpr std::size_t MAX_NAME_BYTES = 255;

// A name made of `name` between `head` and `tail`: their plain sum when it
// is at most `limit` bytes long; otherwise `name` is cut, never inside a
// UTF-8 character, and followed by "~" and eight hexadecimal digits of a
// hash of the whole `name`, so that the result is at most `limit` bytes long
// (unless head, tail and the hash alone pass it) and two names that differ
// only past the cut still differ. The same arguments give the same name.
std::string name_within_limit(std::string_view head, std::string_view name,
                              std::string_view tail, std::size_t limit = MAX_NAME_BYTES);

// Creates, beside `to`, a new file whose name is to's name followed by
// ".tmp" and twelve random hexadecimal digits, and opens it for writing.
// Where that name would be too long, to's name is cut to make room
// (name_within_limit): first to MAX_NAME_BYTES bytes, then, if the folder
// refuses that length (ENAMETOOLONG), to no more bytes than to's own name.
// The file is created exclusively and never through a symbolic link, so
// neither an existing file nor a planted link is ever written to. On success
// `temporary` names the new file; on failure the error code says why (a name
// already taken is tried again with other digits, a hundred times at most).
file_handle open_new_temporary(const base_filesystem& fs, const path& to,
                               path& temporary, std::error_code& ec);

// Removes `temporary` if anything is there, ignoring every error: the
// clean-up after a write that failed, whose own error is the one to report.
void discard_temporary(const base_filesystem& fs, const path& temporary);

// Makes `link` a symbolic link whose contents are `target`, in one step
// whatever file or link was at `link`: the new link is created under a
// temporary name beside it, named as open_new_temporary names its files, and
// renamed over `link`. On failure the error code says why, `link` is as it
// was and the temporary link is gone. A folder at `link` is not replaced.
bool replace_with_symlink(const base_filesystem& fs, const path& link, const path& target,
                          std::error_code& ec);

}  // namespace filesystem
}  // namespace brenik

#endif  // BRENIK_FILESYSTEM_TEMPORARY_FILE_H_
