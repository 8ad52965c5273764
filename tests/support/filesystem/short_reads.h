// A file system for tests whose reads return fewer bytes than asked, as the
// interface allows: the real disk, except that each read_file call gives
// three bytes at most. Code that reads a file whole must call again.

#ifndef BRENIK_TESTS_SUPPORT_FILESYSTEM_SHORT_READS_H_
#define BRENIK_TESTS_SUPPORT_FILESYSTEM_SHORT_READS_H_

#include <string>
#include <system_error>

#include "support/filesystem/faulty_filesystem.h"

namespace brenik {
namespace test {

class three_byte_reads : public faulty_filesystem {
 public:
  bool read_file(filesystem::file_handle& h, std::string& out, std::size_t n,
                 std::error_code& ec) const override {
    return faulty_filesystem::read_file(h, out, n < 3 ? n : 3, ec);
  }
};

}  // namespace test
}  // namespace brenik

#endif  // BRENIK_TESTS_SUPPORT_FILESYSTEM_SHORT_READS_H_
