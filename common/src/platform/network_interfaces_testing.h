// What tests of the network check reach beyond the platform's interface: an
// override for machines that have nothing but loopback. Only tests include
// this header.

#ifndef BRENIK_PLATFORM_NETWORK_INTERFACES_TESTING_H_
#define BRENIK_PLATFORM_NETWORK_INTERFACES_TESTING_H_

#include <optional>

namespace brenik {
namespace platform {

// Replaces hasNetworkAccess's answer process-wide: a value is returned as it
// is; std::nullopt (the default) restores the system's answer. Safe to call
// from any thread.
void setNetworkAccessOverride(std::optional<bool> answer);

}  // namespace platform
}  // namespace brenik

#endif  // BRENIK_PLATFORM_NETWORK_INTERFACES_TESTING_H_
