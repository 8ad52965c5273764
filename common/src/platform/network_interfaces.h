// The filter behind hasNetworkAccess, over plain interface records so that
// it can be judged without the machine's own interfaces.

#ifndef BRENIK_PLATFORM_NETWORK_INTERFACES_H_
#define BRENIK_PLATFORM_NETWORK_INTERFACES_H_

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
// Not called by either program, whose walk is over the system's list;
// kept so the rule can be judged over records.
bool anyUsableInterface(const std::vector<InterfaceRecord>& records);

}  // namespace platform
}  // namespace brenik

#endif  // BRENIK_PLATFORM_NETWORK_INTERFACES_H_
