// The compound operations of base_filesystem. They call the virtual
// operations only, so they behave the same on every implementation.
//
// A "scratch" error code below is a fresh local one handed to a call whose
// error must not replace the one already being reported.

#include <cerrno>
#include <cstdint>
#include <string>

#include "filesystem/base_filesystem.h"
#include "filesystem/scoped_file.h"
#include "filesystem/temporary_file.h"

namespace brenik {
namespace filesystem {

namespace {

// Large enough that a copy costs few calls per file; streams pass pieces
// this large straight to the system.
constexpr std::size_t kCopyChunk = 131072;

bool is_absent(file_type type) {
  return type == file_type::not_found || type == file_type::none;
}

// p with its last component dropped, keeping the root even when nothing is
// left (unlike path::parent_path of a root-only path).
path drop_last(const path& p) {
  return path(p.components.begin(), p.components.end() - 1, p.root);
}

std::error_code generic_error(int value) {
  return std::error_code(value, std::generic_category());
}

// Creates q after every missing folder above it, top-most first.
bool make_folder_chain(const base_filesystem& fs, const path& q,
                       std::error_code& ec) {
  const file_status st = fs.status(q, ec);
  // A missing path may come back as an error from some file systems; the
  // type below still decides what to do.
  if (ec && ec != std::errc::no_such_file_or_directory) return false;
  if (st.type == file_type::directory) {
    ec.clear();
    return true;
  }
  if (!is_absent(st.type)) {
    ec = generic_error(ENOTDIR);
    return false;
  }
  if (q.components.empty()) {
    ec = generic_error(ENOENT);
    return false;
  }
  if (!make_folder_chain(fs, drop_last(q), ec)) return false;
  return fs.mkdir(q, ec);
}

}  // namespace

bool base_filesystem::remove(const path& p, std::error_code& ec) const {
  // A final link is not followed: the link goes, never its target.
  const file_status st = symlink_status(p, ec);
  if (ec) return false;
  if (is_absent(st.type)) {
    ec.clear();
    return true;
  }
  return remove_impl(p, ec);
}

bool base_filesystem::recursive_remove(const path& p,
                                       std::error_code& ec) const {
  const file_status st = symlink_status(p, ec);
  if (ec) return false;
  if (is_absent(st.type)) {
    ec.clear();
    return true;
  }
  // A link, also one to a folder, is removed itself, so the walk never
  // leaves the tree.
  if (st.type != file_type::directory) return remove_impl(p, ec);

  std::unique_ptr<base_directory> reader = open_directory(p, ec);
  if (ec) return false;
  if (!reader) {
    ec = generic_error(EINVAL);
    return false;
  }
  bool children_removed = true;
  std::string name;
  for (;;) {
    if (reader->finished()) {
      std::error_code scratch;
      if (!rmdir(p, scratch)) {
        if (!ec) ec = scratch;
        return false;
      }
      return children_removed;
    }
    name.clear();
    const bool produced = reader->advance(ec, name);
    // Also ends the walk after a failed child, whose error is in ec.
    if (ec) return false;
    if (!produced) continue;
    std::error_code scratch;
    if (!recursive_remove(p / name, scratch)) {
      if (!ec) ec = scratch;
      children_removed = false;
    }
  }
}

bool base_filesystem::recursive_mkdir(const path& p,
                                      std::error_code& ec) const {
  path target;
  if (!p.root.empty()) {
    target = p.lexically_normal();
  } else {
    const path cwd = getcwd(ec);
    if (ec) return false;
    target = (cwd / p).lexically_normal();
  }
  return make_folder_chain(*this, target, ec);
}

bool base_filesystem::copy_file(const path& from, const path& to,
                                bool executable, std::error_code& ec) const {
  scoped_file source(*this, open_file(from, "rb", ec));
  if (ec) return false;

  path temporary;
  file_handle copy = open_new_temporary(*this, to, temporary, ec);
  if (ec) return false;

  std::string buffer;
  while (!ec) {
    if (!read_file(source.get(), buffer, kCopyChunk, ec)) break;
    if (buffer.empty()) break;
    write_file(copy, buffer.data(), buffer.size(), ec);
  }

  std::error_code scratch;
  source.close(scratch);
  // A failing close of the copy matters only when nothing failed before: the
  // first error is the one reported.
  if (!ec) {
    close_file(copy, ec);
  } else {
    close_file(copy, scratch);
  }

  if (!ec) set_executable(temporary, executable, ec);
  if (!ec && rename(temporary, to, ec)) return true;

  discard_temporary(*this, temporary);
  return false;
}

bool base_filesystem::recursive_copy(const path& from, const path& to,
                                     std::error_code& ec) const {
  const file_status st = symlink_status(from, ec);
  if (ec) return false;
  switch (st.type) {
    case file_type::regular:
      return copy_file(from, to, st.permissions == perms::owner_exec, ec);
    case file_type::symlink: {
      const path target = read_symlink(from, ec);
      return !ec && symlink(to, target, ec);
    }
    case file_type::directory:
      break;
    default:
      if (is_absent(st.type)) {
        ec = generic_error(ENOENT);
        return false;
      }
      ec.clear();
      return true;
  }
  if (!mkdir(to, ec)) return false;
  std::unique_ptr<base_directory> reader = open_directory(from, ec);
  if (ec) return false;
  if (!reader) {
    ec = generic_error(EINVAL);
    return false;
  }
  std::string name;
  while (!reader->finished()) {
    name.clear();
    const bool produced = reader->advance(ec, name);
    if (ec) return false;
    if (produced && !recursive_copy(from / name, to / name, ec)) return false;
  }
  ec.clear();
  return true;
}

bool base_filesystem::recursive_is_writable(const path& p,
                                           std::error_code& ec) const {
  // An error from exists does not stop the walk upwards.
  path probe = p;
  for (;;) {
    if (exists(probe, ec)) return is_writable(probe, ec);
    if (probe.components.empty()) return false;
    probe = drop_last(probe);
  }
}

}  // namespace filesystem
}  // namespace brenik
