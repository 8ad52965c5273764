#include "filesystem/scoped_file.h"

namespace brenik {
namespace filesystem {

scoped_file::~scoped_file() {
  std::error_code ignored;
  fs_.close_file(handle_, ignored);
}

}  // namespace filesystem
}  // namespace brenik
