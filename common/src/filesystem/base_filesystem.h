// The abstract file-system interface through which the whole system reads,
// writes, walks and removes files. Code that needs the disk takes a
// base_filesystem& and never calls the operating system itself, so another
// file system (a test double, for one) can stand in for the real one.
//
// Error convention, for every operation:
//   - Every operation is const, takes a std::error_code& last and never
//     throws for an I/O failure.
//   - On failure the error code receives the cause, an errno value in the
//     generic category (std::errc::not_supported for an operation the file
//     system lacks), and the result is the operation's failure value: false,
//     -1, an empty path, the status {unknown, perms::unknown}, a null handle
//     or reader, or a space_info whose `valid` is false.
//   - On success the error code is cleared, except that last_write_time and
//     the operations on open file handles leave it untouched; a caller that
//     runs a sequence of those starts from a cleared code and tests it after
//     each call.
//   - An absent path is an answer, not an error, for exists (false) and the
//     two status operations (not_found); remove, recursive_remove and rmdir
//     count it as success. For every other operation it is an error.
//
// Implementations hold no state and must allow concurrent calls on distinct
// paths, handles and readers.

#ifndef BRENIK_FILESYSTEM_BASE_FILESYSTEM_H_
#define BRENIK_FILESYSTEM_BASE_FILESYSTEM_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "filesystem/base_directory.h"
#include "filesystem/file_handle.h"
#include "filesystem/file_status.h"
#include "filesystem/path.h"
#include "filesystem/space_info.h"

namespace brenik {
namespace filesystem {

// The most symbolic links canonical() follows in one resolution. One more
// fails with ELOOP, so a link cycle that the status check does not catch (a
// file system that changes meanwhile, or one that cannot detect cycles)
// cannot make it run without end.
inline constexpr std::size_t MAX_LINK_RESTARTS = 40;

class base_filesystem {
 public:
  virtual ~base_filesystem() = default;

  // Every virtual operation below, as declared here, fails with
  // std::errc::not_supported and returns its failure value, except copy_file,
  // which works on top of the others, and the three sync operations at the
  // end, which succeed doing nothing: a file system that keeps nothing in
  // memory has nothing to flush. They are listed in slot order;
  // implementations override them in the same order.

  // The path names something (links followed). Absent: false, cleared.
  virtual bool exists(const path& p, std::error_code& ec) const;
  // Kind and permission word, links followed. Absent: {not_found, unknown}.
  virtual file_status status(const path& p, std::error_code& ec) const;
  // The same without following a final link.
  virtual file_status symlink_status(const path& p, std::error_code& ec) const;
  // Size of a regular file; -1 for any other kind.
  virtual std::int64_t file_size(const path& p, std::error_code& ec) const;
  // The stored text of a link, read as unixy text (it may be relative).
  virtual path read_symlink(const path& p, std::error_code& ec) const;
  // The process may both read and write the path.
  virtual bool is_writable(const path& p, std::error_code& ec) const;
  // A reader over the folder's entries.
  virtual std::unique_ptr<base_directory> open_directory(
      const path& p, std::error_code& ec) const;
  // Figures of the file system holding the path.
  virtual space_info space(const path& p, std::error_code& ec) const;
  // Makes the file exactly `size` zero bytes long; former contents are lost.
  virtual bool resize(const path& p, std::size_t size,
                      std::error_code& ec) const;
  // The folder for temporary files.
  virtual path temp_directory_path(std::error_code& ec) const;
  // The process's current folder.
  virtual path getcwd(std::error_code& ec) const;
  // Changes the current folder of the whole process.
  virtual bool chdir(const path& p, std::error_code& ec) const;
  // Absolute form of an existing path, links resolved.
  virtual path absolute_path(const path& p, std::error_code& ec) const;
  // Creates one folder; an existing folder is success.
  virtual bool mkdir(const path& p, std::error_code& ec) const;
  // Creates the last component as a folder that only its owner may enter,
  // whatever the process's creation mask, or takes the folder already there,
  // and leaves its permission bits 0700 exactly. The bits are set on the
  // folder that was checked, never on the target of a link put there
  // meanwhile. A symbolic link (ELOOP, or ENOTDIR on systems that report
  // that), a file (ENOTDIR) and a folder of another user than the effective
  // one (EPERM) are left as they are and fail.
  virtual bool make_private_folder(const path& p, std::error_code& ec) const;
  // Removes one empty folder; an absent folder is success.
  virtual bool rmdir(const path& p, std::error_code& ec) const;
  // Moves or renames, replacing an existing file at `to`.
  virtual bool rename(const path& from, const path& to,
                      std::error_code& ec) const;
  // Creates at `link` a symbolic link whose text is `target`.
  virtual bool symlink(const path& link, const path& target,
                       std::error_code& ec) const;
  // Replaces `to` with a copy of `from` whose execute bits are set exactly
  // when `executable` is true. The copy is written to a fresh temporary file
  // beside `to` and renamed into place, so `to` never holds a partial copy;
  // the temporary file is removed on every failure. The source is never
  // changed.
  virtual bool copy_file(const path& from, const path& to, bool executable,
                         std::error_code& ec) const;
  // Sets or clears all execute bits of a regular file.
  virtual bool set_executable(const path& p, bool on,
                              std::error_code& ec) const;
  // Modification time of the path itself (a final link is not followed).
  // Failure: the epoch. Success leaves the error code untouched.
  virtual file_time last_write_time(const path& p, std::error_code& ec) const;
  // Opens with an fopen mode text ("rb", "wb", "w"). A mode holding "x"
  // creates the file exclusively and never through a symbolic link. A read
  // mode holding "n" ("rbn") never waits in the open, as for a FIFO without
  // a writer or a device, and opens a regular file only: anything else
  // fails (EISDIR for a folder, ENXIO for the other kinds) without a byte
  // read.
  virtual file_handle open_file(const path& p, const char* mode,
                                std::error_code& ec) const;

