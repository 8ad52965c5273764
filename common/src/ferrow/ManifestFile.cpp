#include "ferrow/ManifestFile.h"

#include <cstdint>

#include "filesystem/file_handle.h"

namespace ferrow {

bool readManifestFile(const brenik::filesystem::base_filesystem& fs,
                      const brenik::filesystem::path& file, std::string& content,
                      std::error_code& ec) {
  const std::int64_t size = fs.file_size(file, ec);
  if (ec || size < 0) return false;
  brenik::filesystem::file_handle handle = fs.open_file(file, "rb", ec);
  if (ec || handle.stream == nullptr) return false;
  const bool read = fs.read_file(handle, content, static_cast<std::size_t>(size), ec);
  std::error_code ignored;
  fs.close_file(handle, ignored);
  if (!read) return false;
  ec.clear();
  return true;
}

}  // namespace ferrow
