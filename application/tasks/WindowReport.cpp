/*
 * Passes update progress, status and title text to a Window; both returned callbacks capture it by
 * reference, so neither may be called once the window is gone.
 */
#include "tasks/WindowReport.h"

void openUpdateWindow(Window& window, const std::string& title) {
  window.show();
  window.setProgress(0.0);
  window.setTitle(title);
  window.setStatus("");
}

std::function<void(double)> progressTo(Window& window) {
  return [&window](double percent) {
    if (percent < 0) {
      window.setIndeterminate(true);
      return;
    }
    window.setIndeterminate(false);
    window.setProgress(percent);
  };
}

std::function<void(const std::string&)> statusTo(Window& window) {
  return [&window](const std::string& status) { window.setStatus(status); };
}
