#include "filesystem/posix_filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace brenik {
namespace filesystem {

namespace {

std::error_code generic_error(int value) {
  return std::error_code(value, std::generic_category());
}

// Reads errno at the moment of the call, so it has to run before any cleanup that could change
// errno.
std::error_code errno_error() { return generic_error(errno); }

const file_status kUnknownStatus{file_type::unknown, perms::unknown};
const file_status kNotFoundStatus{file_type::not_found, perms::unknown};

// The symlink kind can only come from lstat, because stat follows a link and describes its target.
file_type type_of(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFREG: return file_type::regular;
    case S_IFDIR: return file_type::directory;
    case S_IFLNK: return file_type::symlink;
    case S_IFBLK: return file_type::block;
    case S_IFCHR: return file_type::character;
    case S_IFIFO: return file_type::fifo;
    case S_IFSOCK: return file_type::socket;
    default: return file_type::unknown;
  }
}

// The modification time of a stat or lstat result, cut to microseconds.
file_time modified_of(const struct stat& st) {
  // Seconds are widened to 64 bits before the multiplication, which could overflow a 32-bit
  // time_t. 5 s and 1999 ns give 5000001 microseconds; the remaining 999 ns are dropped.
  const std::int64_t micros =
      static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000 +
      st.st_mtim.tv_nsec / 1000;
  return file_time(std::chrono::microseconds(micros));
}

// The status of a stat or lstat call that returned `rc`.
file_status status_of(int rc, const struct stat& st, std::error_code& ec) {
  // On failure st was never filled in, so only errno is looked at. No other call may come between
  // the stat call and this function.
  if (rc != 0) {
    // ENOTDIR means that something before the last component is not a folder, as in notes.txt/a
    // where notes.txt is a regular file. Nothing can exist under such a name, so it counts as
    // absent too.
    if (errno == ENOENT || errno == ENOTDIR) {
      ec.clear();
      return kNotFoundStatus;
    }
    ec = errno_error();
    return kUnknownStatus;
  }
  ec.clear();
  // The perms value reflects the owner's execute bit alone, while the last field keeps all twelve
  // permission bits: mode 0100755 gives owner_exec and 0755.
  return {type_of(st.st_mode),
          (st.st_mode & S_IXUSR) ? perms::owner_exec : perms::none,
          modified_of(st), static_cast<std::uint32_t>(st.st_uid),
          static_cast<std::uint32_t>(st.st_mode & 07777)};
}

// open(2) flags of an fopen mode text; false for a text fopen would refuse.
// "x" asks for exclusive creation, and then a final symbolic link is never
// followed either; "n", for reading only, asks never to wait in the open.
bool open_flags(const char* mode, int& flags) {
  switch (mode[0]) {
    case 'r': flags = 0; break;
    case 'w': flags = O_CREAT | O_TRUNC; break;
    case 'a': flags = O_CREAT | O_APPEND; break;
    default: return false;
  }
  bool update = false;
  for (const char* c = mode + 1; *c != '\0'; ++c) {
    if (*c == '+') update = true;
    if (*c == 'x') flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
    if (*c == 'n') {
      if (mode[0] != 'r') return false;
      flags |= O_NONBLOCK;
    }
  }
  if (update) {
    flags |= O_RDWR;
  } else {
    flags |= (mode[0] == 'r') ? O_RDONLY : O_WRONLY;
  }
  return true;
}

// Keeps the descriptor `fd`, opened without blocking, only when it is a
// regular file, which it then reads as any other; false with errno set
// otherwise (EISDIR for a folder, ENXIO for a FIFO, socket or device).
bool keep_regular(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    return false;
  }
  const int status = ::fcntl(fd, F_GETFL);
  return status != -1 && ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == 0;
}

// What fopen cannot do: refuse a final link in an exclusive creation, or
// open without waiting for a FIFO's writer or a device and look at what was
// opened before it is read. The file is opened with open(2) and the stream
// made from its descriptor.
std::FILE* open_descriptor(const char* text, const char* mode) {
  int flags = 0;
  if (!open_flags(mode, flags)) {
    errno = EINVAL;
    return nullptr;
  }
  const int fd = ::open(text, flags, 0666);
  if (fd < 0) return nullptr;
  std::string stream_mode;
  for (const char* c = mode; *c != '\0'; ++c) {
    if (*c != 'x' && *c != 'n') stream_mode += *c;
  }
  std::FILE* stream = nullptr;
  if ((flags & O_NONBLOCK) == 0 || keep_regular(fd)) stream = ::fdopen(fd, stream_mode.c_str());
  if (stream == nullptr) {
    const int saved = errno;
    ::close(fd);
    if ((flags & O_EXCL) != 0) ::unlink(text);  // we created it just now
    errno = saved;
  }
  return stream;
}

