#include "utils/LauncherConfiguration.h"

#include <cstdint>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "BuildConfig.h"
#include "ferrow/ChannelUrl.h"
#include "ferrow/Manifests.h"
#include "ferrow/ProductModel.h"
#include "filesystem/file_handle.h"
#include "filesystem/posix_filesystem.h"
#include "logging/Internal.h"
#include "net/BodyLimit.h"
#include "net/NetQueue.h"
#include "net/NetRequest.h"
#include "net/SaveToString.h"
#include "platform/platform.h"
#include "utils/SentryLogger.h"

namespace {

using brenik::filesystem::path;
using ferrow::SelectionStrategy;
using Products = std::map<std::string, std::vector<ferrow::Release>>;

constexpr const char* kReleaseChannel = "release";
constexpr const char* kManifestProduct = "launcher";
// The components' names in the product manifest.
constexpr const char* kBootstrapComponent = "launcher-bootstrap";
constexpr const char* kJavaLauncherComponent = "launcher-java";
constexpr const char* kCoreComponent = "launcher-core";
constexpr const char* kVersionFileName = ".version";
constexpr const char* kUnknownVersion = "unknown";
// Only this much of a ".version" file is ever read.
constexpr std::size_t kVersionFileLimit = 128;
// The product manifest declares no size of its own; a real one is a few
// kilobytes.
constexpr std::uint64_t kProductManifestLimit = std::uint64_t{8} << 20;
// The start waits for the check: a peer that drips its answer must not hold
// it for longer than this (the time limit report delivery has too).
constexpr std::int64_t kManifestTimeoutMs = 20000;

// Replaces `version` by the first bytes of `file`, taken as they are (a line
// end is part of the version); leaves it alone when the file cannot be read.
void readComponentVersionFile(const path& file, std::string& version) {
  const brenik::filesystem::posix_filesystem fs;
  std::error_code ec;
  brenik::filesystem::file_handle handle = fs.open_file(file, "rb", ec);
  if (handle.stream == nullptr) {
    BRENIK_BREADCRUMB(Info, Update)
        << "Error opening: " << file << ", Error message: " << ec.message();
    return;
  }
  std::string content;
  std::string block;
  // read_file may stop short of what is asked; go on until the limit or the
  // end of the file.
  while (content.size() < kVersionFileLimit) {
    if (!fs.read_file(handle, block, kVersionFileLimit - content.size(), ec)) {
      BRENIK_BREADCRUMB(Info, Update) << "Error reading component version from: " << file
                                      << ", Error message: " << ec.message();
      std::error_code ignored;
      fs.close_file(handle, ignored);
      return;
    }
    if (block.empty()) break;
    content += block;
  }
  std::error_code ignored;
  fs.close_file(handle, ignored);
  version = content;
}

// The version recorded in the component folder `componentDir`, "unknown"
// when there is none to read.
std::string installedVersion(const path& componentDir) {
  std::string version = kUnknownVersion;
  const brenik::filesystem::posix_filesystem fs;
  std::error_code ec;
  const path absolute = fs.absolute_path(componentDir, ec);
  if (!ec) readComponentVersionFile(absolute / kVersionFileName, version);
  return version;
}

// Decides one component: fills `entry` from the release the strategy
// selects and sets `needsUpdate` by `behaviour`.
void determineUpdateFor(const Products& products, SelectionStrategy strategy,
                        const UpdateBehaviour& behaviour, unsigned clientGroup,
                        const std::string& componentName, const std::string& installed,
                        bool& needsUpdate, std::optional<UpdateEntry>& entry) {
  bool versionsDiffer = false;
  const auto found = products.find(componentName);
  if (found == products.end()) {
    BRENIK_BREADCRUMB(Warning, Update)
        << "Remote manifest has no " << componentName << " component.";
  } else {
    BRENIK_BREADCRUMB(Info, Update)
        << "Deciding on update with strategy " << static_cast<std::int32_t>(strategy)
        << " and clientID " << clientGroup;
    const ferrow::Release* release =
        ferrow::selectSuitableRelease(found->second, strategy, clientGroup);
    if (release == nullptr) {
      BRENIK_BREADCRUMB(Warning, Update)
          << "There is no " << componentName << " release to change to.";
    } else {
      entry = UpdateEntry{release->version.name, release->manifest.url, release->manifest.sha1,
                          release->manifest.size};
      versionsDiffer = entry->version != installed;
      if (versionsDiffer) {
        BRENIK_BREADCRUMB(Info, Update) << "We should change " << componentName << " from "
                                        << installed << " to " << entry->version;
      } else {
        BRENIK_BREADCRUMB(Info, Update)
            << "Version of " << componentName << " is current, no action is necessary.";
      }
    }
  }

  if (!entry) {
    BRENIK_BREADCRUMB(Error, Update)
        << "We cannot update " << componentName << " because the manifest is not known.";
    needsUpdate = false;
    return;
  }
  if (static_cast<std::int32_t>(behaviour) >= static_cast<std::int32_t>(UpdateBehaviour::Force)) {
    BRENIK_BREADCRUMB(Info, Update) << componentName << " update forced";
    needsUpdate = true;
  } else if (behaviour == UpdateBehaviour::Ignore) {
    BRENIK_BREADCRUMB(Info, Update)
        << componentName
        << " update ignored because of command line options or previous update "
           "failure.";
    needsUpdate = false;
  } else {
    if (versionsDiffer) BRENIK_BREADCRUMB(Info, Update) << componentName << " update is needed.";
    needsUpdate = versionsDiffer;
  }
}

// The product manifest's text, or nothing when the request did not succeed.
// No retry: a start should not wait long for an update check.
std::optional<std::string> fetchManifest(brenik::net::NetQueue& queue, const std::string& url) {
  std::string body;
  auto request = std::make_shared<brenik::net::NetRequest>(url);
  request->timeoutMs = kManifestTimeoutMs;
  request->setHandler(std::make_shared<brenik::net::SaveToString>(
      &body, brenik::net::BodyLimit::fixed(kProductManifestLimit), 0));
  std::future<void> done = request->completion.get_future();
  queue.queue_action(request);
  done.wait();
  if (request->status != brenik::net::RequestStatus::Success) return std::nullopt;
  return body;
}

// Removes the ".version" file of the folder; `componentName` names it in
// the log only.
void invalidateVersionFile(const path& componentDir, const char* componentName) {
  const brenik::filesystem::posix_filesystem fs;
  std::error_code ec;
  const path absolute = fs.absolute_path(componentDir, ec);
  if (ec) {
    BRENIK_BREADCRUMB(Error, Update)
        << "Couldn't find absolute path to " << componentName << " component: " << ec.message();
    return;
  }
  if (!fs.remove(absolute / kVersionFileName, ec)) {
    BRENIK_BREADCRUMB(Error, Update)
        << "Couldn't remove " << componentName << " component .version: " << ec.message();
  }
}

}  // namespace

