/*
 * Binds the core's exports to function members and forwards each call to them. The constructor
 * first gives the members their defaults, and load() then replaces these one at a time as exports
 * are found. A failure on a required export goes through fail(), which restores the defaults
 * before the library is released. The call-throughs therefore test nothing themselves and rely on
 * a default being there; the manifest URL binding alone stays empty until load() reaches its end.
 */
#include "LauncherPlugin.h"

#include <utility>

namespace {

// The launcher-type texts the core understands.
const char* launcherTypeText(LauncherPlugin::LauncherType type) {
  // A value other than SecondGame gives the main game's text.
  return type == LauncherPlugin::LauncherType::SecondGame ? "fellreach" : "verdane";
}

// The export `name` of `library` as a function of type F, or null.
template <typename F>
F* lookUp(PluginLibrary& library, const char* name) {
  // The cast cannot check the signature, so F must match the core's C interface exactly. A null
  // address stays null, which is what the callers test for.
  return reinterpret_cast<F*>(library.getSymbol(name));
}

}  // namespace

LauncherPlugin::LauncherPlugin(const brenik::filesystem::path& corePath, LauncherType type) {
  resetBindings();
  load(corePath, type);
}

void LauncherPlugin::resetBindings() {
  launcherType = LauncherType::MainGame;
  runLauncher = [](const char*, const char*, const char*, int, char**) { return 1; };
  setBootstrapVersionInfo = [](const char*, const char*, const char*) {};
  setBootstrapLicenseInfo = [](const char*) {};
  // Left empty on purpose of the status rule: unlike the other defaults, calling it throws.
  setUpdateManifestURL = nullptr;
  // Can never be taken for the one accepted version, 1.
  getABIVersion = [] { return -1; };
  setLogger = [](logging::LogHandle*) {};
}

void LauncherPlugin::fail(LoadStatus status) {
  // Bindings first: none may outlive the code it points into.
  resetBindings();
  library.reset();
  loadStatus = status;
}

void LauncherPlugin::load(const brenik::filesystem::path& corePath, LauncherType type) {
  library.emplace(corePath);
  if (!library->loaded()) return fail(LoadStatus::LoadErrorNotPresent);

  // The version is settled before other exports are looked up, since the signatures used below
  // hold only for interface version 1. A core answering 2 has its binding dropped again by fail().
  auto* abiVersion = lookUp<int()>(*library, "GetABIVersion");
  if (abiVersion == nullptr) return fail(LoadStatus::LoadErrorABIMismatch);
  getABIVersion = abiVersion;
  if (getABIVersion() != 1) return fail(LoadStatus::LoadErrorABIMismatch);

  auto* run = lookUp<int(const char*, const char*, const char*, int, char**)>(*library, "RunLauncher");
  if (run == nullptr) return fail(LoadStatus::LoadErrorABIMismatch);
  runLauncher = run;

  auto* versionInfo = lookUp<void(const char*, const char*, const char*)>(*library, "SetBootstrapVersionInfo");
  if (versionInfo == nullptr) return fail(LoadStatus::LoadErrorABIMismatch);
  setBootstrapVersionInfo = versionInfo;

  // An absent optional export is no failure: the default that does nothing simply stays in place.
  if (auto* licenseInfo = lookUp<void(const char*)>(*library, "SetBootstrapLicenseInfo")) {
    setBootstrapLicenseInfo = licenseInfo;
  }
  if (auto* logger = lookUp<void(logging::LogHandle*)>(*library, "SetLogger")) {
    setLogger = logger;
  }

  // A core without the export acts as the main game only.
  std::function<bool(const char*)> setLauncherType = [](const char*) { return false; };
  if (auto* exported = lookUp<bool(const char*)>(*library, "SetLauncherType")) {
    setLauncherType = exported;
  }
  if (type == LauncherType::MainGame) {
    setLauncherType(launcherTypeText(type));
  } else if (type == LauncherType::SecondGame) {
    // A core without the export lands here as well, because the fallback above answers false: the
    // same core loads for MainGame but is refused for SecondGame.
    if (!setLauncherType(launcherTypeText(type))) {
      // The core stays loaded for the object's lifetime; only the status
      // tells the caller not to run it.
      loadStatus = LoadStatus::LoadErrorBadType;
      return;
    }
    launcherType = LauncherType::SecondGame;
  }

  auto* manifestUrl = lookUp<void(const char*)>(*library, "SetUpdateManifestURL");
  if (manifestUrl != nullptr) {
    setUpdateManifestURL = manifestUrl;
  } else {
    // Gives a loaded core without this export a binding that does nothing, so the call-through
    // throws only when loading did not succeed.
    setUpdateManifestURL = [](const char*) {};
  }
  // Set last, so an earlier return cannot leave the object marked as loaded.
  loadStatus = LoadStatus::Loaded;
}

int LauncherPlugin::RunLauncher(const std::string& gameDataDir, const std::string& javaExecutable,
                                const std::string& lockDir, int argc, char** argv) const {
  // The pointers belong to the caller's strings, which stay alive until the core's function
  // returns.
  return runLauncher(gameDataDir.c_str(), javaExecutable.c_str(), lockDir.c_str(), argc, argv);
}

void LauncherPlugin::SetBootstrapVersionInfo(const std::string& version,
                                             const std::string& commitHash,
                                             const std::string& buildTime) const {
  setBootstrapVersionInfo(version.c_str(), commitHash.c_str(), buildTime.c_str());
}

void LauncherPlugin::SetBootstrapLicenseInfo(const std::string& json) const {
  setBootstrapLicenseInfo(json.c_str());
}

void LauncherPlugin::SetUpdateManifestURL(const std::string& url) const {
  setUpdateManifestURL(url.c_str());
}

int LauncherPlugin::GetABIVersion() const { return getABIVersion(); }

void LauncherPlugin::SetLogger(logging::LogHandle* handle) const { setLogger(handle); }

int RunLauncherAdaptor(int (*runLauncher)(const char*, const char*, const char*, int, char**),
                       const char* gameDataDir, const char* javaExecutable, const char* lockDir,
                       int argc, char** argv) {
  return runLauncher(gameDataDir, javaExecutable, lockDir, argc, argv);
}
