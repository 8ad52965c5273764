// Moving a file into place gives what copying it gives, and takes the file
// away only when it was renamed: checked side by side with copy_file on the
// same arrangement, for the sources and faults under which a rename must
// not be used.

#include "filesystem/move_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/filesystem/faulty_filesystem.h"
#include "support/filesystem/temp_dir.h"

namespace {

using brenik::filesystem::path;
using brenik::test::faulty_filesystem;
using brenik::test::fs_operation;
using brenik::test::temp_dir;

struct move_case {
  const char* name;
  // Makes the source "src" (and whatever else) in the given folder of tmp.
  std::function<void(temp_dir&, const std::string&)> prepare;
  // Faults for the run in the given folder; none when empty.
  std::function<void(faulty_filesystem&, const path&)> faults;
  bool executable;
  bool renamed;  // move_file takes the source away
};

// What one call left: its answer, its error, and the folder's entries with
// their modes and, for files, contents.
struct outcome {
  bool result;
  std::error_code ec;
  std::vector<std::string> entries;

  bool operator==(const outcome& o) const {
    return result == o.result && ec == o.ec && entries == o.entries;
  }
};

void PrintTo(const outcome& o, std::ostream* out) {
  *out << (o.result ? "true" : "false") << " " << o.ec.message();
  for (const std::string& e : o.entries) *out << "\n  " << e;
}

std::vector<std::string> entries_of(temp_dir& tmp, const std::string& folder,
                                    const std::vector<std::string>& skip) {
  std::vector<std::string> out;
  for (const std::string& name : tmp.names(folder)) {
    bool skipped = false;
    for (const std::string& s : skip) skipped = skipped || s == name;
    if (skipped) continue;
    const std::string relative = folder + "/" + name;
    const mode_t mode = tmp.mode_of(relative).value_or(0);
    struct stat st {};
    ::lstat((tmp / relative).toUnixyPath().c_str(), &st);
    out.push_back(name + " " + std::to_string(mode) +
                  (S_ISREG(st.st_mode) ? " " + tmp.read(relative) : ""));
  }
  return out;
}

class MoveFileTest : public brenik::test::temp_dir_test,
                     public ::testing::WithParamInterface<move_case> {
 protected:
  using operation = std::function<bool(const faulty_filesystem&, const path&, const path&,
                                       bool, std::error_code&)>;

  // Prepares `folder`, runs `run` from folder/src to folder/dst and says
  // what it left beside the source, which the caller gives up.
  outcome attempt(const std::string& folder, const operation& run) {
    const move_case& c = GetParam();
    tmp.make_folder(folder);
    c.prepare(tmp, folder);
    faulty_filesystem fs;
    if (c.faults) c.faults(fs, tmp / folder);
    outcome out;
    out.ec = brenik::test::kStale;
    out.result = run(fs, tmp / (folder + "/src"), tmp / (folder + "/dst"), c.executable, out.ec);
    out.entries = entries_of(tmp, folder, {"src"});
    EXPECT_EQ(fs.open_handles(), 0u);
    return out;
  }
};

TEST_P(MoveFileTest, LeavesWhatACopyLeaves) {
  const move_case& c = GetParam();
  const outcome copied = attempt(
      "copy", [](const faulty_filesystem& fs, const path& from, const path& to, bool executable,
                 std::error_code& ec) { return fs.copy_file(from, to, executable, ec); });
  const outcome moved = attempt(
      "move", [](const faulty_filesystem& fs, const path& from, const path& to, bool executable,
                 std::error_code& ec) {
        return brenik::filesystem::move_file(fs, from, to, executable, ec);
      });
  EXPECT_EQ(moved, copied);
  const bool source_left = tmp.present("copy/src") && !c.renamed;
  ASSERT_EQ(tmp.present("move/src"), source_left);
  struct stat st {};
  if (source_left && ::stat((tmp / "copy/src").toUnixyPath().c_str(), &st) == 0 &&
      S_ISREG(st.st_mode)) {
    EXPECT_EQ(tmp.read("move/src"), tmp.read("copy/src"));
  }
}

void file(temp_dir& t, const std::string& folder) { t.write(folder + "/src", "content"); }

// Execute bits added as set_executable adds them, to a file made as the
// others are.
void executable_file(temp_dir& t, const std::string& folder) {
  file(t, folder);
  const std::string text = (t / (folder + "/src")).toUnixyPath();
  ASSERT_EQ(::chmod(text.c_str(), t.mode_of(folder + "/src").value_or(0) | 0111), 0);
}

void fail_at(faulty_filesystem& fs, fs_operation op, const path& p, int error) {
  fs.fail(op, faulty_filesystem::exactly(p), error);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, MoveFileTest,
    ::testing::Values(
        move_case{"FileMadeExecutable", file, nullptr, true, true},
        move_case{"FileKeptPlain", file, nullptr, false, true},
        move_case{"ExecutableFileMadePlain", executable_file, nullptr, false, true},
        move_case{"OverAnExistingFile",
                  [](temp_dir& t, const std::string& f) {
                    file(t, f);
                    t.write(f + "/dst", "old");
                  },
                  nullptr, false, true},
        move_case{"LinkIsCopiedNotMoved",
                  [](temp_dir& t, const std::string& f) {
                    t.write(f + "/real", "linked content");
                    t.make_link(f + "/src", "real");
                  },
                  nullptr, false, false},
        move_case{"FolderIsNeverMoved",
                  [](temp_dir& t, const std::string& f) { t.make_folder(f + "/src"); },
                  nullptr, false, false},
        move_case{"MissingSource", [](temp_dir&, const std::string&) {}, nullptr, false, false},
        move_case{"OntoAFolder",
                  [](temp_dir& t, const std::string& f) {
                    file(t, f);
                    t.write(f + "/dst/inside", "x");
                  },
                  nullptr, false, false},
        move_case{"AcrossFileSystems", file,
                  [](faulty_filesystem& fs, const path& f) {
                    fail_at(fs, fs_operation::rename, f / "src", EXDEV);
                  },
                  true, false},
        move_case{"SourceBitsRefused", file,
                  [](faulty_filesystem& fs, const path& f) {
                    fail_at(fs, fs_operation::set_executable, f / "src", EPERM);
                  },
                  true, false},
        move_case{"RenameRefused", file,
                  [](faulty_filesystem& fs, const path&) {
                    fs.fail(fs_operation::rename, faulty_filesystem::any_path(), ENOSPC);
                  },
                  false, false}),
    [](const ::testing::TestParamInfo<move_case>& info) { return info.param.name; });

}  // namespace
