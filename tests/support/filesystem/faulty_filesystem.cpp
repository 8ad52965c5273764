/*
 * Carries out file operations on the real disk through posix_filesystem, but lets a test make
 * chosen ones fail with a chosen errno. A test registers faults with fail(); an operation then
 * asks check(), or unit_fault() where the limit counts bytes or entries, and only goes on to the
 * base class if no fault is due. Open files are tracked by their stream, so that an operation on a
 * handle can be matched by the path it was opened with. Successful changes passed through note()
 * build a journal in the order they happened. One non-recursive mutex guards faults, handles,
 * counters and journal, and is not held during the disk operation itself.
 */
#include "support/filesystem/faulty_filesystem.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace brenik {
namespace test {

using filesystem::base_directory;
using filesystem::file_handle;
using filesystem::file_status;
using filesystem::file_time;
using filesystem::file_type;
using filesystem::path;
using filesystem::perms;
using filesystem::space_info;

namespace {

// ENOTDIR counts as absence too: it is the errno for a path that runs through a regular file, as
// in "file/x".
bool means_absent(int error) { return error == ENOENT || error == ENOTDIR; }

// The status a failed stat or lstat gives on the real disk.
file_status failed_status(int error, std::error_code& ec) {
  // Absence is an answer, not an error, so ec is cleared and the type alone tells the caller.
  if (means_absent(error)) {
    ec.clear();
    return {file_type::not_found, perms::unknown};
  }
  ec = errno_code(error);
  return {file_type::unknown, perms::unknown};
}

// The reader of a folder that could not be opened: finished from the start.
class unopened_directory : public base_directory {
 public:
  // Reports EINVAL however often it is called, and clears the name so that a caller cannot take an
  // old one for an entry.
  bool advance(std::error_code& ec, std::string& name) override {
    name.clear();
    ec = errno_code(EINVAL);
    return false;
  }
  bool finished() const override { return true; }
};

bool starts_with(const std::string& text, const std::string& prefix) {
  // A text shorter than the prefix compares unequal rather than throwing, since the position is 0;
  // an empty prefix matches any text.
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// A real reader whose advance can fail after some entries.
class faulty_directory : public base_directory {
 public:
  // Keeps a reference to the filesystem for its fault lookups, so the filesystem must outlive the
  // reader. The folder's path is kept because advance faults are matched against the folder, not
  // against entry names.
  faulty_directory(const faulty_filesystem& fs, path folder,
                   std::unique_ptr<base_directory> inner)
      : fs_(fs), folder_(std::move(folder)), inner_(std::move(inner)) {}

  bool advance(std::error_code& ec, std::string& name) override {
    // Looked up anew at each step, so a fault added or cleared in the middle of a listing takes
    // effect at the next entry.
    const std::pair<int, std::uint64_t> fault =
        fs_.unit_fault(fs_operation::advance, folder_);
    // With a limit of 2, produced_ is 0 and 1 for the first two calls, which read real entries;
    // the third call finds 2 >= 2 and fails. The inner reader is not moved, so the entry it would
    // have given is still pending and finished() does not change.
    if (fault.first != 0 && produced_ >= fault.second) {
      fs_.count_failure();
      ec = errno_code(fault.first);
      return false;
    }
    const bool got = inner_->advance(ec, name);
    // Counts entries only; reaching the end or a real error uses up nothing of the limit.
    if (got) ++produced_;
    return got;
  }

  bool finished() const override { return inner_->finished(); }

  file_type entry_type() const override { return inner_->entry_type(); }

 private:
  const faulty_filesystem& fs_;
  const path folder_;
  const std::unique_ptr<base_directory> inner_;
  std::uint64_t produced_ = 0;
};

std::error_code errno_code(int value) {
  // The generic category makes these codes comparable with std::errc values.
  return std::error_code(value, std::generic_category());
}

path_filter faulty_filesystem::exactly(const path& p) {
  // The filter holds its own copy of the path, as it is stored in the fault list and outlives the
  // argument.
  return [p](const path& candidate) { return candidate == p; };
}

path_filter faulty_filesystem::within(const path& folder) {
  // Matches the folder itself and what lies below it. Whole components are compared, so "/a/b"
  // covers "/a/b/c" but not "/a/bc". Paths are taken as spelt; no symbolic link is resolved.
  return [folder](const path& candidate) {
    if (candidate.root != folder.root ||
        candidate.components.size() < folder.components.size()) {
      return false;
    }
    for (std::size_t i = 0; i < folder.components.size(); ++i) {
      if (candidate.components[i] != folder.components[i]) return false;
    }
    return true;
  };
}

path_filter faulty_filesystem::name_starts_with(const std::string& prefix) {
  return [prefix](const path& candidate) {
    // The check for components comes first because back() on an empty list is undefined; the empty
    // path therefore never matches, even with an empty prefix.
    return !candidate.components.empty() &&
           starts_with(candidate.components.back(), prefix);
  };
}

path_filter faulty_filesystem::any_path() {
  return [](const path&) { return true; };
}

// Adds a fault that lasts until clear(). `after` is how much succeeds first: calls for most
// operations, entries for advance, bytes for read_file and write_file. `error` must not be 0,
// because check() and unit_fault() return 0 for "no fault". Faults are searched in the order they
// were added, so an earlier one hides a later one that matches the same call.
void faulty_filesystem::fail(fs_operation op, path_filter where, int error,
                             std::uint64_t after) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.push_back(fault{op, std::move(where), error, after, 0});
}

void faulty_filesystem::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the faults go; the failure count, the journal and the tracked handles stay.
  faults_.clear();
}

std::size_t faulty_filesystem::failures() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failures_;
}

