#include "filesystem/temporary_file.h"

#include <cstdint>
#include <random>
#include <string>

namespace brenik {
namespace filesystem {

namespace {

// Exclusive creation of a temporary name meets an existing file only by
// rare coincidence; give up after this many tries.
constexpr int kTemporaryAttempts = 100;

// Twelve random lower-case hexadecimal digits.
std::string random_suffix() {
  thread_local std::mt19937_64 engine([] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }());
  static const char kDigits[] = "0123456789abcdef";
  std::uint64_t bits = engine();
  std::string out(12, '0');
  for (char& c : out) {
    c = kDigits[bits & 0xF];
    bits >>= 4;
  }
  return out;
}

}  // namespace

file_handle open_new_temporary(const base_filesystem& fs, const path& to,
                               path& temporary, std::error_code& ec) {
  const std::string base = to.toAbstractPath() + ".tmp";
  file_handle handle;
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    temporary = path::fromAbstractPath(base + random_suffix());
    handle = fs.open_file(temporary, "wbx", ec);
    if (ec != std::errc::file_exists) break;
  }
  return handle;
}

void discard_temporary(const base_filesystem& fs, const path& temporary) {
  std::error_code scratch;
  const file_status st = fs.symlink_status(temporary, scratch);
  if (scratch || st.type == file_type::not_found || st.type == file_type::none) return;
  fs.remove_impl(temporary, scratch);
}

}  // namespace filesystem
}  // namespace brenik
