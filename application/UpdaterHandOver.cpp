/*
 * Works out which due updates one run of the updater takes on, runs it and starts the bundle
 * again, with a marker in the environment that keeps the chain of relaunches from going round for
 * ever. repeatsHandOver and handOverMarker both compare the due updates with the mark this
 * instance came with. handOverToUpdater waits for the updater and goes on to relaunch only if it
 * succeeded. Nothing is remembered here between calls: what the next instance must know travels in
 * its marker.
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
  // Starts at 1 to skip the program name, so an `argc` of 0 or 1 gives an empty list.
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
  const std::vector<std::string> forwarded = forwardedArguments(argc, argv);
  arguments.insert(arguments.end(), forwarded.begin(), forwarded.end());
  return arguments;
}

// Why an updater that did not exit normally failed; log only, since the
// error event that follows carries the fixed text.
void logAbnormalEnd(const ProgramResult& result) {
  // `code` is read by ending: an errno value here, a signal number below. An updater that exited
  // by itself with a failure matches neither branch and adds no line.
  if (result.ending == ProgramResult::Ending::NotStarted) {
    logging::log(logging::Severity::Error, __FILE__, __LINE__)
        << "Could not start the updater: " << std::generic_category().message(result.code);
  } else if (result.ending == ProgramResult::Ending::Signalled) {
    logging::log(logging::Severity::Error, __FILE__, __LINE__)
        << "The updater was ended by signal " << result.code;
  }
}

// The error statement of a due update that `ranFor` says was handed over
// earlier in this chain of relaunches.
void logNotHandedOverAgain(const DueUpdate& due, const std::string& ranFor) {
  // Equal versions mean the run left the component as it was; different ones mean the target
  // moved, as when the updater ran for 2.0 and 2.1 is due now.
  if (ranFor == due.wanted) {
    BRENIK_ERROR_EVENT(Error) << "The updater ran for " << due.component << " " << ranFor
                              << " but the installed version is still " << due.installed
                              << ", so the update is not handed over again.";
  } else {
    BRENIK_ERROR_EVENT(Error) << "The updater ran for " << due.component << " " << ranFor
                              << " but " << due.wanted << " is due now over the installed "
                              << due.installed
                              << ", so the update is not handed over again before the next start.";
  }
}

}  // namespace

RelaunchMarker handOverMarker(LauncherConfiguration& configuration,
                              const RelaunchMarker& handedOver) {
  const std::vector<DueUpdate> due = configuration.dueUpdates();
  std::vector<DueUpdate> fresh;
  for (const DueUpdate& update : due) {
    // Only the component name is looked up, so a new version of a listed component does not count
    // as fresh.
    if (handedOver.count(update.component) == 0) fresh.push_back(update);
  }
  const bool forced = configuration.settings->updateBehaviour == UpdateBehaviour::Force;
  // dueUpdates puts the bootstrap first, so a fresh one heads both lists.
  const bool bootstrapFresh = configuration.shouldUpdateBootstrap() && !fresh.empty() &&
                              fresh.front().component == due.front().component;
  // With bootstrap, launcher and Java due, no mark and no Force, only the bootstrap is kept. Once
  // the mark lists the bootstrap, the launcher heads `fresh` instead, nothing is cut and both
  // remaining components go in.
  if (!forced && bootstrapFresh) fresh.resize(1);
  RelaunchMarker marker = handedOver;
  for (const DueUpdate& update : fresh) marker.emplace(update.component, update.wanted);
  return marker;
}

bool repeatsHandOver(LauncherConfiguration& configuration, const RelaunchMarker& handedOver) {
  const std::vector<DueUpdate> due = configuration.dueUpdates();
  // Without this test an empty list would pass the loop below and count as a repeat.
  if (due.empty()) return false;
  for (const DueUpdate& update : due) {
    if (handedOver.count(update.component) == 0) return false;
  }
  // A second loop, so that nothing is logged until every due component is known to be listed. That
  // also guarantees that at() finds its entry and does not throw.
  for (const DueUpdate& update : due) {
    logNotHandedOverAgain(update, handedOver.at(update.component));
  }
  return true;
}

std::vector<std::string> relaunchArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (const std::string& argument : forwardedArguments(argc, argv)) {
    // The filter applies to the relaunch only; updaterArguments still passes the repair option on
    // to the updater.
    if (!Settings::readsAsRepairOption(argument)) arguments.push_back(argument);
  }
  return arguments;
}

int handOverToUpdater(int argc, char** argv, Settings& settings, const path& bundle,
                      const RelaunchMarker& handedOver, const RelaunchMarker& marker) {
  // The updater gets `handedOver`, not `marker`: `marker` also lists the components this run is
  // for, and the updater would leave them alone.
  const brenik::platform::EnvironmentVariables variables = {
      {kRelaunchMarkerVariable, formatRelaunchMarker(handedOver)}};
  const ProgramResult result =
      brenik::platform::runProgram(bundle / std::string(kUpdaterProgram),
                                   updaterArguments(argc, argv, settings, bundle), bundle,
                                   variables);
  if (!result.succeeded()) {
    logAbnormalEnd(result);
    BRENIK_ERROR_EVENT(Error) << "Updater failed for some reason... exiting with error.";
    return kExitFailed;
  }
  BRENIK_BREADCRUMB(Info, Update) << "Updater succeeded and exited.";
  // From here on the wider `marker` applies, so the new instance knows what this run was started
  // for.
  return relaunch(argc, argv, settings, bundle, marker);
}

int relaunch(int argc, char** argv, Settings& settings, const path& bundle,
             const RelaunchMarker& marker) {
  BRENIK_BREADCRUMB(Info, Update) << "Bootstrap is relaunching because of an update.";
  std::error_code ec;
  const brenik::platform::EnvironmentVariables variables = {
      {kRelaunchMarkerVariable, formatRelaunchMarker(marker)}};
  // `ec` is filled by this call and read only on failure, for the event text.
  if (!brenik::platform::launchNewInstance(bundle, relaunchArguments(argc, argv), variables, ec)) {
    BRENIK_ERROR_EVENT(Error) << "Could not relaunch the bootstrap: " << ec.message();
    brenik::platform::showMessageBox(settings.relaunchFailedMessage, settings.messageBoxTitle);
    return kExitFailed;
  }
  return kExitSucceeded;
}
