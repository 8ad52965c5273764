#include "utils/LauncherConfiguration.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "BuildConfig.h"
#include "ferrow/ChannelUrl.h"
#include "ferrow/Manifests.h"
#include "ferrow/ProductModel.h"
#include "filesystem/base_directory.h"
#include "filesystem/file_status.h"
#include "filesystem/posix_filesystem.h"
#include "logging/Internal.h"
#include "net/BlockingFetch.h"
#include "net/BodyLimit.h"
#include "net/NetRequest.h"
#include "net/SaveToString.h"
#include "platform/platform.h"
#include "utils/SentryLogger.h"
#include "utils/UpdateDecision.h"
#include "utils/UpdatePreferences.h"
#include "utils/VersionFile.h"

namespace {

using brenik::filesystem::path;
using ferrow::SelectionStrategy;
using Products = std::map<std::string, std::vector<ferrow::Release>>;

// The one channel whose manifest address is used unchanged; decide() derives an address for any
// other text.
constexpr const char* kReleaseChannel = "release";
constexpr const char* kManifestProduct = "launcher";
// The components' names in the product manifest.
constexpr const char* kBootstrapComponent = "launcher-bootstrap";
constexpr const char* kJavaLauncherComponent = "launcher-java";
constexpr const char* kCoreComponent = "launcher-core";
// The start value of a version read from disk. It survives when no version file can be located or
// opened, and then goes into the decision as the installed version.
constexpr const char* kUnknownVersion = "unknown";
// The product manifest declares no size of its own; a real one is a few
// kilobytes.
constexpr std::uint64_t kProductManifestLimit = std::uint64_t{8} << 20;
// The start waits for the check: a peer that drips its answer must not hold
// it for longer than this (the time limit report delivery has too).
constexpr std::int64_t kManifestTimeoutMs = 20000;

// Replaces `version` by the first bytes of `file`, taken as they are (a line
// end is part of the version); leaves it alone when the file cannot be read.
void readComponentVersionFile(const brenik::filesystem::base_filesystem& fs, const path& file,
                              std::string& version) {
  // Both failures are logged at Info level and go no further: the caller gets no result code and
  // carries on with whatever `version` holds.
  const VersionFileOutcome outcome = readVersionFile(fs, file, version);
  const std::error_code& ec = outcome.error;
  if (outcome.failed == VersionFileStep::Open) {
    BRENIK_BREADCRUMB(Info, Update) << "Error opening: " << file << ", Error message: " << ec.message();
  } else if (outcome.failed == VersionFileStep::Read) {
    BRENIK_BREADCRUMB(Info, Update) << "Error reading component version from: " << file
                      << ", Error message: " << ec.message();
  }
}

// The version recorded in the component folder `componentDir`, "unknown"
// when there is none to read.
std::string installedVersion(const brenik::filesystem::base_filesystem& fs,
                             const path& componentDir) {
  std::string version = kUnknownVersion;
  path file;
  // A version file that cannot be located gets no log line here, unlike one that is located but
  // cannot be opened or read.
  if (locateVersionFile(fs, componentDir, file).ok()) readComponentVersionFile(fs, file, version);
  return version;
}

// Logs one line of the decision, with its breadcrumb.
void logDecisionLine(const DecisionLine& line) {
  // The macro takes its severity as a bare name, so a value known only at run time has to be
  // mapped branch by branch. Severities other than Warning and Error are logged as Info.
  switch (line.severity) {
    case logging::Severity::Warning:
      BRENIK_BREADCRUMB(Warning, Update) << line.text;
      return;
    case logging::Severity::Error:
      BRENIK_BREADCRUMB(Error, Update) << line.text;
      return;
    default:
      BRENIK_BREADCRUMB(Info, Update) << line.text;
      return;
  }
}

// Decides one component: fills `entry` from the release the strategy
// selects and sets `needsUpdate` by `behaviour`, logging as it goes.
void determineUpdateFor(const Products& products, SelectionStrategy strategy,
                        const UpdateBehaviour& behaviour, unsigned clientGroup,
                        const std::string& componentName, const std::string& installed,
                        bool& needsUpdate, std::optional<UpdateEntry>& entry) {
  // The channel is not copied: it has done its work once the manifest address is chosen, and only
  // the strategy and the client group are handed on.
  UpdatePreferences preferences;
  preferences.strategy = strategy;
  preferences.clientGroup = clientGroup;
  ComponentDecision decision =
      decideComponent(products, preferences, componentName, installed, behaviour);
  for (const DecisionLine& line : decision.lines) logDecisionLine(line);
  // The flag is overwritten on each call, but a decision without an entry leaves `entry` as it
  // was. The two are set independently, which is why dueUpdates() tests both.
  if (decision.entry) entry = std::move(decision.entry);
  needsUpdate = decision.due;
}

// The product manifest's text, or nothing when the request did not succeed.
// No retry: a start should not wait long for an update check.
std::optional<std::string> fetchManifest(brenik::net::NetQueue& queue, const std::string& url) {
  // The handler writes into this local through a pointer. That works because the fetch below
  // blocks until the request has completed; a fetch that returned sooner would need a body that
  // lives longer.
  std::string body;
  auto request = std::make_shared<brenik::net::NetRequest>(url);
  request->timeoutMs = kManifestTimeoutMs;
  // The cap is 8 << 20 = 8388608 bytes, fixed here because there is no declared size to check the
  // answer against.
  request->setHandler(std::make_shared<brenik::net::SaveToString>(
      &body, brenik::net::BodyLimit::fixed(kProductManifestLimit), 0));
  // Every status but Success becomes an empty result, so a body received in part before a failure
  // is dropped and never parsed.
  if (brenik::net::fetchBlocking(queue, request) != brenik::net::RequestStatus::Success) {
    return std::nullopt;
  }
  return body;
}

// Removes the ".version" file of the folder; `componentName` names it in
// the log only.
void invalidateVersionFile(const brenik::filesystem::base_filesystem& fs, const path& componentDir,
                           const char* componentName) {
  // The two failing steps get different log texts, and neither is reported to the caller, so one
  // folder's failure does not keep invalidateVersions() from trying the next.
  const VersionFileOutcome outcome = removeVersionFile(fs, componentDir);
  const std::error_code& ec = outcome.error;
  if (outcome.failed == VersionFileStep::Locate) {
    BRENIK_BREADCRUMB(Error, Update) << "Couldn't find absolute path to " << componentName
                       << " component: " << ec.message();
  } else if (outcome.failed == VersionFileStep::Remove) {
    BRENIK_BREADCRUMB(Error, Update) << "Couldn't remove " << componentName
                       << " component .version: " << ec.message();
  }
}

// Whether `folder` holds an entry but no version file; false when it is
// missing or cannot be read, since that tells nothing.
bool holdsUnrecordedContent(const brenik::filesystem::base_filesystem& fs, const path& folder) {
  using brenik::filesystem::file_type;
  std::error_code ec;
  if (fs.status(folder, ec).type != file_type::directory) return false;
  const file_type version = fs.symlink_status(versionFileIn(folder), ec).type;
  if (ec || version != file_type::not_found) return false;
  const auto reader = fs.open_directory(folder, ec);
  std::string name;
  return reader && reader->advance(ec, name);
}

// False, after an error event, when `folder` holds an update that did not
// finish; `what` names the component in the event.
bool mayStartFrom(const brenik::filesystem::base_filesystem& fs, const path& folder,
                  const char* what) {
  if (!holdsUnrecordedContent(fs, folder)) return true;
  BRENIK_ERROR_EVENT(Error) << "The " << what << " folder " << folder
                            << " holds files but no .version, so its update did not finish; "
                               "without the manifest it cannot be repaired and is not started.";
  return false;
}

}  // namespace

