/*
 * Tells whether the machine has a usable network interface. hasNetworkAccess looks at the
 * process-wide override first and walks the system's address list only when none is set. The walk
 * reduces each entry to an InterfaceRecord and leaves the verdict to isUsableInterface.
 */
#include "platform/network_interfaces.h"
#include "platform/network_interfaces_testing.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <atomic>

#include "platform/platform.h"

namespace brenik {
namespace platform {
namespace {

// hasNetworkAccess's override: kNoOverride, or the answer as 0 or 1.
constexpr int kNoOverride = -1;
std::atomic<int> networkAccessOverride{kNoOverride};

InterfaceRecord recordOf(const struct ifaddrs& entry) {
  InterfaceRecord record;
  record.hasAddress = entry.ifa_addr != nullptr;
  record.flags = entry.ifa_flags;
  // The system may list an interface with a null address, so the family is read only behind the
  // check.
  record.family = record.hasAddress ? entry.ifa_addr->sa_family : 0;
  return record;
}

bool systemHasUsableInterface() {
  struct ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  // A match ends the loop through its condition, not by a return, so the list is still freed.
  for (const struct ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
    found = isUsableInterface(recordOf(*entry));
  }
  ::freeifaddrs(list);
  return found;
}

}  // namespace

bool isUsableInterface(const InterfaceRecord& record) {
  constexpr unsigned int kMask = IFF_UP | IFF_RUNNING | IFF_LOOPBACK;
  constexpr unsigned int kWanted = IFF_UP | IFF_RUNNING;
  // Flags outside the mask do not matter, while a loopback bit survives it and makes the
  // comparison fail.
  return record.hasAddress && (record.flags & kMask) == kWanted &&
         (record.family == AF_INET || record.family == AF_INET6);
}

bool anyUsableInterface(const std::vector<InterfaceRecord>& records) {
  for (const InterfaceRecord& record : records) {
    if (isUsableInterface(record)) return true;
  }
  return false;
}

void setNetworkAccessOverride(std::optional<bool> answer) {
  networkAccessOverride.store(answer ? (*answer ? 1 : 0) : kNoOverride);
}

bool hasNetworkAccess() {
  const int forced = networkAccessOverride.load();
  if (forced != kNoOverride) return forced == 1;
  return systemHasUsableInterface();
}

}  // namespace platform
}  // namespace brenik
