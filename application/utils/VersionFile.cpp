#include "utils/VersionFile.h"

#include "filesystem/scoped_file.h"
#include "filesystem/whole_file.h"

namespace {

using brenik::filesystem::scoped_file;
using brenik::filesystem::path;
using brenik::filesystem::base_filesystem;

constexpr const char* kVersionFileName = ".version";

VersionFileOutcome failedAt(VersionFileStep step, std::error_code error) {
  return VersionFileOutcome{step, error};
}

}  // namespace

path versionFileIn(const path& componentDir) { return componentDir / kVersionFileName; }

// The output path is assigned only on success, so after a failure it keeps its former value.
VersionFileOutcome locateVersionFile(const base_filesystem& fs, const path& componentDir, path& file) {
  std::error_code ec;
  // Making the folder absolute first keeps the result valid if the process later changes its
  // current folder.
  const path absolute = fs.absolute_path(componentDir, ec);
  if (ec) return failedAt(VersionFileStep::Locate, ec);
  file = versionFileIn(absolute);
  return {};
}

VersionFileOutcome readVersionFile(const base_filesystem& fs, const path& file, std::string& version) {
  std::error_code ec;
  // A read-only file's close changes nothing for the version read. A FIFO
  // put there would otherwise hold every start in the open.
  scoped_file handle(fs, fs.open_file(file, "rbn", ec));
  if (!handle.is_open()) return failedAt(VersionFileStep::Open, ec);
  std::string content;
  std::string block;
  // read_file may stop short of what is asked; go on until the limit or the
  // end of the file.
  while (content.size() < kVersionFileLimit) {
    if (!fs.read_file(handle.get(), block, kVersionFileLimit - content.size(), ec)) {
      return failedAt(VersionFileStep::Read, ec);
    }
    if (block.empty()) break;
    content += block;
  }
  version = content;
  return {};
}

VersionFileOutcome replaceVersionFile(const base_filesystem& fs, const path& file,
                                      const std::string& version) {
  std::error_code ec;
  switch (brenik::filesystem::write_file_atomically(fs, file, version, ec)) {
    case brenik::filesystem::write_failure::none:
      return {};
    case brenik::filesystem::write_failure::open:
      return failedAt(VersionFileStep::Open, ec);
    case brenik::filesystem::write_failure::write:
    case brenik::filesystem::write_failure::sync:
      return failedAt(VersionFileStep::Write, ec);
    case brenik::filesystem::write_failure::close:
      return failedAt(VersionFileStep::Close, ec);
    case brenik::filesystem::write_failure::rename:
      return failedAt(VersionFileStep::Replace, ec);
  }
  return failedAt(VersionFileStep::Replace, ec);
}

VersionFileOutcome removeVersionFile(const base_filesystem& fs, const path& componentDir) {
  path file;
  const VersionFileOutcome located = locateVersionFile(fs, componentDir, file);
  // Without an absolute path nothing is removed, and the Locate failure is passed on unchanged.
  if (!located.ok()) return located;
  std::error_code ec;
  if (!fs.remove(file, ec)) return failedAt(VersionFileStep::Remove, ec);
  return {};
}
