// How the component update tasks drive their Window: the opening calls and
// the two callbacks that carry an update run's progress and status to it.

#ifndef BRENIK_APPLICATION_TASKS_WINDOWREPORT_H_
#define BRENIK_APPLICATION_TASKS_WINDOWREPORT_H_

#include <functional>
#include <string>

#include "Window.h"

// show, setProgress(0), setTitle(title), setStatus("").
void openUpdateWindow(Window& window, const std::string& title);

// A negative value (no measurable progress) switches the window to its busy
// indicator and leaves the last percentage as it was; any other value
// switches back to the percentage and shows it. The callback holds only a
// reference: `window` must outlive it.
std::function<void(double)> progressTo(Window& window);

// Shows each text as the window's status.
std::function<void(const std::string&)> statusTo(Window& window);

#endif  // BRENIK_APPLICATION_TASKS_WINDOWREPORT_H_
