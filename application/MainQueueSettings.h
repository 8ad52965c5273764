// How the bootstrap and its updater build their main request queue.

#ifndef BRENIK_APPLICATION_MAINQUEUESETTINGS_H_
#define BRENIK_APPLICATION_MAINQUEUESETTINGS_H_

#include "net/NetQueue.h"

// The bootstrap's user agent (utils::getUserAgent) and, when the build names
// one, the build's certificate-authority file in place of the system's
// (BootstrapBuildConfig.caBundlePath); every other setting as the queue's
// defaults.
brenik::net::NetQueueSettings mainQueueSettings();

#endif  // BRENIK_APPLICATION_MAINQUEUESETTINGS_H_
