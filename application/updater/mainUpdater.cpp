// The process entry of the updater program, which the bootstrap starts from
// its bundle when an update is due and waits for. It brings the bundle and
// the components up to date in this process, showing progress on its
// standard output, and ends with 0 when the bundle is ready to be started
// again.
//
// It is built from the same build configuration as the bootstrap, so it
// decides again with the same compiled-in version. The hand-over's
// arguments ("--nativeStartupPath", "--nativeExecutable") name the
// bootstrap's bundle and executable in place of this program's own; it
// runs only with both, and started by hand without them it ends with 2 and
// one line on standard error, having changed nothing.

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "Common.h"
#include "MainQueueSettings.h"
#include "RelaunchMarker.h"
#include "ferrow/Manifests.h"
#include "filesystem/path.h"
#include "filesystem/posix_filesystem.h"
#include "logging/Internal.h"
#include "main.h"
#include "net/NetQueue.h"
#include "net/curlwrap.h"
#include "platform/platform.h"
#include "updater/ConsoleWindow.h"
#include "utils/SentryLogger.h"
#include "utils/Settings.h"

namespace {

// Beside the bootstrap's "launcher_log.txt", which the bootstrap keeps open
// while this program runs.
constexpr const char* kLogFileName = "updater_log.txt";
constexpr int kExitCannotRun = 1;
constexpr int kExitNotHandedOver = 2;

}  // namespace

int main() {
  // Without the bootstrap's bundle and executable in its arguments this
  // program would take its own nested bundle for the application and
  // replace it: then nothing could ever update or repair the product again.
  // Checked before anything is written, the log file included.
  if (!brenik::platform::argumentsNameTheApplication(brenik::platform::getProcessArguments())) {
    std::cerr << "nativeUpdater is started by the launcher bootstrap; start the launcher instead."
              << std::endl;
    return kExitNotHandedOver;
  }
  const std::string version = BootstrapBuildConfig.bootstrapVersion;
  // Held in memory until the log file opens, so it becomes the file's first
  // line.
  logging::log(logging::Severity::Info, __FILE__, __LINE__)
      << "Running launcher updater (version " << version << ")";
  // The updater is part of the bootstrap's release: its reports go with it.
  createReportClient("launcher-bootstrap@" + version);

  const auto fs = std::make_shared<brenik::filesystem::posix_filesystem>();
  logging::open(*fs, Settings::getAppDataFolder() / kLogFileName, false);

  if (!brenik::net::initialize()) {
    logging::log(logging::Severity::Error, __FILE__, __LINE__)
        << "The network library could not be initialised.";
    return kExitCannotRun;
  }
  ferrow::init();
  brenik::net::NetQueue queue(mainQueueSettings());
  ConsoleWindow window;
  // The settings are built by the start sequence itself: it appends to the
  // arguments and changes the current folder, which must happen once.
  std::vector<std::string> args = brenik::platform::getProcessArguments();
  // What the bootstrap handed over earlier in its chain of relaunches: it
  // comes in this program's environment only, never from a command line.
  const RelaunchMarker handedOver = takeRelaunchMarker();
  return commonMain(queue, &window, args, BootstrapBuildConfig.manifestUrl, fs, handedOver);
}