// Files opened through this object and not yet closed through it, so a test can look for leaked
// handles.
std::size_t faulty_filesystem::open_handles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return handles_.size();
}

std::vector<journal_entry> faulty_filesystem::journal() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return journal_;
}

// Passes `done` through and journals the operation only if it succeeded. Callers do the disk
// operation in the argument, so it has finished before the lock is taken.
bool faulty_filesystem::note(bool done, fs_operation op, const path& first,
                             const path& second) const {
  if (!done) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  journal_.push_back(journal_entry{op, first, second});
  return true;
}

// Decides whether a call fails, and counts it against the fault's limit. With after = 2 the first
// two matching calls return 0 and the third and later ones return the error. The filters run under
// the lock, so a filter must not call back into a method of this object that takes it.
int faulty_filesystem::check(fs_operation op, const path& first,
                             const path* second) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (fault& f : faults_) {
    if (f.op != op) continue;
    // A call with two paths matches if either does, and still counts once when both do.
    if (!f.where(first) && !(second != nullptr && f.where(*second))) continue;
    if (f.passed < f.after) {
      ++f.passed;
      // The search stops at the first match even while its limit lasts, so later faults neither
      // fail this call nor count it.
      return 0;
    }
    ++failures_;
    return f.error;
  }
  return 0;
}

// Returns the first matching fault's error and limit without counting anything: the caller
// measures progress in its own units and reports a failure through count_failure().
std::pair<int, std::uint64_t> faulty_filesystem::unit_fault(
    fs_operation op, const path& p) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const fault& f : faults_) {
    if (f.op == op && f.where(p)) return {f.error, f.after};
  }
  return {0, 0};
}

path faulty_filesystem::opened_path(const file_handle& h) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = handles_.find(h.stream);
  // A stream that is not tracked gives the empty path, which any_path() still matches.
  return it == handles_.end() ? path() : it->second.opened;
}

void faulty_filesystem::count_failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  ++failures_;
}

// Adds `more` to the chosen counter of an open file and returns the new total; passing 0 just
// reads it. An untracked handle gives 0.
std::uint64_t faulty_filesystem::bytes_moved(
    const file_handle& h, std::uint64_t open_file_info::*counter,
    std::uint64_t more) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = handles_.find(h.stream);
  if (it == handles_.end()) return 0;
  return it->second.*counter += more;
}

int faulty_filesystem::check_handle(fs_operation op,
                                    const file_handle& h) const {
  // opened_path() takes and releases the mutex before check() locks it again; nesting the two
  // would deadlock.
  return check(op, opened_path(h));
}

void faulty_filesystem::forget(const file_handle& h) const {
  std::lock_guard<std::mutex> lock(mutex_);
  handles_.erase(h.stream);
}