// Owns the DIR stream and closes it on destruction. A null stream is allowed: the object is then
// finished from the start.
class posix_directory : public base_directory {
 public:
  explicit posix_directory(DIR* stream) : stream_(stream), finished_(!stream) {}
  ~posix_directory() override {
    if (stream_ != nullptr) ::closedir(stream_);
  }

  // Stores the next entry's name and kind, passing over "." and "..". False means the end or a
  // failure; a read error sets ec, while a plain end leaves ec as it was.
  bool advance(std::error_code& ec, std::string& name) override {
    if (stream_ == nullptr) {
      ec = generic_error(EINVAL);
      return false;
    }
    for (;;) {
      // readdir returns null both at the end and on an error, and only errno tells them apart. It
      // is cleared before each call so that an older value is not taken for a read error.
      errno = 0;
      const dirent* entry = ::readdir(stream_);
      if (entry == nullptr) break;
      if (std::strcmp(entry->d_name, ".") == 0 ||
          std::strcmp(entry->d_name, "..") == 0) {
        continue;
      }
      // The name is copied because the next readdir may reuse the entry's storage.
      name = entry->d_name;
      type_ = listed_type(entry->d_type);
      return true;
    }
    if (errno != 0) ec = errno_error();
    name.clear();
    type_ = file_type::unknown;
    // Set after a read error as well, so a loop that tests finished() stops in both cases.
    finished_ = true;
    return false;
  }

  bool finished() const override { return finished_; }

  file_type entry_type() const override { return type_; }

 private:
  // The kind readdir reports in d_type; DT_UNKNOWN where the file system
  // leaves it to a status query.
  static file_type listed_type(unsigned char d_type) {
    switch (d_type) {
      case DT_REG: return file_type::regular;
      case DT_DIR: return file_type::directory;
      case DT_LNK: return file_type::symlink;
      case DT_BLK: return file_type::block;
      case DT_CHR: return file_type::character;
      case DT_FIFO: return file_type::fifo;
      case DT_SOCK: return file_type::socket;
      default: return file_type::unknown;
    }
  }

  DIR* stream_;
  bool finished_;
  file_type type_ = file_type::unknown;
};

}  // namespace

// Follows links, so a link whose target is missing yields false with ec clear. False with ec set
// means the question could not be answered.
bool posix_filesystem::exists(const path& p, std::error_code& ec) const {
  const std::string text = p.toUnixyPath();
  struct stat st;
  if (::stat(text.c_str(), &st) == 0) {
    ec.clear();
    return true;
  }
  if (errno == ENOENT || errno == ENOTDIR) {
    ec.clear();
  } else {
    ec = errno_error();
  }
  return false;
}

file_status posix_filesystem::status(const path& p,
                                     std::error_code& ec) const {
  const std::string text = p.toUnixyPath();
  struct stat st;
  const int rc = ::stat(text.c_str(), &st);
  return status_of(rc, st, ec);
}

// Uses lstat, so a final link is described itself, even when its target is missing.
file_status posix_filesystem::symlink_status(const path& p,
                                             std::error_code& ec) const {
  const std::string text = p.toUnixyPath();
  struct stat st;
  const int rc = ::lstat(text.c_str(), &st);
  return status_of(rc, st, ec);
}

// A result of -1 has two meanings: with ec set the query failed, with ec clear the path names
// something other than a regular file, such as a folder.
std::int64_t posix_filesystem::file_size(const path& p,
                                         std::error_code& ec) const {
  const std::string text = p.toUnixyPath();
  struct stat st;
  if (::stat(text.c_str(), &st) != 0) {
    ec = errno_error();
    return -1;
  }
  ec.clear();
  return S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : -1;
}

