/*
 * Turns the process arguments into the folders, the update behaviour and the localized messages
 * the program works with. The constructor runs in a fixed order: options come first, because a
 * folder named there replaces a derived one, then the current folder changes, defaults are filled
 * in, missing folders are created and the locale is looked up. Trouble with the application or
 * game data folder is kept as text for the two check methods instead of being thrown. The caller's
 * argument vector is extended and then held by pointer, so it must outlive the object.
 */
#include "utils/Settings.h"

#include <algorithm>
#include <iterator>
#include <system_error>
#include <utility>

#include "BuildConfig.h"
#include "filesystem/file_status.h"
#include "filesystem/posix_filesystem.h"
#include "localization/localization.h"
#include "platform/platform.h"
#include "tasks/PrivateFolder.h"
#include "util/case_insensitive.h"
#include "util/string_utils.h"
#include "util/user_agent.h"
#include "utils/SettingsFile.h"

using brenik::filesystem::path;

namespace {

// Appended to the arguments with the version as a separate element. Its leading dashes mean that
// getJavaArguments() passes both on.
constexpr const char* kNativeLauncherVersionOption = "--nativeLauncherVersion";
constexpr const char* kTemporaryFolderName = "VerdaneLauncher";

// Shared by the option table and readsAsRepairOption(), so that the two cannot drift apart.
constexpr const char* kRepairOption = "--repair";

// Both sides are lowered and only the beginning counts: "--WORKDIR=/x" matches "--workDir", and so
// would "--workDirectory".
bool startsWithCaseInsensitive(const std::string& text, const std::string& prefix) {
  return util::startsWith(util::toLower(text), util::toLower(prefix));
}

// Tells an unset folder from a chosen one. A path that has a root but no components counts as set.
bool isEmpty(const path& p) { return p.root.empty() && p.components.empty(); }

// The locale of the settings file as written there, else the user's first
// preferred language, else "en-US".
std::string detectLocale(const brenik::filesystem::base_filesystem& fs, const path& workDir) {
  static const std::string DEFAULT_LOCALE = "en-US";
  Json::Value settings;
  // A key lookup on a JSON array or string is an error in jsoncpp, so the object test comes first.
  // A missing "locale" gives a null value, which fails the string test and falls through to the
  // system's languages.
  if (settings::loadSettings(fs, workDir, settings) && settings.isObject()) {
    const Json::Value& locale = settings["locale"];
    if (locale.isString()) return locale.asString();
  }
  const std::vector<std::string> languages = brenik::platform::getOSLanguages();
  if (!languages.empty()) return languages.front();
  return DEFAULT_LOCALE;
}

}  // namespace

// In the order in which an element is tested against them.
enum class Settings::Option {
  WorkDir,
  TmpDir,
  LockDir,
  SkipUpdate,
  Repair,
  LauncherComponentDir,
};

Settings::Settings(std::vector<std::string>& arguments)
    : Settings(arguments, brenik::filesystem::posix_filesystem()) {}

Settings::Settings(std::vector<std::string>& arguments,
                   const brenik::filesystem::base_filesystem& fs)
    : executablePath(brenik::platform::getApplicationExecutableName(arguments)),
      jarName("launcher.jar"),
      x64(false),
      updateBehaviour(UpdateBehaviour::IfNeeded),
      args(&arguments) {
  // `executablePath` was taken from the arguments in the initialiser list, before this growth.
  // Appending also has to precede readOptions(), which walks the vector with iterators that a
  // reallocation would invalidate.
  arguments.push_back(kNativeLauncherVersionOption);
  arguments.push_back(BootstrapBuildConfig.bootstrapVersion);
  readOptions();
  appDir = brenik::platform::getApplicationDir(arguments);
  // Done before the game data folder is first looked up on disk, so after a successful change
  // relative paths are resolved from the application folder.
  enterApplicationDirectory(fs);
  x64 = brenik::platform::is64Compatible();
  // Has to be set before deriveComponentFolders(), which makes it the last part of the runtime
  // folder.
  jreComponentName = x64 ? "jre-x64" : "jre-x86";
  // Fills in only what "--workDir" left unset. The check, the derived folders and the settings
  // file all depend on this path.
  if (isEmpty(workDir)) workDir = getAppDataFolder();
  checkStartDirectory(fs);
  deriveComponentFolders(fs);
  createMissingFolders(fs);
  javaMainClass = BootstrapBuildConfig.javaMainClass;
  localizeMessages(detectLocale(fs, workDir));
}

Settings::~Settings() = default;

