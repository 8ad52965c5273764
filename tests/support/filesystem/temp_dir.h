// A fresh, empty folder on the real disk for one test.

#ifndef BRENIK_TESTS_SUPPORT_FILESYSTEM_TEMP_DIR_H_
#define BRENIK_TESTS_SUPPORT_FILESYSTEM_TEMP_DIR_H_

#include <gtest/gtest.h>

#include <string>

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
