/*
 * Prepares a run by creating the crash-report client, building the settings, logging a description
 * of the run and giving the report scrubber the folders that name the user. commonSetup builds the
 * settings first and hands them to printRuntimeInfo, which finishes with the proxy lines. It
 * neither creates the client nor registers folders; those are separate calls, and registration
 * needs finished settings, so commonSetup writes its lines before its own result can be
 * registered.
 */
#include "Common.h"

#include <clocale>
#include <mutex>

#include "BuildConfig.h"
#include "ProxyInformation.h"
#include "filesystem/posix_filesystem.h"
#include "logging/Internal.h"
#include "platform/platform.h"
#include "utils/ReportClient.h"
#include "utils/SentryAPI.h"
#include "utils/SentryLogger.h"

namespace {

// The entry stops short of the folder's own name: for /Users/me/game it is /Users/me.
void blacklistParentFolder(const brenik::filesystem::path& folder) {
  const brenik::filesystem::path parent = folder.parent_path();
  sentry::safeBlacklist(parent.toUnixyPath());
  sentry::safeBlacklist(parent.toAbstractPath());
}

}  // namespace

void blacklistUserFolders(const Settings& settings) {
  for (const brenik::filesystem::path* folder : {&settings.appDir, &settings.workDir,
                                                 &settings.launcherDir, &settings.javaDir,
                                                 &settings.tmpDir}) {
    blacklistParentFolder(*folder);
  }
  // A path below the home folder that none of those covers (a real path
  // behind a link, say) names the user as well.
  const brenik::filesystem::path home = brenik::platform::getHomeFolder();
  sentry::safeBlacklist(home.toUnixyPath());
  sentry::safeBlacklist(home.toAbstractPath());
}

Settings commonSetup(std::vector<std::string>& args) {
  return commonSetup(args, brenik::filesystem::posix_filesystem());
}

// The returned settings keep a pointer to `args`, so the vector must outlive them.
Settings commonSetup(std::vector<std::string>& args,
                     const brenik::filesystem::base_filesystem& fs) {
  std::setlocale(LC_ALL, "");
  Settings settings(args, fs);
  printRuntimeInfo(settings);
  return settings;
}

void printRuntimeInfo(const Settings& settings) {
  BRENIK_BREADCRUMB(Info, Config) << "Native Launcher Version: "
                                  << BootstrapBuildConfig.bootstrapVersion;
  BRENIK_BREADCRUMB(Info, Config) << "Operating System: " << brenik::platform::getOSFriendlyName();
  BRENIK_BREADCRUMB(Info, Config) << "Application Data directory: " << Settings::getAppDataFolder();
  BRENIK_BREADCRUMB(Info, Config) << "Executable Path: " << settings.executablePath;
  BRENIK_BREADCRUMB(Info, Config) << "App Directory dir: " << settings.appDir;
  BRENIK_BREADCRUMB(Info, Config) << "Game data directory: " << settings.workDir;
  BRENIK_BREADCRUMB(Info, Config) << "Launcher dir: " << settings.launcherDir;
  BRENIK_BREADCRUMB(Info, Config) << "Java dir: " << settings.javaDir;
  BRENIK_BREADCRUMB(Info, Config) << "TmpDir dir: " << settings.tmpDir;
  BRENIK_BREADCRUMB(Info, Config) << "x64: " << (settings.x64 ? "true" : "false");
  printProxyInformation();
}

void printProxyInformation() {
  const ProxyInformation& proxy = ProxyInformation::instance;
  if (!proxy.autoConfigURL.empty())
    BRENIK_BREADCRUMB(Info, Config) << "Auto configured proxy is used";
  // The three tests are independent, so several lines can appear in one run, or none. The values
  // themselves are not written.
  if (!proxy.manualProxy.empty()) BRENIK_BREADCRUMB(Info, Config) << "Specified proxy is used";
  if (!proxy.bypassList.empty()) BRENIK_BREADCRUMB(Info, Config) << "A Proxy bypass list is used ";
}

void createReportClient(const std::string& release) {
  // The lock covers both the test and the creation, so two threads calling at once cannot each
  // make a client. A later call returns early and its `release` is ignored.
  std::lock_guard<std::mutex> lock(sentry::SentryClient::instanceMutex);
  if (sentry::SentryClient::instance != nullptr) return;
  sentry::SentryClient::instance =
      new sentry::SentryClient(release, BootstrapBuildConfig.reportHost,
                               BootstrapBuildConfig.reportProjectId, BootstrapBuildConfig.reportKey);
}
