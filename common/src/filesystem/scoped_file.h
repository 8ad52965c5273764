// An open file that closes itself: for the reads and writes whose close can
// only fail in ways that change nothing for the caller. Where a close's
// error matters (a file just written, whose last bytes reach the disk only
// then), call close() and look at its result.

#ifndef BRENIK_FILESYSTEM_SCOPED_FILE_H_
#define BRENIK_FILESYSTEM_SCOPED_FILE_H_

#include <system_error>

#include "filesystem/base_filesystem.h"
#include "filesystem/file_handle.h"

namespace brenik {
namespace filesystem {

class scoped_file {
 public:
  // Takes over `handle`, opened by `fs` (a null handle is fine); `fs` must
  // outlive this object.
  scoped_file(const base_filesystem& fs, file_handle handle) : fs_(fs), handle_(handle) {}
  // Closes the file if it is still open, ignoring every error.
  ~scoped_file();
  scoped_file(const scoped_file&) = delete;
  scoped_file& operator=(const scoped_file&) = delete;

  // The handle, for the file system's operations on open files.
  file_handle& get() { return handle_; }
  bool is_open() const { return handle_.stream != nullptr; }
  // base_filesystem::close_file: the handle is null afterwards either way.
  bool close(std::error_code& ec) { return fs_.close_file(handle_, ec); }

 private:
  const base_filesystem& fs_;
  file_handle handle_;
};

}  // namespace filesystem
}  // namespace brenik

#endif  // BRENIK_FILESYSTEM_SCOPED_FILE_H_
