#include "tasks/PrivateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "filesystem/file_status.h"

namespace ferrow_update {

using brenik::filesystem::base_filesystem;
using brenik::filesystem::file_type;
using brenik::filesystem::path;

namespace {

std::error_code errno_code(int value) { return std::error_code(value, std::generic_category()); }

std::string errno_text(int value) { return errno_code(value).message(); }

bool writableByGroupOrOthers(const struct stat& st) {
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Sets the folder at `text` to 0700 through a descriptor, so that what is
// changed is the folder that was checked, never the target of a link put
// there meanwhile.
bool restrictToOwner(const std::string& text, std::error_code& ec) {
  const int fd = ::open(text.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ec = errno_code(errno);
    return false;
  }
  struct stat st {};
  bool done = false;
  if (::fstat(fd, &st) != 0) {
    ec = errno_code(errno);
  } else if (st.st_uid != ::geteuid()) {
    ec = errno_code(EPERM);
  } else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
    ec = errno_code(errno);
  } else {
    ec.clear();
    done = true;
  }
  ::close(fd);
  return done;
}

// Why someone else could replace what lies below `ancestor`, a folder above
// the staging folder's real path; empty when nobody can. A sticky folder
// lets others add entries but not rename or remove ours.
std::string ancestorProblem(const path& ancestor) {
  const std::string text = ancestor.toUnixyPath();
  struct stat st {};
  if (::lstat(text.c_str(), &st) != 0) {
    return " cannot be used: " + text + " above it cannot be examined: " + errno_text(errno);
  }
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
    return " cannot be used: " + text + " above it is owned by another user";
  }
  if (writableByGroupOrOthers(st) && (st.st_mode & S_ISVTX) == 0) {
    return " cannot be used: " + text + " above it is writable by group or others";
  }
  return std::string();
}

// Why the folder at `real`, a path without links, is not private to this
// user: first the folder itself, then each folder above it up to the root.
std::string realPathProblem(const path& real) {
  struct stat st {};
  if (::lstat(real.toUnixyPath().c_str(), &st) != 0) {
    return " cannot be examined: " + errno_text(errno);
  }
  if (st.st_uid != ::geteuid()) return " cannot be used: it is not owned by this user";
  if (writableByGroupOrOthers(st)) return " cannot be used: it is writable by group or others";
  for (path ancestor = real; !ancestor.components.empty();) {
    ancestor = ancestor.parent_path();
    std::string problem = ancestorProblem(ancestor);
    if (!problem.empty()) return problem;
  }
  return std::string();
}

// Creates the folder at the absolute `folder` when it is missing; why what
// is there then is not a folder of its own, or empty when it is one.
std::string kindProblem(const base_filesystem& fs, const path& folder) {
  std::error_code ec;
  brenik::filesystem::file_status status = fs.symlink_status(folder, ec);
  if (!ec && status.type == file_type::not_found) {
    if (!makePrivateFolder(fs, folder, ec)) {
      return " could not be created as a directory. Error: " + ec.message();
    }
    status = fs.symlink_status(folder, ec);
  }
  if (ec) return " cannot be examined: " + ec.message();
  if (status.type == file_type::symlink) return " cannot be used: it is a symbolic link";
  if (status.type != file_type::directory) return " cannot be used: it is not a folder";
  return std::string();
}

}  // namespace

bool makePrivateFolder(const base_filesystem& fs, const path& folder, std::error_code& ec) {
  const std::string text = folder.toUnixyPath();
  if (!folder.components.empty() && !fs.recursive_mkdir(folder.parent_path(), ec)) return false;
  // Made private from the start: a later chmod alone would leave a moment
  // in which others could add entries.
  if (::mkdir(text.c_str(), 0700) != 0 && errno != EEXIST) {
    ec = errno_code(errno);
    return false;
  }
  return restrictToOwner(text, ec);
}

bool preparePrivateFolder(const base_filesystem& fs, path& folder, std::string& problem) {
  if (folder.root.empty() && folder.components.empty()) {
    problem = "The staging folder path is empty.";  // the path itself writes nothing
    return false;
  }
  std::error_code ec;
  if (folder.root.empty()) {
    const path cwd = fs.getcwd(ec);
    if (ec) {
      problem = " cannot be used: the current folder is unknown: " + ec.message();
      return false;
    }
    folder = cwd / folder;
  }
  folder = folder.lexically_normal();

  problem = kindProblem(fs, folder);
  if (!problem.empty()) return false;
  // The folders on the way may be links (the system's temporary folder
  // often is one); what must be safe is where they lead.
  const path real = fs.canonical(folder, ec);
  if (ec) {
    problem = " cannot be examined: " + ec.message();
    return false;
  }
  problem = realPathProblem(real);
  if (!problem.empty()) return false;
  folder = real;
  return true;
}

}  // namespace ferrow_update