bool faulty_filesystem::exists(const path& p, std::error_code& ec) const {
  if (const int error = check(fs_operation::exists, p)) {
    // An injected ENOENT or ENOTDIR looks like a missing file: false with no error. Other errors
    // are reported in ec.
    if (means_absent(error)) {
      ec.clear();
    } else {
      ec = errno_code(error);
    }
    return false;
  }
  // The qualified name calls the base class directly; an unqualified call would come back here and
  // recurse without end. The other operations forward the same way.
  return posix_filesystem::exists(p, ec);
}

file_status faulty_filesystem::status(const path& p,
                                      std::error_code& ec) const {
  if (const int error = check(fs_operation::status, p)) {
    return failed_status(error, ec);
  }
  return posix_filesystem::status(p, ec);
}

file_status faulty_filesystem::symlink_status(const path& p,
                                              std::error_code& ec) const {
  if (const int error = check(fs_operation::symlink_status, p)) {
    return failed_status(error, ec);
  }
  return posix_filesystem::symlink_status(p, ec);
}

std::int64_t faulty_filesystem::file_size(const path& p,
                                          std::error_code& ec) const {
  if (const int error = check(fs_operation::file_size, p)) {
    ec = errno_code(error);
    return -1;
  }
  return posix_filesystem::file_size(p, ec);
}

path faulty_filesystem::read_symlink(const path& p,
                                     std::error_code& ec) const {
  if (const int error = check(fs_operation::read_symlink, p)) {
    ec = errno_code(error);
    return path();
  }
  return posix_filesystem::read_symlink(p, ec);
}

bool faulty_filesystem::is_writable(const path& p, std::error_code& ec) const {
  if (const int error = check(fs_operation::is_writable, p)) {
    // EACCES is the plain answer "not writable", so it gives false without an error.
    if (error == EACCES) {
      ec.clear();
    } else {
      ec = errno_code(error);
    }
    return false;
  }
  return posix_filesystem::is_writable(p, ec);
}

std::unique_ptr<base_directory> faulty_filesystem::open_directory(
    const path& p, std::error_code& ec) const {
  if (const int error = check(fs_operation::open_directory, p)) {
    ec = errno_code(error);
    return std::make_unique<unopened_directory>();
  }
  std::unique_ptr<base_directory> inner =
      posix_filesystem::open_directory(p, ec);
  // The reader is wrapped even if no advance fault exists yet, so that one added later still
  // reaches it.
  return std::make_unique<faulty_directory>(*this, p, std::move(inner));
}

space_info faulty_filesystem::space(const path& p, std::error_code& ec) const {
  if (const int error = check(fs_operation::space, p)) {
    ec = errno_code(error);
    return space_info();
  }
  return posix_filesystem::space(p, ec);
}

bool faulty_filesystem::resize(const path& p, std::size_t size,
                               std::error_code& ec) const {
  if (const int error = check(fs_operation::resize, p)) {
    ec = errno_code(error);
    return false;
  }
  return posix_filesystem::resize(p, size, ec);
}

path faulty_filesystem::temp_directory_path(std::error_code& ec) const {
  // There is no path argument, so the empty path stands in: any_path() selects this call,
  // name_starts_with() cannot.
  if (const int error = check(fs_operation::temp_directory_path, path())) {
    ec = errno_code(error);
    return path();
  }
  return posix_filesystem::temp_directory_path(ec);
}

path faulty_filesystem::getcwd(std::error_code& ec) const {
  if (const int error = check(fs_operation::getcwd, path())) {
    ec = errno_code(error);
    return path();
  }
  return posix_filesystem::getcwd(ec);
}

bool faulty_filesystem::chdir(const path& p, std::error_code& ec) const {
  if (const int error = check(fs_operation::chdir, p)) {
    ec = errno_code(error);
    return false;
  }
  return posix_filesystem::chdir(p, ec);
}

path faulty_filesystem::absolute_path(const path& p,
                                      std::error_code& ec) const {
  if (const int error = check(fs_operation::absolute_path, p)) {
    ec = errno_code(error);
    return path();
  }
  return posix_filesystem::absolute_path(p, ec);
}

bool faulty_filesystem::mkdir(const path& p, std::error_code& ec) const {
  if (const int error = check(fs_operation::mkdir, p)) {
    ec = errno_code(error);
    return false;
  }
  return note(posix_filesystem::mkdir(p, ec), fs_operation::mkdir, p);
}

