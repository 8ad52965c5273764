/*
 * Builds a uniquely named folder, fills and inspects it with the standard library and POSIX calls,
 * and deletes it at the end. The constructor sets root_, against which the other methods resolve
 * their relative text. Failures in write and read throw, while names, make_link and make_folder
 * record a test failure and return, so the test goes on.
 */
#include "support/filesystem/temp_dir.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace brenik {
namespace test {

namespace stdfs = std::filesystem;

temp_dir::temp_dir() {
  const std::string pattern =
      (stdfs::temp_directory_path() / "brenik-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) {
    throw std::runtime_error("cannot create a temporary folder from " +
                             pattern);
  }
  root_ = filesystem::path::fromUnixyPath(
      stdfs::canonical(stdfs::path(name.data())).string());
}

temp_dir::~temp_dir() {
  std::error_code ignored;  // a destructor has no one to report to
  // Links inside the folder are removed themselves; their targets stay.
  stdfs::remove_all(root_.toUnixyPath(), ignored);
}

filesystem::path temp_dir::operator/(const std::string& relative) const {
  return root_ / relative;
}

void temp_dir::write(const std::string& relative,
                     const std::string& content) const {
  const stdfs::path file = (*this / relative).toUnixyPath();
  stdfs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
  // Closing flushes the buffered bytes, so a late write error shows in the check below.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string temp_dir::read(const std::string& relative) const {
  const std::string file = (*this / relative).toUnixyPath();
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file);
  std::ostringstream content;
  // An empty file sets failbit on content, but str() still returns "".
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> temp_dir::names(const std::string& relative) const {
  const std::string folder = relative.empty() ? root_.toUnixyPath() : (*this / relative).toUnixyPath();
  std::vector<std::string> out;
  std::error_code ec;
  // increment(ec) reports an error through ec where ++ would throw; names read before it are still
  // returned.
  for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    out.push_back(it->path().filename().string());
  }
  if (ec) ADD_FAILURE() << "cannot list " << folder << ": " << ec.message();
  std::sort(out.begin(), out.end());
  return out;
}

void temp_dir::make_link(const std::string& relative,
                         const std::string& contents) const {
  const std::string at = (*this / relative).toUnixyPath();
  // The contents are stored unchanged, not joined with root_, so a dangling link is possible.
  if (::symlink(contents.c_str(), at.c_str()) != 0) {
    ADD_FAILURE() << "cannot make the link " << at << ": "
                  << std::strerror(errno);
  }
}

void temp_dir::make_folder(const std::string& relative, mode_t mode) const {
  // Only the last component is created; its parent must exist.
  const std::string at = (*this / relative).toUnixyPath();
  // chmod as well: mkdir's mode passes through the umask.
  if (::mkdir(at.c_str(), mode) != 0 || ::chmod(at.c_str(), mode) != 0) {
    ADD_FAILURE() << "cannot make the folder " << at << ": "
                  << std::strerror(errno);
  }
}

std::optional<mode_t> temp_dir::mode_of(const std::string& relative) const {
  struct stat st;
  if (::lstat((*this / relative).toUnixyPath().c_str(), &st) != 0) {
    return std::nullopt;
  }
  // Drops the file type bits: 0100644 becomes 0644.
  return st.st_mode & 07777;
}

}  // namespace test
}  // namespace brenik
