// A file system for tests: the real disk (it is a posix_filesystem), except
// where a test told it to fail.
//
// Tests run as root, so refusals, full disks and I/O errors cannot be made
// on the real disk; this is how error paths get exercised.
//
// A fault names one operation, the paths it applies to and an errno value.
// When a call of that operation meets a matching path, it fails as if its
// system call had returned that errno, and does nothing on the disk: it
// returns the operation's failure value with the error in the generic
// category. As on the real disk, ENOENT or ENOTDIR make exists and the two
// status operations report absence with a cleared error code, and EACCES
// makes is_writable answer false with a cleared error code.
//
//   - Operations with two paths (rename, symlink, copy_file) fail when
//     either path matches; temp_directory_path and getcwd are matched
//     against the empty path.
//   - Operations on open handles (handle_file_size, read_file, write_file,
//     set_file_pointer, sync_file, close_file) match the path the handle was opened
//     with, and a reader's advance matches the folder it reads. A failing
//     close_file still releases the stream, as fclose does.
//   - `after` lets work pass before the fault fires: for write_file and
//     read_file the bytes per handle (a write that crosses the limit writes
//     the bytes up to it, then fails: a disk that fills up); for advance the
//     entries per reader; for every other operation the matching calls.
//     Once it fires, a fault fires on every later matching call until
//     clear(); a filter with state of its own can make it fire once.
//   - The operations that are built on others, both posix_filesystem's own
//     (mkdir and rmdir probe with symlink_status, space with status, resize
//     opens, seeks, writes and closes) and the interface's compound ones
//     (copy_file, remove, recursive_remove, ...), call the virtual operations
//     of this object, so a fault on an inner operation shows through them.
//
// The sync operations do on the real disk what posix_filesystem does.
//
// Every change that went through and every sync is also kept, in order, in
// a journal (see journal_entry), so that a test can tell whether data
// reached the disk before the name that records it.
//
// Example: the disk fills up after 4 KiB written to any copy's temporary.
//   faulty_filesystem fs;
//   fs.fail(fs_operation::write_file,
//           faulty_filesystem::name_starts_with("run.tmp"), ENOSPC, 4096);
//
// Faults may be added from any thread; readers it handed out must not
// outlive the file system.

#ifndef BRENIK_TESTS_SUPPORT_FILESYSTEM_FAULTY_FILESYSTEM_H_
#define BRENIK_TESTS_SUPPORT_FILESYSTEM_FAULTY_FILESYSTEM_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "filesystem/posix_filesystem.h"

namespace brenik {
namespace test {

enum class fs_operation {
  exists,
  status,
  symlink_status,
  file_size,
  read_symlink,
  is_writable,
  open_directory,
  space,
  resize,
  temp_directory_path,
  getcwd,
  chdir,
  absolute_path,
  mkdir,
  make_private_folder,
  rmdir,
  rename,
  symlink,
  copy_file,
  set_executable,
  last_write_time,
  open_file,
  handle_file_size,  // file_size of an open handle
  close_file,
  read_file,
  write_file,
  set_file_pointer,
  remove_impl,
  advance,  // base_directory::advance of a reader from open_directory
  sync_file,
  sync_folder,
  sync_filesystem,
};

// One call that the journal kept: a sync, or a change to the disk that
// succeeded. Writes are kept once per handle, at its first write_file with
// bytes; `first` is the path the handle was opened with. `second` is the
// destination of a rename and the link text of a symlink, else empty. The
// changes kept are write_file, rename, symlink, mkdir, rmdir and
// remove_impl; the compound operations show as the ones they are made of.
struct journal_entry {
  fs_operation op;
  filesystem::path first;
  filesystem::path second;
};

// An errno value as the file systems report it: in the generic category.
std::error_code errno_code(int value);

// A value no file-system operation produces, stored in an error code before
// a call so that a test can tell "cleared" (kCleared) from "left alone".
inline const std::error_code kStale =
    std::make_error_code(std::errc::interrupted);
inline const std::error_code kCleared;

// Tells which paths a fault applies to. It is called under a lock, so a
// filter with state of its own (say, one that accepts only its first call)
// needs no locking.
using path_filter = std::function<bool(const filesystem::path&)>;

class faulty_filesystem : public filesystem::posix_filesystem {
 public:
  // The path itself.
  static path_filter exactly(const filesystem::path& p);
  // The folder itself and everything below it.
  static path_filter within(const filesystem::path& folder);
  // Every path whose last component begins with `prefix`.
  static path_filter name_starts_with(const std::string& prefix);
  // Every path.
  static path_filter any_path();

  // From now on, `op` fails with errno value `error` on the paths `where`
  // accepts, once `after` units passed (see above). When several faults
  // match, the first one added decides.
  void fail(fs_operation op, path_filter where, int error,
            std::uint64_t after = 0);
  // Removes every fault; the file system behaves like the real disk again.
  void clear();

  // How many calls failed because of a fault so far.
  std::size_t failures() const;
  // Handles opened through this file system and not closed yet.
  std::size_t open_handles() const;
  // What the journal holds so far, oldest first.
  std::vector<journal_entry> journal() const;

