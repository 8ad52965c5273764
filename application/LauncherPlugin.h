// The launcher core: a plug-in bundle whose C exports the bootstrap binds
// by name and calls on its own thread.
//
// The core's C interface (strings are NUL-terminated UTF-8, valid only
// during the call, owned by the bootstrap):
//
//   int  GetABIVersion(void)                     required; must answer 1
//   int  RunLauncher(const char* gameDataDir, const char* javaExecutable,
//                    const char* lockDir, int argc, char** argv)
//                                                required; runs until the
//                                                launcher ends
//   void SetBootstrapVersionInfo(const char* version, const char* commitHash,
//                                const char* buildTime)          required
//   void SetBootstrapLicenseInfo(const char* json)               optional
//   void SetLogger(logging::LogHandle* handle)                   optional
//   bool SetLauncherType(const char* type)       optional; true accepts
//   void SetUpdateManifestURL(const char* url)                   optional

#ifndef BRENIK_APPLICATION_LAUNCHERPLUGIN_H_
#define BRENIK_APPLICATION_LAUNCHERPLUGIN_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "LoadStatus.h"
#include "PluginLibrary.h"
#include "filesystem/path.h"
#include "logging/Internal.h"

// Loads the core once, in the constructor, and offers one call-through per
// export. Only an object whose status() is Loaded should be driven; on any
// other status every call-through does what it does before loading (below)
// or, for SetUpdateManifestURL, throws std::bad_function_call. No member is
// ever left bound to code of a released bundle. Used on one thread.
class LauncherPlugin {
 public:
  enum class LauncherType : std::int32_t {
    MainGame = 0,    // asked for as "verdane"
    SecondGame = 1,  // asked for as "fellreach"
  };

  // Opens the bundle at `corePath` and binds its exports, the required
  // ones first: not a bundle gives LoadErrorNotPresent; GetABIVersion
  // missing or not answering 1 (it is called once), or RunLauncher or
  // SetBootstrapVersionInfo missing, gives LoadErrorABIMismatch; in both
  // cases nothing of the core is kept. Then the optional exports; the core
  // is asked through SetLauncherType to act as `type` (a core without it
  // refuses): for MainGame the answer is ignored, for SecondGame a refusal
  // gives LoadErrorBadType (the core stays loaded, launcher type MainGame,
  // SetUpdateManifestURL unbound). Otherwise Loaded. Throws nothing for an
  // unsuitable core and logs nothing.
  LauncherPlugin(const brenik::filesystem::path& corePath, LauncherType type);

  // Members go in reverse order of declaration, so the core is released
  // first.
  ~LauncherPlugin() = default;

  LauncherPlugin(const LauncherPlugin&) = delete;
  LauncherPlugin& operator=(const LauncherPlugin&) = delete;

  // Call-throughs, on the caller's thread, with c_str() of each string.
  // Before a successful load RunLauncher answers 1, GetABIVersion -1, and
  // the setters do nothing.
  int RunLauncher(const std::string& gameDataDir, const std::string& javaExecutable,
                  const std::string& lockDir, int argc, char** argv) const;
  void SetBootstrapVersionInfo(const std::string& version, const std::string& commitHash,
                               const std::string& buildTime) const;
  // Does nothing when the core does not export it.
  void SetBootstrapLicenseInfo(const std::string& json) const;
  // Does nothing when the core does not export it; throws
  // std::bad_function_call unless status() is Loaded.
  void SetUpdateManifestURL(const std::string& url) const;
  // Not called by either program; load() asks the core itself.
  int GetABIVersion() const;
  // Does nothing when the core does not export it.
  void SetLogger(logging::LogHandle* handle) const;

  // The type the core accepted; MainGame unless it accepted SecondGame.
  LauncherType GetLauncherType() const { return launcherType; }
  LoadStatus status() const { return loadStatus; }

 private:
  using RunLauncherFunction = std::function<int(const char*, const char*, const char*, int, char**)>;
  using VersionInfoFunction = std::function<void(const char*, const char*, const char*)>;
  using TextFunction = std::function<void(const char*)>;

  void load(const brenik::filesystem::path& corePath, LauncherType type);
  // Ends a failed load: every member back to its value before loading, then
  // the bundle is released.
  void fail(LoadStatus status);
  void resetBindings();

  // The bindings hold plain function pointers into `library`.
  LauncherType launcherType = LauncherType::MainGame;
  RunLauncherFunction runLauncher;
  VersionInfoFunction setBootstrapVersionInfo;
  TextFunction setBootstrapLicenseInfo;
  TextFunction setUpdateManifestURL;
  std::function<int()> getABIVersion;
  std::function<void(logging::LogHandle*)> setLogger;
  LoadStatus loadStatus = LoadStatus::NotLoaded;
  std::optional<PluginLibrary> library;
};

// Calls `runLauncher` with the five arguments and returns its result.
// Not called by either program; kept for a core whose entry takes these five
// arguments.
int RunLauncherAdaptor(int (*runLauncher)(const char*, const char*, const char*, int, char**),
                       const char* gameDataDir, const char* javaExecutable, const char* lockDir,
                       int argc, char** argv);

#endif  // BRENIK_APPLICATION_LAUNCHERPLUGIN_H_