path posix_filesystem::read_symlink(const path& p, std::error_code& ec) const {
  const std::string text = p.toUnixyPath();
  struct stat st;
  if (::lstat(text.c_str(), &st) != 0) {
    ec = errno_error();
    return path();
  }
  // The recorded length normally fits in one call; a link whose text grew
  // meanwhile (or whose length is not recorded) gets a doubled buffer.
  std::vector<char> buffer(st.st_size > 0 ? st.st_size + 1 : 1024, '\0');
  for (;;) {
    // readlink cuts a long text without reporting it, so a completely filled buffer may hold only
    // a part. A 10-byte link gets 11 bytes of room; got = 10 is below 11 and proves the text
    // complete.
    const ssize_t got = ::readlink(text.c_str(), buffer.data(), buffer.size());
    if (got < 0) {
      ec = errno_error();
      return path();
    }
    if (static_cast<std::size_t>(got) < buffer.size()) {
      ec.clear();
      // readlink writes no terminator, so the length is passed along with the buffer.
      return path::fromUnixyPath(std::string(buffer.data(), got));
    }
    buffer.assign(buffer.size() * 2, '\0');
  }
}

// Asks for read and write access together, so a file that can only be written yields false. Denied
// permission is a plain no with ec clear; other causes, such as a missing file, set ec.
bool posix_filesystem::is_writable(const path& p, std::error_code& ec) const {
  const std::string text = p.toUnixyPath();
  if (::access(text.c_str(), R_OK | W_OK) == 0) {
    ec.clear();
    return true;
  }
  if (errno == EACCES) {
    ec.clear();
  } else {
    ec = errno_error();
  }
  return false;
}

// The returned pointer is never null, even on failure, so ec has to be checked. A directory object
// without a stream answers advance with EINVAL.
std::unique_ptr<base_directory> posix_filesystem::open_directory(
    const path& p, std::error_code& ec) const {
  const std::string text = p.toUnixyPath();
  DIR* stream = ::opendir(text.c_str());
  if (stream == nullptr) {
    ec = errno_error();
  } else {
    ec.clear();
  }
  return std::make_unique<posix_directory>(stream);
}

// Answers for paths that do not exist yet by climbing to the nearest existing ancestor: for
// /data/new/sub with only /data present, /data is measured. A relative path that is missing
// entirely ends as the empty path, whose text "." means the current folder.
space_info posix_filesystem::space(const path& p, std::error_code& ec) const {
  path probe = p;
  while (!probe.components.empty()) {
    const file_status st = status(probe, ec);
    if (ec) return space_info();
    if (st.type != file_type::not_found) break;
    ec.clear();
    // The shortened path is built in full before it is assigned, so the iterators into probe stay
    // valid while they are read.
    probe = path(probe.components.begin(), probe.components.end() - 1,
                 probe.root);
  }
  const std::string text = probe.toUnixyPath();
  struct statvfs figures;
  if (::statvfs(text.c_str(), &figures) != 0) {
    ec = errno_error();
    return space_info();
  }
  ec.clear();
  // statvfs counts blocks in units of f_frsize, not f_bsize: 1000 blocks of 4096 bytes are 4096000
  // bytes. f_bavail is the part open to ordinary users and can be smaller than f_bfree.
  const std::uint64_t block = figures.f_frsize;
  return {true, figures.f_blocks * block, figures.f_bfree * block,
          figures.f_bavail * block};
}

bool posix_filesystem::resize(const path& p, std::size_t size,
                              std::error_code& ec) const {
  // Mode "w" creates the file or empties an existing one, so old contents do not survive and the
  // new length reads as zeros.
  file_handle h = open_file(p, "w", ec);
  if (ec) return false;
  // Writing the last byte makes the file `size` bytes long; nothing needs
  // writing for an empty file.
  if (size > 0) {
    static const char kZero = '\0';
    // For size 5 the position becomes 4 and one byte is written there. With size 0 the subtraction
    // would wrap around, hence the test above.
    if (!set_file_pointer(h, size - 1, ec) || !write_file(h, &kZero, 1, ec)) {
      // The error of closing goes to a scratch code so that ec keeps the cause of the failed seek
      // or write.
      std::error_code scratch;
      close_file(h, scratch);
      return false;
    }
  }
  // The byte may only reach the disk while closing; a close that fails means
  // the file did not get its length.
  return close_file(h, ec);
}

path posix_filesystem::temp_directory_path(std::error_code& ec) const {
  ec.clear();
  // The first variable that is set wins, in this order. Its value is not checked to be an existing
  // folder.
  for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    if (const char* value = std::getenv(name)) {
      return path::fromUnixyPath(std::string(value));
    }
  }
  return path::fromUnixyPath(std::string("/tmp"));
}

