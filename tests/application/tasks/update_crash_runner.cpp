// Runs one update of a component folder and, when told to, kills itself
// with SIGKILL part-way through applying its operations: the program that
// the crash-safety test starts.
//
//   update_crash_runner <manifest url> <manifest sha1> <target> <staging>
//                       <CA bundle> <kill after>
//
// <kill after> is the number of operations to complete before the kill
// (0: as the apply phase starts), or -1 never to kill. Exit status 0 when
// the update succeeded, 1 when it failed, 2 for bad arguments.

#include <csignal>
#include <cstdlib>
#include <string>

#include "ferrow/Manifests.h"
#include "filesystem/path.h"
#include "net/NetQueue.h"
#include "net/curlwrap.h"
#include "tasks/FerrowUpdate.h"

int main(int argc, char** argv) {
  if (argc != 7) return 2;
  const long killAfter = std::strtol(argv[6], nullptr, 10);
  ferrow::init();
  if (!brenik::net::initialize()) return 2;

  brenik::net::NetQueueSettings settings;
  settings.caBundlePath = argv[5];
  settings.networkProbe = [] { return true; };
  brenik::net::NetQueue queue(settings);

  long done = 0;
  bool applying = false;
  auto status = [&](const std::string& text) {
    applying = text == "Updating...";
    if (applying && killAfter == 0) std::raise(SIGKILL);
  };
  // The apply phase reports once after every operation, and only then is
  // progress reported from this thread with a value of 85 or more.
  auto progress = [&](double value) {
    if (!applying || value < 85) return;
    if (++done == killAfter) std::raise(SIGKILL);
  };
  const UpdateEntry entry{"", argv[1], argv[2]};
  const bool ok = ferrowUpdate(queue, entry, brenik::filesystem::path::fromUnixyPath(std::string(argv[3])),
                               brenik::filesystem::path::fromUnixyPath(std::string(argv[4])),
                               progress, status);
  return ok ? 0 : 1;
}