void Settings::readOptions() {
  struct OptionName {
    const char* name;
    Option option;
  };
  // No name here is the beginning of another, so an element can match one row at most. A new name
  // that broke this would make the row order matter.
  static const OptionName kOptions[] = {
      {"--workDir", Option::WorkDir},
      {"--tmpDir", Option::TmpDir},
      {"--lockDir", Option::LockDir},
      {"--skipUpdate", Option::SkipUpdate},
      {kRepairOption, Option::Repair},
      {"--launcherComponentDir", Option::LauncherComponentDir},
  };
  // Every element is examined, values of earlier options included.
  for (auto it = args->begin(); it != args->end(); ++it) {
    // With "--workDir" followed by "--repair", the first element takes "--repair" as its folder,
    // and the next round then applies the same element as the repair option.
    const auto match = std::find_if(
        std::begin(kOptions), std::end(kOptions),
        [&](const OptionName& o) { return startsWithCaseInsensitive(*it, o.name); });
    // The iterator is passed on, not the text, because an option's value may be in the following
    // element.
    if (match != std::end(kOptions)) applyOption(match->option, it);
  }
}

void Settings::applyOption(Option option, const std::vector<std::string>::iterator& it) {
  // Ignore is final: no branch of this method replaces it with another behaviour.
  if (option == Option::SkipUpdate) {
    updateBehaviour = UpdateBehaviour::Ignore;
    return;
  }
  if (option == Option::Repair) {
    // Skipping wins over repairing, whichever comes first.
    if (updateBehaviour != UpdateBehaviour::Ignore) updateBehaviour = UpdateBehaviour::Force;
    return;
  }
  // An option without a value changes nothing, so a folder set by an earlier element stays. When
  // an option is repeated with values, the last one wins.
  const std::optional<std::string> value = parseCommandLineArgument(it);
  if (!value) return;
  const path folder = path::fromUnixyPath(*value);
  switch (option) {
    case Option::WorkDir:
      workDir = folder;
      break;
    case Option::TmpDir:
      tmpDir = folder;
      break;
    case Option::LockDir:
      lockDir = folder;
      break;
    case Option::LauncherComponentDir:
      // A launcher folder of the user's choice is never updated.
      launcherDir = folder;
      // This overrides a Force set by an earlier "--repair", and a later "--repair" cannot bring
      // it back.
      updateBehaviour = UpdateBehaviour::Ignore;
      break;
    // Both have returned above; they are listed so that the switch names every option and a
    // compiler can warn about a new one left out.
    case Option::SkipUpdate:
    case Option::Repair:
      break;
  }
}

std::optional<std::string> Settings::parseCommandLineArgument(
    const std::vector<std::string>::iterator& it) const {
  // The first equals sign splits the element, so "--workDir=/a=b" gives "/a=b". An element that
  // ends in the sign gives an empty value and does not fall back on the next element.
  const std::string::size_type equals = it->find('=');
  if (equals != std::string::npos) return it->substr(equals + 1);
  // The following element is read but not consumed; readOptions() still visits it.
  const auto next = std::next(it);
  if (next == args->end()) return std::nullopt;
  return *next;
}

void Settings::enterApplicationDirectory(const brenik::filesystem::base_filesystem& fs) {
  std::error_code ec;
  // A failure does not stop construction: the text is stored and checkValidApplicationDirectory()
  // reports it.
  if (!fs.chdir(appDir, ec)) {
    applicationDirectoryError = "Cannot access application directory \"" +
                                appDir.toUnixyPath() + "\". Error message: " + ec.message();
  }
}

// Looks at the game data folder as it is before any folder is created, so a
// first run (no folder yet) is recorded as a problem.
void Settings::checkStartDirectory(const brenik::filesystem::base_filesystem& fs) {
  std::error_code ec;
  const brenik::filesystem::file_status status = fs.status(workDir, ec);
  // The short circuit matters: mkdir runs only on a path that is already a directory, so this
  // check does not create a missing folder.
  const bool usable =
      status.type == brenik::filesystem::file_type::directory && fs.recursive_mkdir(workDir, ec);
  if (usable) return;
  startDirectoryError = "Cannot start Verdane in \"" + workDir.toUnixyPath() +
                        "\": the specified path is not a valid directory.";
  // A path that is a plain file can fail the type test with no system error set; the message then
  // ends after its first sentence.
  if (ec) startDirectoryError += " Error message: \"" + ec.message() + "\"";
}

void Settings::deriveComponentFolders(const brenik::filesystem::base_filesystem& fs) {
  // On macOS and Linux a 64-bit setup gets workDir/launcher and workDir/runtime/jre-x64. Elsewhere
  // a 32-bit one gets appDir/game and appDir/runtime/jre-x86.
  const bool inGameDataFolder = brenik::platform::isOSX() || brenik::platform::isLinux();
  if (isEmpty(launcherDir)) launcherDir = inGameDataFolder ? workDir / "launcher" : appDir / "game";
  // No option names the runtime folder, so unlike the launcher folder it is derived every time.
  javaDir = (inGameDataFolder ? workDir : appDir) / "runtime" / jreComponentName;
  if (isEmpty(tmpDir)) {
    std::error_code ec;
    tmpDir = fs.temp_directory_path(ec) / kTemporaryFolderName;
    // Makes createMissingFolders() apply private permissions even when the folder already exists.
    ownTemporaryFolder_ = true;
  }
}