bool faulty_filesystem::make_private_folder(const path& p,
                                            std::error_code& ec) const {
  if (const int error = check(fs_operation::make_private_folder, p)) {
    ec = errno_code(error);
    return false;
  }
  return posix_filesystem::make_private_folder(p, ec);
}

bool faulty_filesystem::rmdir(const path& p, std::error_code& ec) const {
  if (const int error = check(fs_operation::rmdir, p)) {
    ec = errno_code(error);
    return false;
  }
  return note(posix_filesystem::rmdir(p, ec), fs_operation::rmdir, p);
}

bool faulty_filesystem::rename(const path& from, const path& to,
                               std::error_code& ec) const {
  // The fault may name the source or the destination.
  if (const int error = check(fs_operation::rename, from, &to)) {
    ec = errno_code(error);
    return false;
  }
  return note(posix_filesystem::rename(from, to, ec), fs_operation::rename, from, to);
}

bool faulty_filesystem::symlink(const path& link, const path& target,
                                std::error_code& ec) const {
  // The target is matched as it is written in the link, so a relative one is not resolved against
  // the link's folder first.
  if (const int error = check(fs_operation::symlink, link, &target)) {
    ec = errno_code(error);
    return false;
  }
  return note(posix_filesystem::symlink(link, target, ec), fs_operation::symlink, link,
              target);
}

bool faulty_filesystem::copy_file(const path& from, const path& to,
                                  bool executable, std::error_code& ec) const {
  if (const int error = check(fs_operation::copy_file, from, &to)) {
    ec = errno_code(error);
    return false;
  }
  return posix_filesystem::copy_file(from, to, executable, ec);
}

bool faulty_filesystem::set_executable(const path& p, bool on,
                                       std::error_code& ec) const {
  if (const int error = check(fs_operation::set_executable, p)) {
    ec = errno_code(error);
    return false;
  }
  return posix_filesystem::set_executable(p, on, ec);
}

file_time faulty_filesystem::last_write_time(const path& p,
                                             std::error_code& ec) const {
  if (const int error = check(fs_operation::last_write_time, p)) {
    ec = errno_code(error);
    return file_time();
  }
  return posix_filesystem::last_write_time(p, ec);
}

file_handle faulty_filesystem::open_file(const path& p, const char* mode,
                                         std::error_code& ec) const {
  if (const int error = check(fs_operation::open_file, p)) {
    ec = errno_code(error);
    return file_handle();
  }
  file_handle h = posix_filesystem::open_file(p, mode, ec);
  if (h.stream != nullptr) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Assignment rather than insertion: the C library may reuse a stream's address, and the new
    // file must start with fresh counters.
    handles_[h.stream] = open_file_info{p};
  }
  return h;
}

std::int64_t faulty_filesystem::file_size(file_handle& h,
                                          std::error_code& ec) const {
  // Has its own operation code, so size queries by handle and by path can be made to fail
  // separately.
  if (const int error = check_handle(fs_operation::handle_file_size, h)) {
    ec = errno_code(error);
    return -1;
  }
  return posix_filesystem::file_size(h, ec);
}

bool faulty_filesystem::close_file(file_handle& h, std::error_code& ec) const {
  // An empty handle has no tracked file, so faults are not consulted and the base class decides.
  if (h.stream == nullptr) return posix_filesystem::close_file(h, ec);
  if (const int error = check_handle(fs_operation::close_file, h)) {
    // fclose releases the stream even when it fails; so does this one, and
    // the handle is emptied as it would be on the real disk.
    const file_handle before = h;
    // The real close's own result is dropped in favour of the injected error.
    std::error_code scratch;
    posix_filesystem::close_file(h, scratch);
    forget(before);
    ec = errno_code(error);
    return false;
  }
  // Copied first because closing empties the handle, and forget() needs the stream as its key.
  const file_handle before = h;
  const bool closed = posix_filesystem::close_file(h, ec);
  // Done whether or not the close succeeded, as the stream is gone either way.
  forget(before);
  return closed;
}

