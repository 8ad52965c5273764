// The bootstrap's run-time configuration: folders, switches and the
// localized user messages, derived once at start-up from the argument vector,
// the platform and the settings file, and only read afterwards.
//
// Building a Settings never stops the program: the two start-up problems it
// can find are recorded as ready-made messages that callers may test and
// show.

#ifndef BRENIK_APPLICATION_UTILS_SETTINGS_H_
#define BRENIK_APPLICATION_UTILS_SETTINGS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "filesystem/base_filesystem.h"
#include "filesystem/path.h"

// How the update decision treats the components.
enum class UpdateBehaviour : std::int32_t {
  Ignore = 0,    // no update at all ("--skipUpdate", "--launcherComponentDir")
  IfNeeded = 1,  // update a component whose installed version differs
  Force = 2,     // update every component that has a release ("--repair")
};

class Settings {
 public:
  // Reads the options of `args`, derives the folders, makes appDir the
  // process's current folder, creates the game data and launcher folders
  // when missing, makes the temporary folder a private one (created with
  // mode 0700, tasks/PrivateFolder.h; the product's own one is also set to
  // 0700 when it exists, one named by "--tmpDir" is left as it is), and fills the localized messages
  // for the display language. Appends "--nativeLauncherVersion" and the
  // bootstrap version to `args` and keeps a pointer to it: `args` must
  // outlive this object.
  //
  // The options (in any letter case, as a prefix of an element; the first
  // matching option of this list wins for an element):
  //   --workDir, --tmpDir, --lockDir      folder (value required)
  //   --skipUpdate                        updateBehaviour = Ignore
  //   --repair                            Force, unless Ignore already
  //   --launcherComponentDir              folder, then Ignore (value required)
  // A value follows the first "=" of the element or is the whole next
  // element; an option that needs a value and has none is ignored.
  explicit Settings(std::vector<std::string>& args);
  // The same, with every folder query and change and the settings file read
  // going through `fs`, which need not outlive the constructor.
  Settings(std::vector<std::string>& args, const brenik::filesystem::base_filesystem& fs);
  ~Settings();
  Settings(const Settings&) = default;
  Settings& operator=(const Settings&) = default;

  // The platform's application-data folder named after the product: the
  // default game data folder, which also holds the log file.
  static brenik::filesystem::path getAppDataFolder();
  // The display name of the launcher component.
  static std::string getApplicationName();

  // The elements of the argument vector from the first one beginning with
  // "--" to the end, without the elements exactly "--repair" or
  // "--skipUpdate".
  std::vector<std::string> getJavaArguments() const;

  // Whether the options read `element` as "--repair" (a prefix in any
  // letter case, so "--REPAIR" and "--repairNow" too).
  static bool readsAsRepairOption(const std::string& element);

  // True when the game data folder was an existing folder at start-up.
  bool checkValidStartDirectory() const;
  // True when the application folder could be made the current folder.
  bool checkValidApplicationDirectory() const;

  // The value of the option at `it`, an element of the argument vector:
  // what follows its first "=" (possibly empty), else the next element;
  // nothing for a last element without "=".
  std::optional<std::string> parseCommandLineArgument(
      const std::vector<std::string>::iterator& it) const;

  brenik::filesystem::path appDir;
  brenik::filesystem::path workDir;         // game data folder
  brenik::filesystem::path executablePath;  // the running executable
  std::string jarName;                      // "launcher.jar"
  std::string javaMainClass;
  brenik::filesystem::path launcherDir;     // launcher component folder
  brenik::filesystem::path javaDir;         // Java runtime folder (not created)
  std::string jreComponentName;             // "jre-x64" or "jre-x86"
  brenik::filesystem::path tmpDir;
  std::optional<brenik::filesystem::path> lockDir;
  bool x64;
  UpdateBehaviour updateBehaviour;

  // Localized user messages.
  std::string downloadFailedMessage;
  std::string nativeLauncherDownloadFailedMessage;
  std::string gameLauncherUpdateFailedMessage;
  std::string runtimeDownloadFailedMessage;
  std::string nativeLauncherUpdateFailedMessage;
  std::string relaunchFailedMessage;
  std::string javaLauncherUpdateFailedMessage;
  std::string runtimeUpdateFailedMessage;
  std::string runtimeStartFailedMessage;
  std::string readOnlyLocationMessage;
  std::string networkInitFailedMessage;

  // Empty, or why the folder is not usable (not localized).
  std::string startDirectoryError;
  std::string applicationDirectoryError;

  std::string messageBoxTitle;  // caption of every message box
  std::string uninstallQuestion;
  std::string uninstallerTitle;

  std::vector<std::string>* args;  // not owned

 private:
  enum class Option;

  void readOptions();
  void applyOption(Option option, const std::vector<std::string>::iterator& it);
  void enterApplicationDirectory(const brenik::filesystem::base_filesystem& fs);
  void checkStartDirectory(const brenik::filesystem::base_filesystem& fs);
  void deriveComponentFolders(const brenik::filesystem::base_filesystem& fs);
  void createMissingFolders(const brenik::filesystem::base_filesystem& fs) const;

  // Whether tmpDir is the product's own folder below the system's temporary
  // folder rather than one the user named, which is never narrowed.
  bool ownTemporaryFolder_ = false;
  void localizeMessages(const std::string& locale);
};

namespace utils {

// "VerdaneLauncherBootstrap/" + bootstrap version + "(" + OS name + "; " +
// OS version + "; " + architecture + ")": the user agent of the bootstrap's
// requests.
std::string getUserAgent();

}  // namespace utils

#endif  // BRENIK_APPLICATION_UTILS_SETTINGS_H_
