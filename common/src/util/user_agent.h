// The user-agent text sent with every HTTP request.

#ifndef BRENIK_UTIL_USER_AGENT_H_
#define BRENIK_UTIL_USER_AGENT_H_

#include <string>

namespace brenik {
namespace platform {

// product + "/" + version + "(" + getOSFriendlyName() + "; " +
// getOSVersion() + "; " + getOSArchitecture() + ")". There is no blank
// before "(".
std::string getUserAgent(const std::string& product, const std::string& version);

}  // namespace platform
}  // namespace brenik

#endif  // BRENIK_UTIL_USER_AGENT_H_