// A read fault lets `after` bytes through per open file. With a limit of 10 and 6 bytes already
// read, a request for 8 is cut to 4 and returns normally as a short read; the next call finds 10
// >= 10 and fails.
bool faulty_filesystem::read_file(file_handle& h, std::string& out,
                                  std::size_t n, std::error_code& ec) const {
  const std::pair<int, std::uint64_t> fault =
      unit_fault(fs_operation::read_file, opened_path(h));
  if (fault.first != 0) {
    const std::uint64_t already = bytes_moved(h, &open_file_info::read, 0);
    if (already >= fault.second) {
      count_failure();
      out.clear();
      ec = errno_code(fault.first);
      return false;
    }
    n = static_cast<std::size_t>(
        std::min<std::uint64_t>(n, fault.second - already));
  }
  const bool read = posix_filesystem::read_file(h, out, n, ec);
  // Counts what actually arrived, which may be less than n at the end of the file.
  bytes_moved(h, &open_file_info::read, out.size());
  return read;
}

// A write fault acts like a disk that fills up. With a limit of 10 and 6 bytes written, a write of
// 8 puts 4 bytes on the disk and then reports the error; later non-empty writes put down nothing
// and fail. A write of exactly 4 would still succeed.
bool faulty_filesystem::write_file(file_handle& h, const char* data,
                                   std::size_t n, std::error_code& ec) const {
  const std::pair<int, std::uint64_t> fault =
      unit_fault(fs_operation::write_file, opened_path(h));
  std::size_t allowed = n;
  if (fault.first != 0) {
    const std::uint64_t already = bytes_moved(h, &open_file_info::written, 0);
    if (already + n > fault.second) {
      allowed = already >= fault.second
                    ? 0
                    : static_cast<std::size_t>(fault.second - already);
    }
  }
  const bool written = posix_filesystem::write_file(h, data, allowed, ec);
  if (written) bytes_moved(h, &open_file_info::written, allowed);
  // Journaled once per open file, at the first write that puts bytes down, so many small writes do
  // not flood the journal. A write cut short by a fault counts too, because its bytes did reach
  // the file.
  if (written && allowed > 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = handles_.find(h.stream);
    if (it != handles_.end() && !it->second.journaled) {
      it->second.journaled = true;
      journal_.push_back(journal_entry{fs_operation::write_file, it->second.opened, path()});
    }
  }
  // A real failure keeps the ec set by the base class; only a write that was cut short goes on to
  // the injected error.
  if (!written || allowed == n) return written;
  count_failure();
  ec = errno_code(fault.first);
  return false;
}

bool faulty_filesystem::set_file_pointer(file_handle& h, std::size_t offset,
                                         std::error_code& ec) const {
  if (const int error = check_handle(fs_operation::set_file_pointer, h)) {
    ec = errno_code(error);
    return false;
  }
  return posix_filesystem::set_file_pointer(h, offset, ec);
}

bool faulty_filesystem::remove_impl(const path& p, std::error_code& ec) const {
  if (const int error = check(fs_operation::remove_impl, p)) {
    ec = errno_code(error);
    return false;
  }
  return note(posix_filesystem::remove_impl(p, ec), fs_operation::remove_impl, p);
}

bool faulty_filesystem::sync_file(file_handle& h, std::error_code& ec) const {
  // Fetched once, as the path serves both the fault lookup and the journal entry.
  const path opened = opened_path(h);
  if (const int error = check(fs_operation::sync_file, opened)) {
    ec = errno_code(error);
    return false;
  }
  return note(posix_filesystem::sync_file(h, ec), fs_operation::sync_file, opened);
}

bool faulty_filesystem::sync_folder(const path& p, std::error_code& ec) const {
  if (const int error = check(fs_operation::sync_folder, p)) {
    ec = errno_code(error);
    return false;
  }
  return note(posix_filesystem::sync_folder(p, ec), fs_operation::sync_folder, p);
}

bool faulty_filesystem::sync_filesystem(const path& p, std::error_code& ec) const {
  if (const int error = check(fs_operation::sync_filesystem, p)) {
    ec = errno_code(error);
    return false;
  }
  // Journaled like the other syncs, so a test can check that it came after the changes it is meant
  // to cover.
  return note(posix_filesystem::sync_filesystem(p, ec), fs_operation::sync_filesystem, p);
}

}  // namespace test
}  // namespace brenik
