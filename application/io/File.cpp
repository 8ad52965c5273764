#include "io/File.h"

#include <system_error>

#include "filesystem/file_status.h"
#include "filesystem/posix_filesystem.h"
#include "logging/Internal.h"
#include "utils/SentryLogger.h"

using brenik::filesystem::file_type;
using brenik::filesystem::path;

const brenik::filesystem::base_filesystem& File::localDisk() {
  static const brenik::filesystem::posix_filesystem disk;
  return disk;
}

File::File(const path& path, const brenik::filesystem::base_filesystem& fs)
    : fs_(fs), path_(path) {}

File::File(const File& other) : fs_(other.fs_), path_(other.path_) {}

File::File(const File& parent, const path& child)
    : fs_(parent.fs_), path_(parent.path_ / child) {}

File::~File() {
  if (stream_.is_open()) stream_.close();
}

bool File::exist() const {
  std::error_code ec;
  return fs_.exists(path_, ec) && !ec;
}

bool File::isFile() const {
  std::error_code ec;
  return fs_.symlink_status(path_, ec).type == file_type::regular && !ec;
}

bool File::isDirectory() const {
  std::error_code ec;
  return fs_.symlink_status(path_, ec).type == file_type::directory && !ec;
}

bool File::mkDir() const {
  if (isDirectory()) return true;
  std::error_code ec;
  return fs_.mkdir(path_, ec);
}

bool File::mkDirs() const {
  if (isDirectory()) return true;
  std::error_code ec;
  return fs_.recursive_mkdir(path_, ec);
}

bool File::remove() const {
  std::error_code ec;
  return fs_.recursive_remove(path_, ec);
}

void File::flush() {
  if (isDirectory()) return;
  stream_.flush();
}

void File::write(const char* data, unsigned long size) {
  if (isDirectory()) return;
  stream_.write(data, static_cast<std::streamsize>(size));
}

void File::close() { stream_.close(); }

bool File::copy(const path& destination) {
  std::error_code ec;
  // A folder opens as a stream too, and reading it would look like an empty
  // file: only a regular file is copied.
  if (fs_.status(path_, ec).type != file_type::regular || ec) return false;
  std::ifstream source(path_.toUnixyPath(), std::ios::in | std::ios::binary);
  if (!source.is_open()) return false;
  std::ofstream target(destination.toUnixyPath(),
                       std::ios::out | std::ios::binary | std::ios::trunc);
  if (!target.is_open()) return false;
  // Inserting a buffer that yields no byte sets the failbit, so an empty
  // source is handled before it: its copy is the empty file just made.
  if (source.peek() != std::ifstream::traits_type::eof()) {
    target << source.rdbuf();
  }
  if (source.bad()) return false;
  // Closing writes what is still buffered; a failure there is a failed copy.
  target.close();
  return !target.fail();
}

bool File::move(const path& destination) {
  std::error_code ec;
  if (fs_.rename(path_, destination, ec)) return true;
  if (ec == std::errc::cross_device_link) {
    BRENIK_BREADCRUMB(Error, Update)
        << "Cannot move " << path_ << " because it is on a different device than " << destination;
  }
  return false;
}

path File::getAbsolutePath() const {
  std::error_code ec;
  const path absolute = fs_.absolute_path(path_, ec);
  return ec ? path_ : absolute;
}