// Failures are left to whoever uses the folder later. The product's own
// temporary folder is this user's alone, whatever the umask: the update run
// refuses to stage below a folder that anyone else could change. A folder
// the user named ("--tmpDir", perhaps a shared one such as /tmp) is only
// created private when missing; its existing permissions are the user's.
void Settings::createMissingFolders(const brenik::filesystem::base_filesystem& fs) const {
  std::error_code ec;
  if (ownTemporaryFolder_ || !fs.exists(tmpDir, ec)) {
    ferrow_update::makePrivateFolder(fs, tmpDir, ec);
  }
  // The runtime folder is not among those created here.
  for (const path* folder : {&workDir, &launcherDir}) {
    if (!fs.exists(*folder, ec)) fs.recursive_mkdir(*folder, ec);
  }
}

// Static and independent of the arguments, so a log file can be placed before any Settings object
// exists. A "--workDir" option does not change the result.
path Settings::getAppDataFolder() {
  return brenik::platform::getAppDataFolder(BootstrapBuildConfig.productId);
}

std::string Settings::getApplicationName() {
  return brenik::platform::shouldUseJar() ? "Legacy Java launcher" : "Verdane launcher";
}

std::vector<std::string> Settings::getJavaArguments() const {
  // Everything before the first element with leading dashes is dropped, such as the program name.
  // From "app", "--repair", "--workDir", "/g" the result is "--workDir", "/g", followed by the
  // appended version pair.
  const auto first = std::find_if(args->begin(), args->end(), [](const std::string& a) {
    return util::startsWith(a, "--");
  });
  std::vector<std::string> result;
  std::copy_if(first, args->end(), std::back_inserter(result), [](const std::string& a) {
    return a != "--repair" && a != "--skipUpdate";
  });
  return result;
}

// Uses the same test as readOptions(), so a caller recognises exactly the elements that count as
// the repair option there.
bool Settings::readsAsRepairOption(const std::string& element) {
  return startsWithCaseInsensitive(element, kRepairOption);
}

// The order of the lookups is the order of the log lines for missing
// translations.
void Settings::localizeMessages(const std::string& locale) {
  const Localization localization(locale);
  downloadFailedMessage = localization.localize("Unable to download <game>. Please try again later.");
  nativeLauncherDownloadFailedMessage =
      localization.localize("Unable to download the <game> Native Launcher.");
  gameLauncherUpdateFailedMessage =
      localization.localize("Unable to update the <game> Game Launcher.");
  runtimeDownloadFailedMessage =
      localization.localize("Unable to download the <game> Runtime Environment.");
  // The source text equals that of gameLauncherUpdateFailedMessage, so a changed wording has to be
  // changed in both places to stay in step.
  javaLauncherUpdateFailedMessage =
      localization.localize("Unable to update the <game> Game Launcher.");
  runtimeUpdateFailedMessage =
      localization.localize("Unable to update the <game> Runtime Environment.");
  nativeLauncherUpdateFailedMessage =
      localization.localize("Unable to update the <game> Native Launcher.");
  relaunchFailedMessage = localization.localize("Unable to relaunch the Verdane bootstrap.");
  runtimeStartFailedMessage = localization.localize(
      "Unable to start the <game> Runtime Environment. This is most likely caused by a "
      "corruption. Please try to reinstall <game>.");
  readOnlyLocationMessage = localization.localize(
      "Unable to start <game>, if you are running from a dmg, please drag to Applications and "
      "try again.");
  networkInitFailedMessage = localization.localize("Unable to initialize the network library.");
  uninstallQuestion = localization.localize(
      "You are about to uninstall the Verdane Fellreach Launcher. Would you like to uninstall "
      "the game too?\nYour saved game data will not be removed.");
  uninstallerTitle = localization.localize("<game> Launcher Uninstaller");
  messageBoxTitle = localization.localize("<game> Launcher");
}

// Looks at the text recorded during construction, not at the disk, so a folder created since then
// does not change the answer.
bool Settings::checkValidStartDirectory() const { return startDirectoryError.empty(); }

bool Settings::checkValidApplicationDirectory() const {
  return applicationDirectoryError.empty();
}

namespace utils {

std::string getUserAgent() {
  // Needs only compiled-in values, so it can be called without a Settings object.
  return brenik::platform::getUserAgent("VerdaneLauncherBootstrap",
                                        BootstrapBuildConfig.bootstrapVersion);
}

}  // namespace utils
