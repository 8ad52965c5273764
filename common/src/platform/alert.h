// The modal alert behind showMessageBox and showConfirmationBox, and the
// sink that shows it (tests install their own through alert_testing.h).

#ifndef BRENIK_PLATFORM_ALERT_H_
#define BRENIK_PLATFORM_ALERT_H_

#include <functional>
#include <string>
#include <vector>

namespace brenik {
namespace platform {

// The answer that names the first button; the k-th button (from 0) answers
// kAlertFirstButtonReturn + k.
constexpr long kAlertFirstButtonReturn = 1000;
constexpr long kAlertSecondButtonReturn = 1001;

// One warning alert.
struct Alert {
  std::string heading;               // the bold message text
  std::string text;                  // the informative text below it
  std::vector<std::string> buttons;  // titles in the order added; the first is the default
};

// Shows the alert, blocks until it is answered, and returns the answer.
using AlertSink = std::function<long(const Alert&)>;

// Shows `alert` through the current sink and returns its answer.
long runAlert(const Alert& alert);

// The system's own way of showing an alert, the default sink. Here it
// writes the heading and the text to standard error, one line each, and
// answers kAlertFirstButtonReturn: nobody can answer there, so the default
// button is taken, as when the user presses Return.
long runSystemAlert(const Alert& alert);

}  // namespace platform
}  // namespace brenik

#endif  // BRENIK_PLATFORM_ALERT_H_
