// The file system of the real disk, over POSIX calls.
//
// It holds no state: create one wherever it is needed; any number may exist
// at once and be used from several threads. Every path reaches the system as
// its unixy text, and every path result is read back as unixy text. Errors
// are the errno of the failing call, in the generic category. Only EINTR and
// EAGAIN are retried, and only when opening or writing a file.
//
// copy_file is the interface's own, built on the operations below.

#ifndef BRENIK_FILESYSTEM_POSIX_FILESYSTEM_H_
#define BRENIK_FILESYSTEM_POSIX_FILESYSTEM_H_

#include "filesystem/base_filesystem.h"

namespace brenik {
namespace filesystem {

class posix_filesystem : public base_filesystem {
 public:
  ~posix_filesystem() override = default;

  // A dangling link, a missing path and a path through a regular file are
  // absent: false with a cleared error code.
  bool exists(const path& p, std::error_code& ec) const override;
  // The permission word is 1 when the owner-execute bit is set, else 0.
  // The time, owner and permission bits are always filled in.
  // ENOENT and ENOTDIR give {not_found, unknown} with a cleared error code.
  file_status status(const path& p, std::error_code& ec) const override;
  file_status symlink_status(const path& p,
                             std::error_code& ec) const override;
  // -1 with a cleared error code for anything but a regular file; -1 with
  // the error for a path that cannot be examined (a missing one too).
  std::int64_t file_size(const path& p, std::error_code& ec) const override;
  // EINVAL for a path that is not a link.
  path read_symlink(const path& p, std::error_code& ec) const override;
  // Read and write access both asked; a refusal (EACCES) is false with a
  // cleared error code; a missing path is an error.
  bool is_writable(const path& p, std::error_code& ec) const override;
  // On failure the reader is returned all the same, already finished; its
  // advance reports EINVAL. Callers decide by the error code. The reader's
  // entry_type is readdir's d_type, unknown where the file system leaves it
  // out.
  std::unique_ptr<base_directory> open_directory(
      const path& p, std::error_code& ec) const override;
  // Missing trailing components are skipped: the figures are those of the
  // nearest existing folder above.
  space_info space(const path& p, std::error_code& ec) const override;
  // Creates the file or truncates it, then extends it to `size` zero bytes.
  // A close that fails is reported: the length may not have reached the disk.
  bool resize(const path& p, std::size_t size,
              std::error_code& ec) const override;
  // The first of TMPDIR, TMP, TEMP and TEMPDIR that is set (even to the
  // empty text), else "/tmp". Never fails; nothing is created or checked.
  path temp_directory_path(std::error_code& ec) const override;
  path getcwd(std::error_code& ec) const override;
  bool chdir(const path& p, std::error_code& ec) const override;
  path absolute_path(const path& p, std::error_code& ec) const override;
  // The override above would hide the base's absolute_path against a folder.
  using base_filesystem::absolute_path;
  // Creates the last component only, with mode 0775. EEXIST when p is a
  // file or a link (a link to a folder included).
  bool mkdir(const path& p, std::error_code& ec) const override;
  // Created with mode 0700, so that no moment lets others add entries.
  bool make_private_folder(const path& p, std::error_code& ec) const override;
  // ENOTEMPTY for a folder with entries, ENOTDIR for a file.
  bool rmdir(const path& p, std::error_code& ec) const override;
  bool rename(const path& from, const path& to,
              std::error_code& ec) const override;
  // Writes "Symlink <target> : <link>" to standard error before trying,
  // whatever the outcome.
  bool symlink(const path& link, const path& target,
               std::error_code& ec) const override;
  // EINVAL for anything but a regular file (a link is not followed). Other
  // permission bits are kept.
  bool set_executable(const path& p, bool on,
                      std::error_code& ec) const override;
  file_time last_write_time(const path& p,
                            std::error_code& ec) const override;
  file_handle open_file(const path& p, const char* mode,
                        std::error_code& ec) const override;

  // A null handle gives EINVAL, except for close_file (success).
  std::int64_t file_size(file_handle& h, std::error_code& ec) const override;
  bool close_file(file_handle& h, std::error_code& ec) const override;
  // A stream error is EIO.
  bool read_file(file_handle& h, std::string& out, std::size_t n,
                 std::error_code& ec) const override;
  // A short write stops with the call's errno (EIO when it left none).
  bool write_file(file_handle& h, const char* data, std::size_t n,
                  std::error_code& ec) const override;
  bool set_file_pointer(file_handle& h, std::size_t offset,
                        std::error_code& ec) const override;

  bool remove_impl(const path& p, std::error_code& ec) const override;

  // fflush, then fsync of the descriptor. A null handle gives EINVAL.
  bool sync_file(file_handle& h, std::error_code& ec) const override;
  // fsync of the folder opened read-only. ENOTDIR for anything else.
  bool sync_folder(const path& p, std::error_code& ec) const override;
  // syncfs of a descriptor of `p` opened read-only and without blocking
  // (`p` may be a file of any kind or a folder; a final link is followed).
  bool sync_filesystem(const path& p, std::error_code& ec) const override;
};

}  // namespace filesystem
}  // namespace brenik

#endif  // BRENIK_FILESYSTEM_POSIX_FILESYSTEM_H_