  // Operations on open handles; success leaves the error code untouched.

  // Size of an open file; its position is kept.
  virtual std::int64_t file_size(file_handle& h, std::error_code& ec) const;
  // Closes the file; a null handle is success. The handle becomes null
  // either way, since the stream is released even when closing fails. On
  // success the error code is cleared.
  virtual bool close_file(file_handle& h, std::error_code& ec) const;
  // Reads up to n bytes into `out`, which is cut to what was read. An empty
  // `out` after success means end of file.
  virtual bool read_file(file_handle& h, std::string& out, std::size_t n,
                         std::error_code& ec) const;
  // Writes all n bytes.
  virtual bool write_file(file_handle& h, const char* data, std::size_t n,
                          std::error_code& ec) const;
  // Moves to `offset` bytes from the start.
  virtual bool set_file_pointer(file_handle& h, std::size_t offset,
                                std::error_code& ec) const;

  // Removes one file, link or empty folder without looking first. Callers
  // should use remove(), which treats an absent path as success.
  virtual bool remove_impl(const path& p, std::error_code& ec) const;

  // Durability. What the operations above change may stay in memory for a
  // while; after a power loss or a crash of the system a renamed file can
  // come back empty, or a rename can be undone. These make changes reach the
  // disk: a caller that records a state (a version file, an exchanged
  // folder) first syncs what that state stands for, then records it, then
  // syncs the record. A failed sync means the data may not be on the disk,
  // and fails the step that called it as a failed write would. In the base
  // each succeeds at once, with the error code cleared.

  // Makes what was written through the open handle reach the disk: its
  // buffered bytes are handed to the system, which writes them and the
  // file's size. Success leaves the error code untouched, as for the other
  // operations on handles.
  virtual bool sync_file(file_handle& h, std::error_code& ec) const;
  // Makes the folder's entries (names created, renamed or removed in it)
  // reach the disk; a final link is followed.
  virtual bool sync_folder(const path& p, std::error_code& ec) const;
  // Makes everything written to the file system that holds `p` reach the
  // disk: file contents and folder entries, whoever wrote them. One call
  // stands for a sync of every file and folder changed there. On Linux it is
  // syncfs, which reports the write-back errors met since the last call
  // (from Linux 5.8). A macOS layer, which has no such call, would sync each
  // file when its writing handle is closed and each folder it changed, and
  // here issue one fcntl F_FULLFSYNC on `p`, which makes the drive write
  // its own cache.
  virtual bool sync_filesystem(const path& p, std::error_code& ec) const;

