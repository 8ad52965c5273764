/*
 * Assembles the user-agent text from the caller's product and version and three platform
 * descriptions, requested on each call.
 */
#include "util/user_agent.h"

#include "platform/platform.h"

namespace brenik {
namespace platform {

std::string getUserAgent(const std::string& product, const std::string& version) {
  return product + "/" + version + "(" + getOSFriendlyName() + "; " + getOSVersion() + "; " +
         getOSArchitecture() + ")";
}

}  // namespace platform
}  // namespace brenik
