// A fresh, empty folder on the real disk for one test.

#ifndef BRENIK_TESTS_SUPPORT_FILESYSTEM_TEMP_DIR_H_
#define BRENIK_TESTS_SUPPORT_FILESYSTEM_TEMP_DIR_H_

#include <gtest/gtest.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "filesystem/path.h"

namespace brenik {
namespace test {

// Creates a new folder with a unique name below the system's temporary
// folder and removes it, with everything in it, when destroyed. The folder
// is made and removed with the standard library, not with the code under
// test. Throws std::runtime_error when the folder cannot be made.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;

  // The folder's absolute path, with no symbolic link in it.
  const filesystem::path& root() const { return root_; }
  // root() joined with a relative unixy text.
  filesystem::path operator/(const std::string& relative) const;

  // Writes `content` to the file at `relative`, creating missing folders;
  // an existing file is replaced. Throws std::runtime_error on failure.
  void write(const std::string& relative, const std::string& content) const;
  // The whole content of the file at `relative`. Throws std::runtime_error
  // when it cannot be read.
  std::string read(const std::string& relative) const;

  // These fail the current test (gtest ADD_FAILURE) when the disk refuses.
  // A symbolic link at `relative` whose contents are `contents`.
  void make_link(const std::string& relative, const std::string& contents) const;
  // A folder at `relative` with the permission bits `mode`.
  void make_folder(const std::string& relative, mode_t mode = 0755) const;

  // The permission bits of what is at `relative` (links not followed), or
  // nothing when nothing is there.
  std::optional<mode_t> mode_of(const std::string& relative) const;
  // The names of the entries of the folder at `relative` ("" for the root
  // itself), sorted; fails the current test when it cannot be read.
  std::vector<std::string> names(const std::string& relative) const;
  // Whether anything, a dangling link included, is at `relative`.
  bool present(const std::string& relative) const {
    return mode_of(relative).has_value();
  }

 private:
  filesystem::path root_;
};

// A test fixture with a fresh temporary folder for every test.
class temp_dir_test : public ::testing::Test {
 protected:
  temp_dir tmp;
};

}  // namespace test
}  // namespace brenik

#endif  // BRENIK_TESTS_SUPPORT_FILESYSTEM_TEMP_DIR_H_