  bool exists(const filesystem::path& p, std::error_code& ec) const override;
  filesystem::file_status status(const filesystem::path& p,
                                 std::error_code& ec) const override;
  filesystem::file_status symlink_status(const filesystem::path& p,
                                         std::error_code& ec) const override;
  std::int64_t file_size(const filesystem::path& p,
                         std::error_code& ec) const override;
  filesystem::path read_symlink(const filesystem::path& p,
                                std::error_code& ec) const override;
  bool is_writable(const filesystem::path& p,
                   std::error_code& ec) const override;
  std::unique_ptr<filesystem::base_directory> open_directory(
      const filesystem::path& p, std::error_code& ec) const override;
  filesystem::space_info space(const filesystem::path& p,
                               std::error_code& ec) const override;
  bool resize(const filesystem::path& p, std::size_t size,
              std::error_code& ec) const override;
  filesystem::path temp_directory_path(std::error_code& ec) const override;
  filesystem::path getcwd(std::error_code& ec) const override;
  bool chdir(const filesystem::path& p, std::error_code& ec) const override;
  filesystem::path absolute_path(const filesystem::path& p,
                                 std::error_code& ec) const override;
  using posix_filesystem::absolute_path;
  bool mkdir(const filesystem::path& p, std::error_code& ec) const override;
  bool make_private_folder(const filesystem::path& p,
                           std::error_code& ec) const override;
  bool rmdir(const filesystem::path& p, std::error_code& ec) const override;
  bool rename(const filesystem::path& from, const filesystem::path& to,
              std::error_code& ec) const override;
  bool symlink(const filesystem::path& link, const filesystem::path& target,
               std::error_code& ec) const override;
  bool copy_file(const filesystem::path& from, const filesystem::path& to,
                 bool executable, std::error_code& ec) const override;
  bool set_executable(const filesystem::path& p, bool on,
                      std::error_code& ec) const override;
  filesystem::file_time last_write_time(const filesystem::path& p,
                                        std::error_code& ec) const override;
  filesystem::file_handle open_file(const filesystem::path& p,
                                    const char* mode,
                                    std::error_code& ec) const override;
  std::int64_t file_size(filesystem::file_handle& h,
                         std::error_code& ec) const override;
  bool close_file(filesystem::file_handle& h,
                  std::error_code& ec) const override;
  bool read_file(filesystem::file_handle& h, std::string& out, std::size_t n,
                 std::error_code& ec) const override;
  bool write_file(filesystem::file_handle& h, const char* data, std::size_t n,
                  std::error_code& ec) const override;
  bool set_file_pointer(filesystem::file_handle& h, std::size_t offset,
                        std::error_code& ec) const override;
  bool remove_impl(const filesystem::path& p,
                   std::error_code& ec) const override;
  bool sync_file(filesystem::file_handle& h, std::error_code& ec) const override;
  bool sync_folder(const filesystem::path& p, std::error_code& ec) const override;
  bool sync_filesystem(const filesystem::path& p, std::error_code& ec) const override;

 private:
  friend class faulty_directory;

  struct fault {
    fs_operation op;
    path_filter where;
    int error;
    std::uint64_t after;
    std::uint64_t passed;  // matching calls let through so far
  };

  // What is known of an open handle.
  struct open_file_info {
    filesystem::path opened;
    std::uint64_t written = 0;
    std::uint64_t read = 0;
    bool journaled = false;  // its writes are in the journal
  };

  // The errno with which a call of `op` on `first` (or `second`) fails, or 0
  // to let it through. Counts the call against the faults' `after`.
  int check(fs_operation op, const filesystem::path& first,
            const filesystem::path* second = nullptr) const;
  // For the operations whose `after` counts units (bytes, entries): the
  // first matching fault, as {error, after}, or {0, 0}. The caller counts
  // the failure when it acts on it.
  std::pair<int, std::uint64_t> unit_fault(fs_operation op,
                                           const filesystem::path& p) const;
  void count_failure() const;
  // Adds `more` to one byte counter of an open handle and returns the new
  // total (0 for a handle opened elsewhere).
  std::uint64_t bytes_moved(const filesystem::file_handle& h,
                            std::uint64_t open_file_info::*counter,
                            std::uint64_t more) const;
  // The path a handle was opened with; the empty path for an unknown one.
  filesystem::path opened_path(const filesystem::file_handle& h) const;
  int check_handle(fs_operation op, const filesystem::file_handle& h) const;
  void forget(const filesystem::file_handle& h) const;
  // Appends to the journal when `done` (the call succeeded); returns `done`.
  bool note(bool done, fs_operation op, const filesystem::path& first,
            const filesystem::path& second = filesystem::path()) const;

  mutable std::mutex mutex_;
  mutable std::vector<fault> faults_;
  mutable std::map<std::FILE*, open_file_info> handles_;
  mutable std::size_t failures_ = 0;
  mutable std::vector<journal_entry> journal_;
};

}  // namespace test
}  // namespace brenik

#endif  // BRENIK_TESTS_SUPPORT_FILESYSTEM_FAULTY_FILESYSTEM_H_
