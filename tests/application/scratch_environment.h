// A process environment of a test's own for code that reads the user's
// folders and languages from the environment and changes the current
// folder: HOME, XDG_DATA_HOME and TMPDIR point into a fresh temporary folder,
// the locale variables name no language, and everything, the current folder
// included, is restored when the object is destroyed.

#ifndef BRENIK_TESTS_APPLICATION_SCRATCH_ENVIRONMENT_H_
#define BRENIK_TESTS_APPLICATION_SCRATCH_ENVIRONMENT_H_

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "filesystem/path.h"
#include "support/filesystem/temp_dir.h"

namespace brenik {
namespace test {

class ScratchEnvironment {
 public:
  ScratchEnvironment() : cwd_(std::filesystem::current_path()) {
    set("HOME", (tmp_ / "home").toUnixyPath());
    set("XDG_DATA_HOME", (tmp_ / "data").toUnixyPath());
    set("TMPDIR", (tmp_ / "tmp").toUnixyPath());
    for (const char* name : {"TMP", "TEMP", "TEMPDIR", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
      set(name, std::nullopt);
    }
  }
  ~ScratchEnvironment() {
    std::filesystem::current_path(cwd_);
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  ScratchEnvironment(const ScratchEnvironment&) = delete;
  ScratchEnvironment& operator=(const ScratchEnvironment&) = delete;

  // Sets (or, with nothing, unsets) a variable until destruction.
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (saved_.count(name) == 0) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

  const temp_dir& folder() const { return tmp_; }
  // Where the settings put the game data folder by default.
  filesystem::path dataFolder() const { return tmp_ / "data/verdane"; }
  filesystem::path temporaryFolder() const { return tmp_ / "tmp"; }

 private:
  temp_dir tmp_;
  std::filesystem::path cwd_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace test
}  // namespace brenik

#endif  // BRENIK_TESTS_APPLICATION_SCRATCH_ENVIRONMENT_H_
