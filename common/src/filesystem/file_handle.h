// An open file of a file system.

#ifndef BRENIK_FILESYSTEM_FILE_HANDLE_H_
#define BRENIK_FILESYSTEM_FILE_HANDLE_H_

#include <cstdio>

namespace brenik {
namespace filesystem {

// One native stream pointer, null when no file is open. A handle is a plain
// value: copying it does not duplicate the file and destroying it closes
// nothing. A handle obtained from base_filesystem::open_file must be given
// back to close_file of the same file system.
struct file_handle {
  std::FILE* stream = nullptr;
};

}  // namespace filesystem
}  // namespace brenik

#endif  // BRENIK_FILESYSTEM_FILE_HANDLE_H_
