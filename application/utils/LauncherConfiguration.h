// The update decision: once per start, which of the launcher's components
// must be updated before the launcher can run.
//
// The constructor does all the work. It reads the user's update preferences
// from the game data folder, fetches the product manifest of the user's
// channel and, per component (the bootstrap itself, the launcher core or the
// Java launcher, the Java runtime), selects a release with the preferred
// strategy and compares it with the installed version. A failed fetch or an
// unusable manifest never stops the bootstrap: nothing is then due.

#ifndef BRENIK_APPLICATION_UTILS_LAUNCHERCONFIGURATION_H_
#define BRENIK_APPLICATION_UTILS_LAUNCHERCONFIGURATION_H_

#include <optional>
#include <string>
#include <vector>

#include "ferrow/ReleaseSelection.h"
#include "filesystem/base_filesystem.h"
#include "filesystem/path.h"
#include "utils/Settings.h"
#include "utils/UpdateEntry.h"
#include "utils/UpdatePreferences.h"

namespace brenik {
namespace net {
class NetQueue;
}  // namespace net
}  // namespace brenik

// A component the decision found due: its name in the product manifest,
// the version chosen for it and the version installed.
struct DueUpdate {
  std::string component;
  std::string wanted;
  std::string installed;
};

class LauncherConfiguration {
 public:
  // Decides every component, fetching the build configuration's manifest
  // URL (or the one derived from it for another channel) on `queue` and
  // blocking until the request completes. `settings` must outlive this
  // object. Never throws for network or manifest problems.
  LauncherConfiguration(brenik::net::NetQueue& queue, Settings& settings);
  // The same with `releaseManifestUrl` in place of the build configuration's.
  LauncherConfiguration(brenik::net::NetQueue& queue, Settings& settings,
                        const std::string& releaseManifestUrl);
  // The same, reading the preferences and the installed versions through
  // `fs`, which need not outlive the constructor.
  LauncherConfiguration(brenik::net::NetQueue& queue, Settings& settings,
                        const std::string& releaseManifestUrl,
                        const brenik::filesystem::base_filesystem& fs);
  ~LauncherConfiguration();

  // Whether anything is due: the bootstrap, else the Java runtime, else the
  // launcher component.
  bool needsUpdate();
  bool shouldUpdateBootstrap();
  bool shouldUpdateJavaRuntime();
  // The Java launcher's flag where the platform starts the launcher jar,
  // the launcher core's elsewhere.
  bool shouldUpdateLauncher();
  // Always true. Not called by either program; kept with the other questions
  // the configuration answers.
  bool canRunWithoutConfig();

  // Every component whose flag is set, in the order the decision takes
  // them: the bootstrap, the launcher component (as shouldUpdateLauncher
  // chooses it), the Java runtime.
  std::vector<DueUpdate> dueUpdates();

  // Clears the needs-update flag of the component the product manifest
  // names `component` (as dueUpdates names it); its entry stays. True when
  // that component was due; a name of no decided component changes nothing.
  bool dropDueUpdate(const std::string& component);

  // Whether the installed launcher component and Java runtime may start as
  // they are. A component update removes its folder's ".version" before its
  // first change and writes it after its last, so a folder that holds any
  // entry but no ".version" holds an update that did not finish. With the
  // product manifest read, such a folder is due (its version reads as
  // "unknown"); without it nothing is, and the core would run from a mixed
  // folder: false then, after an error event naming the folder. A missing
  // or empty folder, or one that cannot be read, does not count. Reads the
  // folders at the time of the call.
  bool mayStartInstalledComponents(const brenik::filesystem::base_filesystem& fs);

  // Removes the ".version" files of the launcher component folder and of the
  // Java runtime folder, so that the next start installs both again.
  // Problems are only logged.
  void invalidateVersions();
  // The same, removing them through `fs`.
  void invalidateVersions(const brenik::filesystem::base_filesystem& fs);

  // Reads one preferences file (see utils/UpdatePreferences.h):
  // "launcher_profiles.json" with `olderFormat` (client token,
  // "settings"."channel"; no message when it cannot be sized or opened),
  // "launcher_settings.json" without (device id, top-level "channel").
  // Writes the client group when the file names a client, the
  // strategy whenever the file could be parsed, the channel only with the
  // result Read; the rest keep their values. Values of the wrong JSON type
  // count as missing. Returns a PreferencesReadResult value.
  static int readUpdatePreferences(const brenik::filesystem::path& file, bool olderFormat,
                                   ferrow::SelectionStrategy& strategy, unsigned& clientGroup,
                                   std::string& channel);
  // The same, reading through `fs`; the overload above reads the real disk.
  static int readUpdatePreferences(const brenik::filesystem::base_filesystem& fs,
                                   const brenik::filesystem::path& file, bool olderFormat,
                                   ferrow::SelectionStrategy& strategy, unsigned& clientGroup,
                                   std::string& channel);

  // The preferences of the game data folder `workDir`: those of
  // "launcher_profiles.json" when it reads, else (from the start values)
  // those of "launcher_settings.json".
  static UpdatePreferences loadUpdatePreferences(const brenik::filesystem::path& workDir);
  // The same, reading through `fs`.
  static UpdatePreferences loadUpdatePreferences(const brenik::filesystem::base_filesystem& fs,
                                                 const brenik::filesystem::path& workDir);

  std::optional<UpdateEntry> bootstrapEntry;
  bool bootstrapNeedsUpdate = false;
  std::optional<UpdateEntry> coreEntry;
  bool coreNeedsUpdate = false;
  std::optional<UpdateEntry> javaLauncherEntry;
  bool javaLauncherNeedsUpdate = false;
  std::optional<UpdateEntry> jreEntry;
  bool jreNeedsUpdate = false;
  Settings* settings;  // not owned

 private:
  void decide(brenik::net::NetQueue& queue, const std::string& releaseManifestUrl,
              const brenik::filesystem::base_filesystem& fs);

  // Whether the product manifest was fetched and valid.
  bool manifestRead_ = false;
  // What the ".version" files held when the decision read them.
  std::string launcherInstalled_;
  std::string runtimeInstalled_;
};

#endif  // BRENIK_APPLICATION_UTILS_LAUNCHERCONFIGURATION_H_
