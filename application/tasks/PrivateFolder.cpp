#include "tasks/PrivateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace ferrow_update {

using brenik::filesystem::path;

namespace {

std::string errno_text(int value) {
  return std::error_code(value, std::generic_category()).message();
}

}  // namespace

bool preparePrivateFolder(const brenik::filesystem::base_filesystem& fs, path& folder,
                          std::string& problem) {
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
  const std::string text = folder.toUnixyPath();

  struct stat st {};
  if (::lstat(text.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      problem = " cannot be examined: " + errno_text(errno);
      return false;
    }
    if (!folder.components.empty() && !fs.recursive_mkdir(folder.parent_path(), ec)) {
      problem = " could not be created as a directory. Error: " + ec.message();
      return false;
    }
    // Made private from the start: a later chmod would leave a moment in
    // which others could add entries.
    if (::mkdir(text.c_str(), 0700) != 0 && errno != EEXIST) {
      problem = " could not be created as a directory. Error: " + errno_text(errno);
      return false;
    }
    if (::lstat(text.c_str(), &st) != 0) {
      problem = " cannot be examined: " + errno_text(errno);
      return false;
    }
  }
  if (S_ISLNK(st.st_mode)) {
    problem = " cannot be used: it is a symbolic link";
  } else if (!S_ISDIR(st.st_mode)) {
    problem = " cannot be used: it is not a folder";
  } else if (st.st_uid != ::geteuid()) {
    problem = " cannot be used: it is not owned by this user";
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    problem = " cannot be used: it is writable by group or others";
  } else {
    return true;
  }
  return false;
}

}  // namespace ferrow_update
