// Size figures of the file system that holds a path.

#ifndef BRENIK_FILESYSTEM_SPACE_INFO_H_
#define BRENIK_FILESYSTEM_SPACE_INFO_H_

#include <cstdint>

namespace brenik {
namespace filesystem {

// All figures are in bytes. A failed query gives {false, 0, 0, 0}.
struct space_info {
  bool valid = false;           // the figures were obtained
  std::uint64_t capacity = 0;   // size of the file system
  std::uint64_t free = 0;       // all its free space
  std::uint64_t available = 0;  // free space usable without privileges
};

}  // namespace filesystem
}  // namespace brenik

#endif  // BRENIK_FILESYSTEM_SPACE_INFO_H_