path posix_filesystem::getcwd(std::error_code& ec) const {
  // This is only a starting size, since the loop below doubles it on demand. pathconf returns -1
  // when there is no limit or it cannot tell.
  long length = ::pathconf(".", _PC_PATH_MAX);
  if (length == -1) length = 1024;
  if (length > 10240) length = 10240;
  char* buffer = static_cast<char*>(std::malloc(length));
  if (buffer == nullptr) {
    ec = errno_error();
    return path();
  }
  while (::getcwd(buffer, length) == nullptr) {
    if (errno != ERANGE) {
      ec = errno_error();
      std::free(buffer);
      return path();
    }
    length *= 2;
    // The result goes into a separate pointer because a failing realloc leaves the old block
    // allocated, and it must still be freed.
    char* grown = static_cast<char*>(std::realloc(buffer, length));
    if (grown == nullptr) {
      ec = errno_error();
      std::free(buffer);
      return path();
    }
    buffer = grown;
  }
  ec.clear();
  path result = path::fromUnixyPath(std::string(buffer));
  std::free(buffer);
  return result;
}

bool posix_filesystem::chdir(const path& p, std::error_code& ec) const {
  const std::string text = p.toUnixyPath();
  if (::chdir(text.c_str()) != 0) {
    ec = errno_error();
    return false;
  }
  ec.clear();
  return true;
}

// realpath also resolves links, "." and "..", and fails when a component does not exist. Given a
// null buffer it allocates the result itself, which is why free is called here.
path posix_filesystem::absolute_path(const path& p,
                                     std::error_code& ec) const {
  const std::string text = p.toUnixyPath();
  char* resolved = ::realpath(text.c_str(), nullptr);
  if (resolved == nullptr) {
    ec = errno_error();
    return path();
  }
  ec.clear();
  path result = path::fromUnixyPath(std::string(resolved));
  std::free(resolved);
  return result;
}

// An existing folder counts as success. The probe does not follow links, so a link to a folder
// goes on to ::mkdir and fails with EEXIST. Parents are not created.
bool posix_filesystem::mkdir(const path& p, std::error_code& ec) const {
  const file_status st = symlink_status(p, ec);
  if (ec) return false;
  if (st.type == file_type::directory) return true;
  const std::string text = p.toUnixyPath();
  if (::mkdir(text.c_str(), 0775) != 0) {
    ec = errno_error();
    return false;
  }
  ec.clear();
  return true;
}

// Succeeds only when the path ends as a real folder owned by the effective user with mode 0700,
// whether it was just created or existed before.
bool posix_filesystem::make_private_folder(const path& p,
                                           std::error_code& ec) const {
  const std::string text = p.toUnixyPath();
  // EEXIST is let through here because the checks below decide whether the existing entry is
  // acceptable. O_NOFOLLOW and O_DIRECTORY make the open fail when it is a link or a file.
  if (::mkdir(text.c_str(), 0700) != 0 && errno != EEXIST) {
    ec = errno_error();
    return false;
  }
  // Through a descriptor: what is changed is the folder that was checked.
  const int fd =
      ::open(text.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ec = errno_error();
    return false;
  }
  struct stat st {};
  bool done = false;
  // Ownership is tested before the mode is touched; another owner's folder yields EPERM. fchmod
  // runs only when the twelve bits differ from 0700, as with 0755 or 02700.
  if (::fstat(fd, &st) != 0) {
    ec = errno_error();
  } else if (st.st_uid != ::geteuid()) {
    ec = generic_error(EPERM);
  } else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
    ec = errno_error();
  } else {
    ec.clear();
    done = true;
  }
  ::close(fd);
  return done;
}

bool posix_filesystem::rmdir(const path& p, std::error_code& ec) const {
  // Only absence short-cuts; a failed probe still lets rmdir say why.
  const file_status st = symlink_status(p, ec);
  // An absent folder counts as removed, so repeating a removal succeeds.
  if (st.type == file_type::not_found) {
    ec.clear();
    return true;
  }
  const std::string text = p.toUnixyPath();
  if (::rmdir(text.c_str()) != 0) {
    ec = errno_error();
    return false;
  }
  ec.clear();
  return true;
}

