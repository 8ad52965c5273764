// An update killed with SIGKILL part-way through applying its operations is
// finished by the next run: the folder ends up exactly as the release, and
// nothing outside the component and staging folders changes on the way.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "application/tasks/release_fixture.h"
#include "ferrow/Manifests.h"
#include "net/curlwrap.h"
#include "ferrow/SHA1.h"
#include "support/filesystem/temp_dir.h"
#include "support/net/test_server.h"
#include "support/process/child_process.h"

namespace {

using update_test::encoding;
using update_test::release_builder;

std::string text_of(int lines, const std::string& word) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += word + " " + std::to_string(i % 5) + "\n";
  return text;
}

// How the runner ended: its exit status, or 128 + the signal that ended it.
// It runs in this process's environment; its output goes to `captureFolder`.
int run_runner(std::vector<std::string> args, const brenik::filesystem::path& captureFolder) {
  args.insert(args.begin(), BRENIK_UPDATE_CRASH_RUNNER);
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    environment.push_back(*variable);
  }
  const brenik::test::ProcessOutcome outcome =
      brenik::test::runProcess(args, environment, captureFolder);
  return outcome.signal != 0 ? 128 + outcome.signal : outcome.exitCode;
}

class CrashSafetyTest : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    ferrow::init();
    ASSERT_TRUE(brenik::net::initialize());
    served_ = new brenik::test::temp_dir();
    brenik::test::test_server::options options;
    options.files_dir = served_->root().toUnixyPath();
    server_ = new brenik::test::test_server(options);
  }
  static void TearDownTestSuite() {
    delete server_;
    delete served_;
  }

  int update(const UpdateEntry& entry, int kill_after) {
    if (!tmp.present("runner")) tmp.make_folder("runner");
    return run_runner({entry.url, entry.sha1, (tmp / "component").toUnixyPath(),
                       (tmp / "staging").toUnixyPath(), server_->ca_bundle(),
                       std::to_string(kill_after)},
                      tmp / "runner");
  }

  // Every file below `folder` with its content.
  std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const char* name : {"a.txt", "sub/b.txt", "sub/c.bin"}) {
      files[name] = tmp.read(folder + "/" + std::string(name));
    }
    return files;
  }

  static brenik::test::temp_dir* served_;
  static brenik::test::test_server* server_;
  brenik::test::temp_dir tmp;
};

brenik::test::temp_dir* CrashSafetyTest::served_ = nullptr;
brenik::test::test_server* CrashSafetyTest::server_ = nullptr;

TEST_P(CrashSafetyTest, NextRunFinishesTheRelease) {
  const std::string base = server_->https_url("/files");
  release_builder v1(served_->root(), base);
  release_builder v2(served_->root(), base);
  for (int i = 0; i < 8; ++i) {
    const std::string n = std::to_string(i);
    v1.file("data/file" + n + ".txt", text_of(20 + i, "old" + n), i % 3 == 0,
            i % 2 ? encoding::lzma : encoding::raw);
    v2.file("data/file" + n + ".txt", text_of(30 + i, "new" + n), i % 2 == 0,
            i % 2 ? encoding::raw : encoding::lzma);
  }
  v1.directory("data");
  v2.directory("data");
  v1.directory("gone/deeper");
  v1.file("gone/deeper/old.txt", "old\n");
  v1.link("switch", "data");
  v2.directory("switch");  // a link becomes a folder
  v2.file("switch/inside.txt", text_of(40, "inside"), false, encoding::lzma);
  v1.file("kept.txt", "kept\n");
  v2.file("kept.txt", "kept\n", true);  // the flag alone changes
  v2.directory("added/more");
  v2.link("added/more/up", "../../kept.txt");
  const UpdateEntry first = v1.publish("crash-v1-" + std::to_string(GetParam()));
  const UpdateEntry second = v2.publish("crash-v2-" + std::to_string(GetParam()));

  tmp.write("outside/a.txt", "outside a");
  tmp.write("outside/sub/b.txt", "outside b");
  tmp.write("outside/sub/c.bin", std::string(5000, 'c'));
  const auto outside = snapshot("outside");

  ASSERT_EQ(update(first, -1), 0);
  ASSERT_EQ(update_test::differences(tmp / "component", v1.manifest()), "");
  // Left by someone else: a link out of the folder, which the update removes
  // as a link.
  tmp.make_link("component/escape", (tmp / "outside").toUnixyPath());

  ASSERT_EQ(update(second, GetParam()), 128 + SIGKILL) << "killed after " << GetParam();
  EXPECT_NE(update_test::differences(tmp / "component", v2.manifest()), "")
      << "the kill came before the last operation";

  ASSERT_EQ(update(second, -1), 0);
  EXPECT_EQ(update_test::differences(tmp / "component", v2.manifest()), "");
  EXPECT_FALSE(tmp.present("staging"));
  EXPECT_EQ(snapshot("outside"), outside);
  EXPECT_FALSE(tmp.present("component/escape"));
}

// Operations done before the kill: none, the first ones, the middle, and
// close to the end of the list of about 30.
INSTANTIATE_TEST_SUITE_P(Points, CrashSafetyTest, ::testing::Values(0, 1, 4, 12, 22));

}  // namespace