LauncherConfiguration::LauncherConfiguration(brenik::net::NetQueue& queue, Settings& settings)
    : LauncherConfiguration(queue, settings, BootstrapBuildConfig.manifestUrl) {}

// The temporary file system lives until the delegated constructor has finished. That is long
// enough, because `fs` is only passed down to decide() and not stored.
LauncherConfiguration::LauncherConfiguration(brenik::net::NetQueue& queue, Settings& settings,
                                             const std::string& releaseManifestUrl)
    : LauncherConfiguration(queue, settings, releaseManifestUrl,
                            brenik::filesystem::posix_filesystem()) {}

LauncherConfiguration::LauncherConfiguration(brenik::net::NetQueue& queue, Settings& settings,
                                             const std::string& releaseManifestUrl,
                                             const brenik::filesystem::base_filesystem& fs)
    : settings(&settings) {
  // The parameter `settings` hides the member of the same name here, while decide() works through
  // the member pointer, which the initialiser has already set.
  decide(queue, releaseManifestUrl, fs);
}

LauncherConfiguration::~LauncherConfiguration() = default;

void LauncherConfiguration::decide(brenik::net::NetQueue& queue,
                                   const std::string& releaseManifestUrl,
                                   const brenik::filesystem::base_filesystem& fs) {
  const UpdatePreferences preferences = loadUpdatePreferences(fs, settings->workDir);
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
  manifestRead_ = true;
  const Products& products = *product.components;
  const UpdateBehaviour& behaviour = settings->updateBehaviour;
  const SelectionStrategy strategy = preferences.strategy;
  const unsigned group = preferences.clientGroup;

  determineUpdateFor(products, strategy, behaviour, group, kBootstrapComponent,
                     BootstrapBuildConfig.bootstrapVersion, bootstrapNeedsUpdate, bootstrapEntry);
  launcherInstalled_ = installedVersion(fs, settings->launcherDir);
  if (brenik::platform::shouldUseJar()) {
    determineUpdateFor(products, strategy, behaviour, group, kJavaLauncherComponent,
                       launcherInstalled_, javaLauncherNeedsUpdate, javaLauncherEntry);
  } else {
    determineUpdateFor(products, strategy, behaviour, group, kCoreComponent, launcherInstalled_,
                       coreNeedsUpdate, coreEntry);
  }
  runtimeInstalled_ = installedVersion(fs, settings->javaDir);
  determineUpdateFor(products, strategy, behaviour, group, settings->jreComponentName,
                     runtimeInstalled_, jreNeedsUpdate, jreEntry);
}

