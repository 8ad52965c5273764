/*
 * Turns the updates found due into a marker, runs the bundle's updater, and starts the bundle
 * again with that marker in its environment. The marker links two instances: the relaunched one
 * can compare it with what is still due through repeatsHandOver and so notice an update that did
 * not take. handOverToUpdater does not make that comparison itself, so it has to come before the
 * call. Failures come back as exit code 1, and only a successful updater leads to a relaunch.
 */
#include "UpdaterHandOver.h"

#include <string>
#include <system_error>
#include <vector>

#include "logging/Internal.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "utils/SentryLogger.h"

namespace {

using brenik::filesystem::path;
using brenik::platform::ProgramResult;

constexpr const char* kUpdaterProgram = "Contents/Verdane Updater.app/Contents/MacOS/nativeUpdater";
constexpr int kExitSucceeded = 0;
constexpr int kExitFailed = 1;

std::vector<std::string> forwardedArguments(int argc, char** argv) {
  std::vector<std::string> forwarded;
  // Index 0 is the program's own name; an argc of 0 or 1 gives an empty list.
  for (int i = 1; i < argc; ++i) forwarded.emplace_back(argv[i]);
  return forwarded;
}

std::vector<std::string> updaterArguments(int argc, char** argv, const Settings& settings,
                                          const path& bundle) {
  std::vector<std::string> arguments = {
      "--nativePath",        bundle.toUnixyPath(),
      "--nativeStartupPath", (bundle / std::string("Contents")).toUnixyPath(),
      "--nativeExecutable",  settings.executablePath.toUnixyPath(),
  };
  // The repair option stays in here, unlike in relaunchArguments, because the updater is the one
  // to act on it.
  const std::vector<std::string> forwarded = forwardedArguments(argc, argv);
  arguments.insert(arguments.end(), forwarded.begin(), forwarded.end());
  return arguments;
}

// Why an updater that did not exit normally failed; log only, since the
// error event that follows carries the fixed text.
void logAbnormalEnd(const ProgramResult& result) {
  // The meaning of code depends on ending: an error number here, a signal number below. An updater
  // that exited by itself with a failure matches neither branch and adds no line.
  if (result.ending == ProgramResult::Ending::NotStarted) {
    logging::log(logging::Severity::Error, __FILE__, __LINE__)
        << "Could not start the updater: " << std::generic_category().message(result.code);
  } else if (result.ending == ProgramResult::Ending::Signalled) {
    logging::log(logging::Severity::Error, __FILE__, __LINE__)
        << "The updater was ended by signal " << result.code;
  }
}

}  // namespace

RelaunchMarker handOverMarker(LauncherConfiguration& configuration) {
  std::vector<DueUpdate> due = configuration.dueUpdates();
  // With the bootstrap and two components due, Force marks three entries, any other behaviour one.
  // The emptiness test below matters because resize(1) would grow an empty list by a blank update.
  const bool forced = configuration.settings->updateBehaviour == UpdateBehaviour::Force;
  // dueUpdates puts the bootstrap first.
  if (!forced && configuration.shouldUpdateBootstrap() && !due.empty()) due.resize(1);
  RelaunchMarker marker;
  for (const DueUpdate& update : due) marker.emplace(update.component, update.wanted);
  return marker;
}

bool repeatsHandOver(LauncherConfiguration& configuration, const RelaunchMarker& marker) {
  bool repeats = false;
  for (const DueUpdate& due : configuration.dueUpdates()) {
    const auto listed = marker.find(due.component);
    // If version 5 is listed, a component due for 5 counts as a repeat and one due for 6 is
    // skipped. The loop runs on after a match so that each repeated component is reported.
    if (listed == marker.end() || listed->second != due.wanted) continue;
    BRENIK_ERROR_EVENT(Error) << "The updater ran for " << due.component << " " << due.wanted
                              << " but the installed version is still " << due.installed
                              << ", so the update is not handed over again.";
    repeats = true;
  }
  return repeats;
}

std::vector<std::string> relaunchArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (const std::string& argument : forwardedArguments(argc, argv)) {
    if (!Settings::readsAsRepairOption(argument)) arguments.push_back(argument);
  }
  return arguments;
}

int handOverToUpdater(int argc, char** argv, Settings& settings, const path& bundle,
                      const RelaunchMarker& marker) {
  const ProgramResult result =
      brenik::platform::runProgram(bundle / std::string(kUpdaterProgram),
                                   updaterArguments(argc, argv, settings, bundle), bundle);
  if (!result.succeeded()) {
    logAbnormalEnd(result);
    BRENIK_ERROR_EVENT(Error) << "Updater failed for some reason... exiting with error.";
    return kExitFailed;
  }
  BRENIK_BREADCRUMB(Info, Update) << "Updater succeeded and exited.";
  return relaunch(argc, argv, settings, bundle, marker);
}

int relaunch(int argc, char** argv, Settings& settings, const path& bundle,
             const RelaunchMarker& marker) {
  BRENIK_BREADCRUMB(Info, Update) << "Bootstrap is relaunching because of an update.";
  std::error_code ec;
  const brenik::platform::EnvironmentVariables variables = {
      {kRelaunchMarkerVariable, formatRelaunchMarker(marker)}};
  if (!brenik::platform::launchNewInstance(bundle, relaunchArguments(argc, argv), variables, ec)) {
    BRENIK_ERROR_EVENT(Error) << "Could not relaunch the bootstrap: " << ec.message();
    brenik::platform::showMessageBox(settings.relaunchFailedMessage, settings.messageBoxTitle);
    return kExitFailed;
  }
  return kExitSucceeded;
}
