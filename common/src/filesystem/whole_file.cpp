#include "filesystem/whole_file.h"

#include <cstdint>

#include "filesystem/scoped_file.h"
#include "filesystem/temporary_file.h"

namespace brenik {
namespace filesystem {

read_failure read_whole_file(const base_filesystem& fs, const path& p, std::string& content,
                             std::error_code& ec, std::size_t limit) {
  content.clear();
  const std::int64_t size = fs.file_size(p, ec);
  if (ec) return read_failure::size;
  if (size < 0) return read_failure::not_regular;
  if (static_cast<std::uint64_t>(size) > limit) {
    ec = std::make_error_code(std::errc::file_too_large);
    return read_failure::read;
  }
  scoped_file file(fs, fs.open_file(p, "rb", ec));
  if (!file.is_open()) return read_failure::open;
  const std::size_t wanted = static_cast<std::size_t>(size);
  std::string chunk;
  while (content.size() < wanted) {
    if (!fs.read_file(file.get(), chunk, wanted - content.size(), ec)) return read_failure::read;
    if (chunk.empty()) break;  // the file shrank meanwhile
    content += chunk;
  }
  if (!file.close(ec)) return read_failure::close;
  ec.clear();
  return read_failure::none;
}

write_failure write_file_atomically(const base_filesystem& fs, const path& p,
                                    const std::string& content, std::error_code& ec) {
  path temporary;
  file_handle handle = open_new_temporary(fs, p, temporary, ec);
  if (handle.stream == nullptr) return write_failure::open;
  ec.clear();
  write_failure failed = write_failure::none;
  // The content reaches the disk before its name does: otherwise a crash
  // soon after the rename can leave `p` empty.
  if (!fs.write_file(handle, content.data(), content.size(), ec) || !fs.sync_file(handle, ec)) {
    failed = write_failure::write;
  }
  std::error_code close_error;
  if (!fs.close_file(handle, close_error) && failed == write_failure::none) {
    ec = close_error;
    failed = write_failure::close;
  }
  if (failed == write_failure::none && !fs.rename(temporary, p, ec)) failed = write_failure::rename;
  if (failed != write_failure::none) {
    discard_temporary(fs, temporary);
    return failed;
  }
  // The empty parent of a bare name is the current folder.
  if (!fs.sync_folder(p.parent_path(), ec)) return write_failure::sync;
  return write_failure::none;
}

}  // namespace filesystem
}  // namespace brenik
