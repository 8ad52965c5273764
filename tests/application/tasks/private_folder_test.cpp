// The private staging folder checked on made-up trees: the folders above it,
// links on the way to it, and the product's own temporary folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "application/scratch_environment.h"
#include "filesystem/posix_filesystem.h"
#include "support/filesystem/faulty_filesystem.h"
#include "support/filesystem/temp_dir.h"
#include "support/logging/captured_log.h"
#include "tasks/PrivateFolder.h"
#include "utils/Settings.h"

namespace {

using brenik::filesystem::path;
using brenik::test::temp_dir;
using ::testing::IsEmpty;

void give_away(const temp_dir& t, const std::string& relative) {
  ASSERT_EQ(::chown((t / relative).toUnixyPath().c_str(), 65534, 65534), 0);
}

struct tree_case {
  const char* name;
  std::function<void(const temp_dir&)> make;
  const char* staging;      // below the tree's root
  const char* real;         // where the folder really is; "" when refused
  const char* above;        // the folder above at fault, when refused
  const char* aboveReason;  // what the problem says of it
};

class PrivateFolderTreeTest : public ::testing::TestWithParam<tree_case> {
 protected:
  temp_dir tmp;  // its own folder is 0700 below the sticky system folder
  brenik::filesystem::posix_filesystem fs;
};

TEST_P(PrivateFolderTreeTest, ChecksTheFoldersAboveTheRealPath) {
  const tree_case& c = GetParam();
  c.make(tmp);
  path folder = tmp / c.staging;
  ferrow_update::FolderRefusal problem;
  const bool accepted = ferrow_update::preparePrivateFolder(fs, folder, problem);
  if (*c.real != '\0') {
    EXPECT_TRUE(accepted) << problem.reason;
    EXPECT_THAT(problem.reason, IsEmpty());
    EXPECT_EQ(folder.toUnixyPath(), (tmp / c.real).toUnixyPath()) << "used by its real path";
  } else {
    EXPECT_FALSE(accepted);
    EXPECT_EQ(problem.reason, " cannot be used: ");
    std::error_code ec;
    EXPECT_EQ(problem.above, fs.canonical(tmp / c.above, ec));
    EXPECT_EQ(problem.aboveReason, c.aboveReason);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Trees, PrivateFolderTreeTest,
    ::testing::Values(
        tree_case{"OpenParent", [](const temp_dir& t) { t.make_folder("open", 0777); },
                  "open/staging", "", "open", " above it is writable by group or others"},
        tree_case{"GroupWritableParent", [](const temp_dir& t) { t.make_folder("team", 0775); },
                  "team/staging", "", "team", " above it is writable by group or others"},
        tree_case{"OpenGrandparent",
                  [](const temp_dir& t) {
                    t.make_folder("open", 0777);
                    t.make_folder("open/mine", 0700);
                  },
                  "open/mine/staging", "", "open", " above it is writable by group or others"},
        tree_case{"StickyParent", [](const temp_dir& t) { t.make_folder("shared", 01777); },
                  "shared/staging", "shared/staging", "", ""},
        tree_case{"ParentOfAnotherUser",
                  [](const temp_dir& t) {
                    t.make_folder("theirs", 0755);
                    give_away(t, "theirs");
                  },
                  "theirs/staging", "", "theirs", " above it is owned by another user"},
        tree_case{"SafeLinkIntoAnOpenTree",
                  [](const temp_dir& t) {
                    t.make_folder("open", 0777);
                    t.make_folder("open/inner", 0700);
                    t.make_folder("safe", 0700);
                    t.make_link("safe/way", (t / "open/inner").toUnixyPath());
                  },
                  "safe/way/staging", "", "open", " above it is writable by group or others"},
        tree_case{"OpenLinkIntoASafeTree",
                  [](const temp_dir& t) {
                    t.make_folder("open", 0777);
                    t.make_folder("safe", 0700);
                    t.make_link("open/way", (t / "safe").toUnixyPath());
                  },
                  "open/way/staging", "safe/staging", "", ""}),
    [](const ::testing::TestParamInfo<tree_case>& info) { return info.param.name; });

// umask for one scope; the mask is the process's, so it is put back.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

TEST(PrivateFolderTest, ProductTemporaryFolderMadeUnderAGroupUmaskPasses) {
  brenik::test::ScratchEnvironment env;
  logging::testing::CapturedLog log;  // what the settings log, kept out of other tests
  env.folder().make_folder("app", 0755);
  env.folder().make_folder("tmp", 0700);  // the system's temporary folder, as the user has it
  std::vector<std::string> args = {"/bin/bootstrap", "--nativeStartupPath",
                                   (env.folder() / "app").toUnixyPath(), "--nativeExecutable",
                                   "/opt/bootstrap"};
  ScopedUmask mask(002);
  const Settings settings(args);
  ASSERT_EQ(settings.tmpDir, env.temporaryFolder() / "VerdaneLauncher");
  EXPECT_EQ(env.folder().mode_of("tmp/VerdaneLauncher").value_or(0) & 07777, 0700u);

  const brenik::filesystem::posix_filesystem fs;
  path staging = settings.tmpDir / "FerrowStaging";
  ferrow_update::FolderRefusal problem;
  EXPECT_TRUE(ferrow_update::preparePrivateFolder(fs, staging, problem)) << problem.reason;
}

}  // namespace

namespace {

// What the checks above learn of the disk comes through the file system they
// are given, so a folder on the way that cannot be examined is refused.
TEST(PrivateFolderTest, AFolderAboveThatCannotBeExaminedIsRefused) {
  temp_dir tmp;
  tmp.make_folder("staging", 0700);
  brenik::test::faulty_filesystem fs;
  // The resolution of the real path looks at the folder once; the check of
  // the folders above it comes next.
  fs.fail(brenik::test::fs_operation::symlink_status,
          brenik::test::faulty_filesystem::exactly(tmp.root()), EACCES, 1);
  path folder = tmp / "staging";
  ferrow_update::FolderRefusal problem;
  EXPECT_FALSE(ferrow_update::preparePrivateFolder(fs, folder, problem));
  EXPECT_EQ(problem.reason, " cannot be used: ");
  EXPECT_EQ(problem.above, tmp.root());
  EXPECT_EQ(problem.aboveReason, " above it cannot be examined: Permission denied");
}

}  // namespace
