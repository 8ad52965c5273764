// The start sequence registers the user's folders with the report scrubber.
// A recording client is installed as the process's report client, which is
// never replaced again: hence a binary of its own.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "application/scratch_environment.h"
#include "application/served_releases.h"
#include "ferrow/Manifests.h"
#include "main.h"
#include "platform/alert.h"
#include "platform/alert_testing.h"
#include "utils/ReportClient.h"
#include "utils/Settings.h"

namespace {

using brenik::filesystem::path;
using Texts = std::vector<std::string>;

// Keeps what is registered with it and reports nothing.
class RecordingClient final : public sentry::ReportClient {
 public:
  void addBreadCrumb(sentry::details::SentryBreadCrumb&&) override {}
  void captureError(const std::string&) override {}
  void addTag(const std::string&, const std::string&) override {}
  std::string filter(const std::string& text) override { return text; }
  // Returning the text unchanged means the callers carry on as without a scrubber; only the order
  // of arrival is kept. The lock allows registrations from several threads.
  std::string blacklist(const std::string& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    registered_.push_back(text);
    return text;
  }
  // Hands out a copy made under the lock, so the test can iterate over it even if another
  // registration arrives meanwhile.
  Texts registered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return registered_;
  }

 private:
  std::mutex mutex_;
  Texts registered_;
};

TEST(UserFoldersTest, TheStartSequenceRegistersTheParentsOfTheUsersFoldersAndTheHomeFolder) {
  ferrow::init();
  static RecordingClient client;
  {
    std::lock_guard<std::mutex> lock(sentry::ReportClient::instanceMutex);
    sentry::ReportClient::instance = &client;
  }
  brenik::platform::setAlertSink(
      [](const brenik::platform::Alert&) { return brenik::platform::kAlertFirstButtonReturn; });
  brenik::test::ServedReleases releases;
  const auto queue = releases.queue();
  brenik::test::ScratchEnvironment env;
  env.folder().write("Verdane.app/Contents/MacOS/bootstrap", "bootstrap");
  env.folder().make_folder("games");
  const std::string productUrl = releases.publishProduct("product", {});
  Texts args = {"/bin/bootstrap", "--nativeStartupPath",
                (env.folder() / "Verdane.app/Contents").toUnixyPath(), "--workDir",
                (env.folder() / "games").toUnixyPath()};
  Texts reference = args;
  const Settings settings(reference);

  EXPECT_EQ(commonMain(*queue, nullptr, args, productUrl), 0);

  Texts expected;
  for (const path* folder : {&settings.appDir, &settings.workDir, &settings.launcherDir,
                             &settings.javaDir, &settings.tmpDir}) {
    expected.push_back(folder->parent_path().toUnixyPath());
    expected.push_back(folder->parent_path().toAbstractPath());
  }
  // Then the home folder itself, which the scratch environment puts apart.
  const path home = env.folder() / "home";
  expected.push_back(home.toUnixyPath());
  expected.push_back(home.toAbstractPath());
  const Texts registered = client.registered();
  ASSERT_GE(registered.size(), expected.size());
  EXPECT_EQ(Texts(registered.begin(), registered.begin() + expected.size()), expected);
  brenik::platform::setAlertSink({});
}

}  // namespace