// An existing file at the target is replaced in one step. Moving between file systems fails with
// EXDEV; nothing is copied instead.
bool posix_filesystem::rename(const path& from, const path& to,
                              std::error_code& ec) const {
  const std::string from_text = from.toUnixyPath();
  const std::string to_text = to.toUnixyPath();
  if (::rename(from_text.c_str(), to_text.c_str()) != 0) {
    ec = errno_error();
    return false;
  }
  ec.clear();
  return true;
}

// The link comes first here, while ::symlink takes the target first. The target need not exist.
// The line goes to stderr before the attempt, so it appears for failed links too.
bool posix_filesystem::symlink(const path& link, const path& target,
                               std::error_code& ec) const {
  const std::string link_text = link.toUnixyPath();
  const std::string target_text = target.toUnixyPath();
  const std::string line = "Symlink " + target_text + " : " + link_text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  if (::symlink(target_text.c_str(), link_text.c_str()) != 0) {
    ec = errno_error();
    return false;
  }
  ec.clear();
  return true;
}

bool posix_filesystem::set_executable(const path& p, bool on,
                                      std::error_code& ec) const {
  const std::string text = p.toUnixyPath();
  struct stat st;
  if (::lstat(text.c_str(), &st) != 0) {
    ec = errno_error();
    return false;
  }
  // chmod follows links, so the lstat check refuses a link with EINVAL before chmod could change
  // its target. Folders are refused as well.
  if (!S_ISREG(st.st_mode)) {
    ec = generic_error(EINVAL);
    return false;
  }
  constexpr mode_t kExecuteBits = S_IXUSR | S_IXGRP | S_IXOTH;
  const mode_t old_mode = st.st_mode & 07777;
  // Turning on makes 0644 into 0755, and turning off reverses that. All three execute bits are set
  // whatever the read bits are: 0600 becomes 0711.
  const mode_t new_mode = on ? (old_mode | kExecuteBits)
                             : (old_mode & ~kExecuteBits);
  if (::chmod(text.c_str(), new_mode) != 0) {
    ec = errno_error();
    return false;
  }
  ec.clear();
  return true;
}

// For a link this is the time of the link itself. ec is written only on failure, so it tells
// something only if it was clear before the call.
file_time posix_filesystem::last_write_time(const path& p,
                                            std::error_code& ec) const {
  const std::string text = p.toUnixyPath();
  struct stat st;
  if (::lstat(text.c_str(), &st) != 0) {
    ec = errno_error();
    return file_time();
  }
  return modified_of(st);
}

file_handle posix_filesystem::open_file(const path& p, const char* mode,
                                        std::error_code& ec) const {
  const std::string text = p.toUnixyPath();
  const bool exclusive = std::strchr(mode, 'x') != nullptr;
  const bool never_waits = std::strchr(mode, 'n') != nullptr;
  for (;;) {
    std::FILE* stream = exclusive || never_waits ? open_descriptor(text.c_str(), mode)
                                                 : std::fopen(text.c_str(), mode);
    if (stream != nullptr) {
      ec.clear();
      return file_handle{stream};
    }
    // Without blocking, EAGAIN tells that the open would have to wait.
    if (errno != EINTR && (errno != EAGAIN || never_waits)) {
      ec = errno_error();
      return file_handle();
    }
  }
}

// Measures by seeking to the end and then back, so the caller's position is unchanged on success.
// The stream must be seekable; a pipe fails at the first ftello.
std::int64_t posix_filesystem::file_size(file_handle& h,
                                         std::error_code& ec) const {
  if (h.stream == nullptr) {
    ec = generic_error(EINVAL);
    return -1;
  }
  const off_t position = ::ftello(h.stream);
  if (position < 0 || ::fseeko(h.stream, 0, SEEK_END) != 0) {
    ec = errno_error();
    return -1;
  }
  const off_t size = ::ftello(h.stream);
  if (size < 0 || ::fseeko(h.stream, position, SEEK_SET) != 0) {
    ec = errno_error();
    return -1;
  }
  return size;
}

bool posix_filesystem::close_file(file_handle& h, std::error_code& ec) const {
  // Closing an empty handle succeeds and leaves ec alone, so a second close does no harm.
  if (h.stream == nullptr) return true;
  // fclose releases the stream even when it fails, so the handle is emptied
  // either way: a caller that closes again must not free the stream twice.
  const int result = std::fclose(h.stream);
  h.stream = nullptr;
  if (result != 0) {
    ec = errno_error();
    return false;
  }
  ec.clear();
  return true;
}

