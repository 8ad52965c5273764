#include "tasks/PrivateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "filesystem/file_status.h"

namespace ferrow_update {

using brenik::filesystem::base_filesystem;
using brenik::filesystem::file_type;
using brenik::filesystem::path;

namespace {

using brenik::filesystem::file_status;

bool writableByGroupOrOthers(const file_status& st) {
  return (*st.mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The status of `p` itself, a final link not followed, with its owner and
// permission bits; false with `problem` set to why it cannot be examined.
bool examine(const base_filesystem& fs, const path& p, file_status& st, std::string& problem) {
  std::error_code ec;
  st = fs.symlink_status(p, ec);
  if (!ec && st.type == file_type::not_found) {
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
  } else if (!ec && (!st.owner || !st.mode)) {
    ec = std::make_error_code(std::errc::not_supported);
  }
  if (ec) problem = ec.message();
  return !ec;
}

FolderRefusal refusal(std::string reason) { return FolderRefusal{std::move(reason), path(), ""}; }

FolderRefusal refusalAbove(const path& ancestor, const std::string& why) {
  return FolderRefusal{" cannot be used: ", ancestor, " above it " + why};
}

// Why someone else could replace what lies below `ancestor`, a folder above
// the staging folder's real path; an empty reason when nobody can. A sticky
// folder lets others add entries but not rename or remove ours.
FolderRefusal ancestorProblem(const base_filesystem& fs, const path& ancestor) {
  file_status st;
  std::string why;
  if (!examine(fs, ancestor, st, why)) return refusalAbove(ancestor, "cannot be examined: " + why);
  if (*st.owner != 0 && *st.owner != ::geteuid()) {
    return refusalAbove(ancestor, "is owned by another user");
  }
  if (writableByGroupOrOthers(st) && (*st.mode & S_ISVTX) == 0) {
    return refusalAbove(ancestor, "is writable by group or others");
  }
  return FolderRefusal();
}

// Why the folder at `real`, a path without links, is not private to this
// user: first the folder itself, then each folder above it up to the root.
FolderRefusal realPathProblem(const base_filesystem& fs, const path& real) {
  file_status st;
  std::string why;
  if (!examine(fs, real, st, why)) return refusal(" cannot be examined: " + why);
  if (*st.owner != ::geteuid()) return refusal(" cannot be used: it is not owned by this user");
  if (writableByGroupOrOthers(st)) {
    return refusal(" cannot be used: it is writable by group or others");
  }
  for (path ancestor = real; !ancestor.components.empty();) {
    ancestor = ancestor.parent_path();
    FolderRefusal problem = ancestorProblem(fs, ancestor);
    if (!problem.reason.empty()) return problem;
  }
  return FolderRefusal();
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

sentry::SentryBreadCrumb& operator<<(sentry::SentryBreadCrumb& out, const FolderRefusal& refusal) {
  out << refusal.reason;
  if (!refusal.above.root.empty() || !refusal.above.components.empty()) {
    out << refusal.above << refusal.aboveReason;
  }
  return out;
}

bool makePrivateFolder(const base_filesystem& fs, const path& folder, std::error_code& ec) {
  if (!folder.components.empty() && !fs.recursive_mkdir(folder.parent_path(), ec)) return false;
  return fs.make_private_folder(folder, ec);
}

bool preparePrivateFolder(const base_filesystem& fs, path& folder, FolderRefusal& problem) {
  if (folder.root.empty() && folder.components.empty()) {
    problem = refusal("The staging folder path is empty.");  // the path itself writes nothing
    return false;
  }
  std::error_code ec;
  if (folder.root.empty()) {
    const path cwd = fs.getcwd(ec);
    if (ec) {
      problem = refusal(" cannot be used: the current folder is unknown: " + ec.message());
      return false;
    }
    folder = cwd / folder;
  }
  folder = folder.lexically_normal();

  problem = refusal(kindProblem(fs, folder));
  if (!problem.reason.empty()) return false;
  // The folders on the way may be links (the system's temporary folder
  // often is one); what must be safe is where they lead.
  const path real = fs.canonical(folder, ec);
  if (ec) {
    problem = refusal(" cannot be examined: " + ec.message());
    return false;
  }
  problem = realPathProblem(fs, real);
  if (!problem.reason.empty()) return false;
  folder = real;
  return true;
}

}  // namespace ferrow_update