LauncherConfiguration::LauncherConfiguration(brenik::net::NetQueue& queue, Settings& settings)
    : LauncherConfiguration(queue, settings, BootstrapBuildConfig.manifestUrl) {}

LauncherConfiguration::LauncherConfiguration(brenik::net::NetQueue& queue, Settings& settings,
                                             const std::string& releaseManifestUrl)
    : settings(&settings) {
  decide(queue, releaseManifestUrl);
}

LauncherConfiguration::~LauncherConfiguration() = default;

void LauncherConfiguration::decide(brenik::net::NetQueue& queue,
                                   const std::string& releaseManifestUrl) {
  const UpdatePreferences preferences = loadUpdatePreferences(settings->workDir);
  const std::string url =
      preferences.channel == kReleaseChannel
          ? releaseManifestUrl
          : ferrow::getManifestUrlForChannel(kManifestProduct, releaseManifestUrl,
                                             preferences.channel);
  const std::string line = url + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);

  const std::optional<std::string> body = fetchManifest(queue, url);
  if (!body) {
    BRENIK_ERROR_EVENT(Error) << "Could not get manifest from ferrow backend.";
    return;
  }
  const ferrow::product product = ferrow::product::fromFerrowManifestContents(*body);
  if (!product.valid()) {
    BRENIK_ERROR_EVENT(Error) << "Launcher manifest was not valid while checking for updates.";
    return;
  }
  const Products& products = *product.components;
  const UpdateBehaviour& behaviour = settings->updateBehaviour;
  const SelectionStrategy strategy = preferences.strategy;
  const unsigned group = preferences.clientGroup;

  determineUpdateFor(products, strategy, behaviour, group, kBootstrapComponent,
                     BootstrapBuildConfig.bootstrapVersion, bootstrapNeedsUpdate, bootstrapEntry);
  launcherInstalled_ = installedVersion(settings->launcherDir);
  if (brenik::platform::shouldUseJar()) {
    determineUpdateFor(products, strategy, behaviour, group, kJavaLauncherComponent,
                       launcherInstalled_, javaLauncherNeedsUpdate, javaLauncherEntry);
  } else {
    determineUpdateFor(products, strategy, behaviour, group, kCoreComponent, launcherInstalled_,
                       coreNeedsUpdate, coreEntry);
  }
  runtimeInstalled_ = installedVersion(settings->javaDir);
  determineUpdateFor(products, strategy, behaviour, group, settings->jreComponentName,
                     runtimeInstalled_, jreNeedsUpdate, jreEntry);
}

std::vector<DueUpdate> LauncherConfiguration::dueUpdates() {
  std::vector<DueUpdate> due;
  const auto add = [&due](bool flag, const char* component, const std::optional<UpdateEntry>& entry,
                          const std::string& installed) {
    if (flag && entry) due.push_back(DueUpdate{component, entry->version, installed});
  };
  add(bootstrapNeedsUpdate, kBootstrapComponent, bootstrapEntry,
      BootstrapBuildConfig.bootstrapVersion);
  if (brenik::platform::shouldUseJar()) {
    add(javaLauncherNeedsUpdate, kJavaLauncherComponent, javaLauncherEntry, launcherInstalled_);
  } else {
    add(coreNeedsUpdate, kCoreComponent, coreEntry, launcherInstalled_);
  }
  add(jreNeedsUpdate, settings->jreComponentName.c_str(), jreEntry, runtimeInstalled_);
  return due;
}

bool LauncherConfiguration::needsUpdate() {
  return bootstrapNeedsUpdate || jreNeedsUpdate || shouldUpdateLauncher();
}

bool LauncherConfiguration::shouldUpdateBootstrap() { return bootstrapNeedsUpdate; }

bool LauncherConfiguration::shouldUpdateJavaRuntime() { return jreNeedsUpdate; }

bool LauncherConfiguration::shouldUpdateLauncher() {
  return brenik::platform::shouldUseJar() ? javaLauncherNeedsUpdate : coreNeedsUpdate;
}

bool LauncherConfiguration::canRunWithoutConfig() { return true; }

void LauncherConfiguration::invalidateVersions() {
  invalidateVersionFile(settings->launcherDir, "launcher");
  invalidateVersionFile(settings->javaDir, "jre");
}
