// The filter behind hasNetworkAccess, over plain interface records so that
// it can be judged without the machine's own interfaces, and the override
// tests use on machines that have nothing but loopback.

#ifndef BRENIK_PLATFORM_NETWORK_INTERFACES_H_
#define BRENIK_PLATFORM_NETWORK_INTERFACES_H_

#include <optional>
#include <vector>

namespace brenik {
namespace platform {

// What the filter reads of one entry of the system's interface-address list.
struct InterfaceRecord {
  bool hasAddress = false;  // the entry carries an address at all
  unsigned int flags = 0;   // IFF_* flags of the interface
  int family = 0;           // address family of the address, when present
};

// True when the entry has an address of family AF_INET or AF_INET6 and its
// flags, masked with IFF_UP | IFF_RUNNING | IFF_LOOPBACK, are exactly
// IFF_UP | IFF_RUNNING: up and running, and not the loopback interface.
bool isUsableInterface(const InterfaceRecord& record);

// True when some record is usable; the walk stops at the first one.
bool anyUsableInterface(const std::vector<InterfaceRecord>& records);

// Replaces hasNetworkAccess's answer process-wide: a value is returned as it
// is; std::nullopt (the default) restores the system's answer. Safe to call
// from any thread.
void setNetworkAccessOverride(std::optional<bool> answer);

}  // namespace platform
}  // namespace brenik

#endif  // BRENIK_PLATFORM_NETWORK_INTERFACES_H_
