/*
 * Reduces the outcomes of a whole-file read to true or false.
 */
#include "ferrow/ManifestFile.h"

#include "filesystem/whole_file.h"

namespace ferrow {

bool readManifestFile(const brenik::filesystem::base_filesystem& fs,
                      const brenik::filesystem::path& file, std::string& content,
                      std::error_code& ec) {
  using brenik::filesystem::read_failure;
  const read_failure failure = brenik::filesystem::read_whole_file(fs, file, content, ec);
  if (failure != read_failure::none && failure != read_failure::close) return false;
  // A failed close counts as success, so any error it left must not reach the caller.
  ec.clear();
  return true;
}

}  // namespace ferrow