// Reads up to n bytes and shrinks out to what arrived. With n = 100 and 30 bytes left, out holds
// 30 and the result is true, so the end of the file shows as out.size() < n.
bool posix_filesystem::read_file(file_handle& h, std::string& out,
                                 std::size_t n, std::error_code& ec) const {
  out.resize(n);
  if (h.stream == nullptr) {
    ec = generic_error(EINVAL);
    return false;
  }
  std::size_t done = 0;
  bool at_end = false;
  while (done < n && !at_end) {
    const std::size_t got = std::fread(&out[done], 1, n - done, h.stream);
    if (got < n - done) {
      if (std::ferror(h.stream)) {
        // The bytes that arrived before the error stay in out.
        out.resize(done + got);
        ec = generic_error(EIO);
        return false;
      }
      // A short read without a stream error is the end of the file.
      at_end = true;
    }
    done += got;
  }
  out.resize(done);
  return true;
}

bool posix_filesystem::write_file(file_handle& h, const char* data,
                                  std::size_t n, std::error_code& ec) const {
  // Writing nothing succeeds even with an empty handle.
  if (n == 0) return true;
  if (h.stream == nullptr) {
    ec = generic_error(EINVAL);
    return false;
  }
  std::size_t done = 0;
  while (done < n) {
    // errno is cleared first so that a short write is judged by its own
    // cause, never by one left over from an earlier call.
    errno = 0;
    done += std::fwrite(data + done, 1, n - done, h.stream);
    if (done == n) break;
    const int cause = errno;
    if (cause == EINTR || cause == EAGAIN) {
      // The stream's error flag stays set until it is cleared. The next round resumes after the
      // accepted bytes: with 4 of 10 written, it sends the remaining 6.
      std::clearerr(h.stream);
      continue;
    }
    // A short write that left errno at zero becomes EIO, so ec never reads as success when the
    // result is false.
    ec = generic_error(cause != 0 ? cause : EIO);
    return false;
  }
  return true;
}

// Counts from the start of the file. A position past the end is allowed and does not lengthen the
// file until something is written there, which resize relies on.
bool posix_filesystem::set_file_pointer(file_handle& h, std::size_t offset,
                                        std::error_code& ec) const {
  if (h.stream == nullptr) {
    ec = generic_error(EINVAL);
    return false;
  }
  if (::fseeko(h.stream, static_cast<off_t>(offset), SEEK_SET) != 0) {
    ec = errno_error();
    return false;
  }
  return true;
}

// std::remove deletes a file or an empty folder, and a link rather than its target. Unlike rmdir
// above, a missing path is an error here.
bool posix_filesystem::remove_impl(const path& p, std::error_code& ec) const {
  const std::string text = p.toUnixyPath();
  if (std::remove(text.c_str()) != 0) {
    ec = errno_error();
    return false;
  }
  ec.clear();
  return true;
}

bool posix_filesystem::sync_file(file_handle& h, std::error_code& ec) const {
  if (h.stream == nullptr) {
    ec = generic_error(EINVAL);
    return false;
  }
  if (std::fflush(h.stream) != 0 || ::fsync(::fileno(h.stream)) != 0) {
    ec = errno_error();
    return false;
  }
  return true;
}

namespace {

// Runs `flush` on a read-only descriptor of `p`, opened without blocking
// (a fifo there does not wait for a writer); its error, or the open's, goes
// to `ec`.
bool flush_through(const path& p, int flags, int (*flush)(int), std::error_code& ec) {
  const std::string text = p.toUnixyPath();
  const int fd = ::open(text.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | flags);
  if (fd < 0) {
    ec = errno_error();
    return false;
  }
  const bool flushed = flush(fd) == 0;
  if (flushed) {
    ec.clear();
  } else {
    ec = errno_error();
  }
  ::close(fd);
  return flushed;
}

}  // namespace

bool posix_filesystem::sync_folder(const path& p, std::error_code& ec) const {
  return flush_through(p, O_DIRECTORY, ::fsync, ec);
}

bool posix_filesystem::sync_filesystem(const path& p, std::error_code& ec) const {
  return flush_through(p, 0, ::syncfs, ec);
}

}  // namespace filesystem
}  // namespace brenik
