// What tests of the alerts reach beyond the platform's interface: a sink of
// their own, to read the alerts and choose the answers. Only tests include
// this header.

#ifndef BRENIK_PLATFORM_ALERT_TESTING_H_
#define BRENIK_PLATFORM_ALERT_TESTING_H_

#include "platform/alert.h"

namespace brenik {
namespace platform {

// Installs the sink every later alert goes to, process-wide; an empty
// function restores the default. Safe to call from any thread; an alert
// being shown keeps the sink it started with.
void setAlertSink(AlertSink sink);

}  // namespace platform
}  // namespace brenik

#endif  // BRENIK_PLATFORM_ALERT_TESTING_H_