  // Compound operations, built on the virtual ones only, so they work on
  // every implementation. Each reports the first error it meets and stops
  // there; nothing already done is undone.

  // Removes one file, link or empty folder; a final link is removed, never
  // its target. An absent path counts as removed.
  bool remove(const path& p, std::error_code& ec) const;
  // Removes a file, a link or a whole folder tree, depth first. Links are
  // removed, never followed. The first entry that cannot be removed stops
  // the walk; the rest stays in place.
  bool recursive_remove(const path& p, std::error_code& ec) const;
  // Creates a folder and every missing folder above it, top-most first. A
  // relative path is taken below the current folder; ".." is resolved on the
  // text first. Fails with ENOENT when even the root is missing and with
  // ENOTDIR when something in the way is not a folder.
  bool recursive_mkdir(const path& p, std::error_code& ec) const;
  // Copies `from` to `to`, links never followed: a folder tree is created
  // again below `to` (an existing folder there is used as it is), each
  // regular file is copied with copy_file keeping its owner's execute bit,
  // and each link is made anew with the same text. Fifos, sockets and
  // devices are left out. Every file is a copy of its own, never a second
  // name of the source, so a later change of the copy leaves the source as
  // it was. The first failure stops the copy; what was copied stays.
  bool recursive_copy(const path& from, const path& to, std::error_code& ec) const;
  // Whether p could be written or created: is_writable of the nearest
  // existing path at or above p (a relative path ends at the current folder).
  // Not called by either program; kept among the compound operations that
  // every file system shares.
  bool recursive_is_writable(const path& p, std::error_code& ec) const;

  // Path resolution, also built on the virtual operations only. On failure
  // the error code holds the cause and the result is the failure value each
  // one names; on success the error code is cleared (absolute_path with a
  // rooted p leaves it untouched).

  // The absolute path of an existing file with every symbolic link, "." and
  // ".." resolved. ".." always leads to the real parent of what precedes it.
  // Fails, with the empty path, with ENOENT when p does not exist, with ELOOP
  // past MAX_LINK_RESTARTS links, and otherwise with the error of the first
  // operation that failed (getcwd, absolute_path, status, symlink_status,
  // read_symlink). The current folder must be obtainable even for a rooted p.
  path canonical(const path& p, std::error_code& ec) const;

  // canonical() of the longest leading part of p that exists, followed by the
  // rest of p as text; that rest is made lexically normal only when it holds
  // "." or "..". When no component of p exists, p made lexically normal (and
  // not made absolute). Fails, with the empty path, with the error of a status
  // query that failed or of canonical().
  path weakly_canonical(const path& p, std::error_code& ec) const;

  // The path that leads from `base` to `p`, both taken weakly_canonical: as
  // many ".." as `base` has components after the two paths' common start, then
  // the rest of `p`. The empty path when they are the same. Fails, with `p`
  // unchanged, with ENOENT when the two roots differ, or with the error of
  // weakly_canonical().
  // Not called by either program; kept with the other resolutions for callers
  // that show a path below a folder.
  path relative(const path& p, const path& base, std::error_code& ec) const;

  // Whether `p` lies in the folder tree of `folder` (or is `folder`), both
  // taken weakly_canonical; whole components are compared, so /a/bc is not
  // inside /a/b. Fails, with false, with the error of weakly_canonical().
  bool is_in_subtree(const path& folder, const path& p, std::error_code& ec) const;

  // A rooted p as it is (the error code untouched); a relative p below the
  // absolute form of `base` (base_filesystem::absolute_path). When `base`
  // cannot be resolved, the error code holds why and the result is p.
  // Not called by either program, which resolve against the current folder.
  path absolute_path(const path& p, const path& base, std::error_code& ec) const;
};

}  // namespace filesystem
}  // namespace brenik

#endif  // BRENIK_FILESYSTEM_BASE_FILESYSTEM_H_
