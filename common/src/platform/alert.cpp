/*
 * Hands each alert to one process-wide sink, which setAlertSink replaces under a mutex, or to the
 * system's own alert while that sink is empty.
 */
#include "platform/alert.h"
#include "platform/alert_testing.h"

#include <mutex>
#include <utility>

#include "platform/platform.h"

namespace brenik {
namespace platform {
namespace {

std::mutex sinkMutex;
AlertSink installedSink;  // empty: the default

}  // namespace

void setAlertSink(AlertSink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex);
  installedSink = std::move(sink);
}

long runAlert(const Alert& alert) {
  AlertSink sink;
  {
    // Copying under the lock and calling after it is released lets setAlertSink run while an alert
    // blocks, even from inside the sink.
    std::lock_guard<std::mutex> lock(sinkMutex);
    sink = installedSink;
  }
  return sink ? sink(alert) : runSystemAlert(alert);
}

void showMessageBox(std::string text, std::string heading) {
  runAlert(Alert{std::move(heading), std::move(text), {"OK"}});
}

bool showConfirmationBox(std::string text, std::string heading) {
  const long answer = runAlert(Alert{std::move(heading), std::move(text), {"No", "Yes"}});
  return answer != kAlertSecondButtonReturn;
}

}  // namespace platform
}  // namespace brenik