std::vector<DueUpdate> LauncherConfiguration::dueUpdates() {
  std::vector<DueUpdate> due;
  // The entry is required beside the flag because it supplies the wanted version.
  const auto add = [&due](bool flag, const char* component, const std::optional<UpdateEntry>& entry,
                          const std::string& installed) {
    if (flag && entry) due.push_back(DueUpdate{component, entry->version, installed});
  };
  add(bootstrapNeedsUpdate, kBootstrapComponent, bootstrapEntry,
      BootstrapBuildConfig.bootstrapVersion);
  // Has to ask the same platform question as decide(), or it would look at the pair that was never
  // filled.
  if (brenik::platform::shouldUseJar()) {
    add(javaLauncherNeedsUpdate, kJavaLauncherComponent, javaLauncherEntry, launcherInstalled_);
  } else {
    add(coreNeedsUpdate, kCoreComponent, coreEntry, launcherInstalled_);
  }
  // The c_str() pointer is needed only during this call, since DueUpdate keeps its own string.
  add(jreNeedsUpdate, settings->jreComponentName.c_str(), jreEntry, runtimeInstalled_);
  return due;
}

bool LauncherConfiguration::dropDueUpdate(const std::string& component) {
  bool* flag = nullptr;
  if (component == kBootstrapComponent) {
    flag = &bootstrapNeedsUpdate;
  } else if (component == kCoreComponent) {
    flag = &coreNeedsUpdate;
  } else if (component == kJavaLauncherComponent) {
    flag = &javaLauncherNeedsUpdate;
  } else if (component == settings->jreComponentName) {
    flag = &jreNeedsUpdate;
  }
  if (flag == nullptr || !*flag) return false;
  *flag = false;
  return true;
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

bool LauncherConfiguration::mayStartInstalledComponents(
    const brenik::filesystem::base_filesystem& fs) {
  if (manifestRead_) return true;
  // Both folders are looked at, so that the log names every one to repair.
  const bool launcher = mayStartFrom(fs, settings->launcherDir, "launcher component");
  const bool runtime = mayStartFrom(fs, settings->javaDir, "Java runtime");
  return launcher && runtime;
}

void LauncherConfiguration::invalidateVersions() {
  invalidateVersions(brenik::filesystem::posix_filesystem());
}

// The bootstrap has no part in this, as its version is compiled in. The flags of the present
// object do not change either; the effect shows when the next decision reads the folders.
void LauncherConfiguration::invalidateVersions(const brenik::filesystem::base_filesystem& fs) {
  invalidateVersionFile(fs, settings->launcherDir, "launcher");
  invalidateVersionFile(fs, settings->javaDir, "jre");
}
