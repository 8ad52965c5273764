/*
 * Starts from the queue's default settings and overrides just the user agent and certificate file
 * path.
 */
#include "MainQueueSettings.h"

#include "BuildConfig.h"
#include "utils/Settings.h"

brenik::net::NetQueueSettings mainQueueSettings() {
  brenik::net::NetQueueSettings settings;
  settings.userAgent = utils::getUserAgent();
  settings.caBundlePath = BootstrapBuildConfig.caBundlePath;
  return settings;
}
