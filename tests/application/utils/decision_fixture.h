// The update decision against a local HTTPS server that serves product
// manifests: product-manifest texts, and a fixture that decides with
// settings of its own in a scratch environment.

#ifndef BRENIK_TESTS_APPLICATION_UTILS_DECISION_FIXTURE_H_
#define BRENIK_TESTS_APPLICATION_UTILS_DECISION_FIXTURE_H_

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "application/scratch_environment.h"
#include "ferrow/Manifests.h"
#include "filesystem/base_filesystem.h"
#include "filesystem/path.h"
#include "net/NetQueue.h"
#include "net/curlwrap.h"
#include "support/logging/captured_log.h"
#include "support/net/test_server.h"
#include "utils/LauncherConfiguration.h"
#include "utils/Settings.h"

namespace decision_testing {

using ::brenik::filesystem::path;
using ::logging::testing::CapturedLog;

// Where the build's manifest lies below the server's /files/ route, and
// where the channels "Release" and "beta" derive theirs: the folder is the
// SHA-1 of "launcher_mac-os_" followed by the channel.
inline const std::string kReleaseFolder =
    "v1/products/launcher/0123456789abcdef0123456789abcdef01234567";
inline const std::string kReleaseFile = kReleaseFolder + "/mac-os.json";
inline const std::string kCapitalReleaseFile =
    "v1/products/launcher/cb9f9d6aabfe399d86bf939cdedfb30e31ac9657/mac-os.json";
inline const std::string kBetaFile =
    "v1/products/launcher/90d7c66d02d60563c205648699e8ecca377c67d6/mac-os.json";

inline const std::string& ownVersion() { return BootstrapBuildConfig.bootstrapVersion; }

// One release in product-manifest JSON, fully rolled out unless told.
inline std::string release(const std::string& version, int progress = 100) {
  return R"({"availability": {"group": 0, "progress": )" + std::to_string(progress) +
         R"(}, "manifest": {"sha1": "sha1-of-)" + version +
         R"(", "size": 10, "url": "https://releases.invalid/)" + version +
         R"(.json"}, "version": {"name": ")" + version + R"(", "released": "2024-01-01"}})";
}

// A product manifest: component name to its releases' JSON.
inline std::string manifest(const std::map<std::string, std::vector<std::string>>& components) {
  std::string text = "{";
  for (const auto& [name, releases] : components) {
    if (text.size() > 1) text += ", ";
    text += "\"" + name + "\": [";
    for (std::size_t i = 0; i < releases.size(); ++i) text += (i ? ", " : "") + releases[i];
    text += "]";
  }
  return text + "}";
}

// `text` followed by blanks up to `size` bytes.
inline std::string paddedTo(std::size_t size, std::string text) {
  text.resize(size, ' ');
  return text;
}

// The three components, each offered at one version.
inline std::string manifestOffering(const std::string& bootstrap, const std::string& core,
                             const std::string& jre) {
  return manifest({{"launcher-bootstrap", {release(bootstrap)}},
                   {"launcher-core", {release(core)}},
                   {"jre-x64", {release(jre)}}});
}

inline std::vector<std::string> messages(const CapturedLog& log) {
  return logging::testing::severityAndMessages(log.lines());
}

// The messages that mention `word`, in order.
inline std::vector<std::string> messagesAbout(const CapturedLog& log, const std::string& word) {
  std::vector<std::string> all = messages(log);
  std::vector<std::string> about;
  std::copy_if(all.begin(), all.end(), std::back_inserter(about),
               [&](const std::string& m) { return m.find(word) != std::string::npos; });
  return about;
}

class UpdateDecisionTest : public ::testing::Test {
 protected:
  UpdateDecisionTest()
      : server(serverOptions()),
        queue(queueSettings()),
        args{"bootstrap", "--nativeStartupPath", (env.folder() / "bundle/Contents").toUnixyPath(),
             "--workDir=" + (env.folder() / "work").toUnixyPath()},
        settings(makeSettings()) {
    ferrow::init();
    EXPECT_TRUE(brenik::net::initialize());
    settings.launcherDir = env.folder() / "work/launcher";
    settings.javaDir = env.folder() / "work/runtime/jre-x64";
    settings.jreComponentName = "jre-x64";
  }

  brenik::test::test_server::options serverOptions() {
    // The server makes its certificates below the scratch TMPDIR.
    env.folder().make_folder("tmp");
    env.folder().make_folder("served");
    brenik::test::test_server::options options;
    options.files_dir = (env.folder() / "served").toUnixyPath();
    return options;
  }

  brenik::net::NetQueueSettings queueSettings() {
    brenik::net::NetQueueSettings queueSettings;
    queueSettings.caBundlePath = server.ca_bundle();
    queueSettings.networkProbe = [] { return true; };
    return queueSettings;
  }

  Settings makeSettings() {
    env.folder().make_folder("bundle");
    env.folder().make_folder("bundle/Contents");
    Settings made(args);
    return made;
  }

  std::string releaseUrl() const { return server.https_url("/files/" + kReleaseFile); }

  void serve(const std::string& file, const std::string& content) {
    env.folder().write("served/" + file, content);
  }
  void preferences(const std::string& json) { env.folder().write("work/launcher_settings.json", json); }
  void installed(const std::string& folder, const std::string& version) {
    env.folder().write(folder + "/.version", version);
  }
  void installAll(const std::string& core, const std::string& jre) {
    installed("work/launcher", core);
    installed("work/runtime/jre-x64", jre);
  }

  // Decides with the test's settings, returning what went to standard output.
  std::unique_ptr<LauncherConfiguration> decide(std::string* standardOutput = nullptr) {
    return decideAt(releaseUrl(), standardOutput);
  }
  // The same with the manifest at `url`.
  std::unique_ptr<LauncherConfiguration> decideAt(const std::string& url,
                                                  std::string* standardOutput = nullptr) {
    ::testing::internal::CaptureStdout();
    auto decision = std::make_unique<LauncherConfiguration>(queue, settings, url);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    if (standardOutput != nullptr) *standardOutput = printed;
    return decision;
  }
  // The same, reading the files through `fs`.
  std::unique_ptr<LauncherConfiguration> decideThrough(const brenik::filesystem::base_filesystem& fs,
                                                       std::string* standardOutput = nullptr) {
    ::testing::internal::CaptureStdout();
    auto decision = std::make_unique<LauncherConfiguration>(queue, settings, releaseUrl(), fs);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    if (standardOutput != nullptr) *standardOutput = printed;
    return decision;
  }

  // Takes the lines kept from before this test, so that each test's own
  // captures see only their own.
  CapturedLog earlierLines;
  brenik::test::ScratchEnvironment env;
  brenik::test::test_server server;
  brenik::net::NetQueue queue;
  std::vector<std::string> args;
  Settings settings;
};

}  // namespace decision_testing

#endif  // BRENIK_TESTS_APPLICATION_UTILS_DECISION_FIXTURE_H_
