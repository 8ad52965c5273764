#include "filesystem/move_file.h"

namespace brenik {
namespace filesystem {

bool move_file(const base_filesystem& fs, const path& from, const path& to,
               bool executable, std::error_code& ec) {
  // set_executable takes regular files only (posix_filesystem refuses
  // anything else, a final link not followed), so a link or a folder at
  // `from` is copied as copy_file copies it, never renamed.
  std::error_code attempt;
  if (fs.set_executable(from, executable, attempt) && fs.rename(from, to, attempt)) {
    ec.clear();
    return true;
  }
  return fs.copy_file(from, to, executable, ec);
}

}  // namespace filesystem
}  // namespace brenik
