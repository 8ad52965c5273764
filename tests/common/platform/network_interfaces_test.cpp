/*
 * Checks which network interface entries count as usable, first one by one and then for a whole
 * list. An entry needs an address of an IP family, must be up and running, and must not be
 * loopback. The entries are built by hand, so the result does not depend on the network of the
 * machine running the tests.
 */
#include "platform/network_interfaces.h"

#include <net/if.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <vector>

namespace brenik {
namespace platform {
namespace {

// Both bits are needed, and the cases with just one of them expect false.
constexpr unsigned int kUpRunning = IFF_UP | IFF_RUNNING;

// The leading true says that the entry has an address. Entries without one are written out in the
// tables.
InterfaceRecord withAddress(unsigned int flags, int family) { return {true, flags, family}; }

TEST(UsableInterfaceTest, NeedsUpRunningNonLoopbackWithIpAddress) {
  struct Case {
    const char* what;
    InterfaceRecord record;
    bool expected;
  };
  // Extra flags such as broadcast change nothing, but loopback rules an entry out even when it is
  // up and running. The last case has good flags and the AF_INET family, so only the missing
  // address can make it unusable.
  const Case cases[] = {
      {"IPv4, up and running", withAddress(kUpRunning, AF_INET), true},
      {"IPv6, up and running", withAddress(kUpRunning, AF_INET6), true},
      {"other flags do not matter",
       withAddress(kUpRunning | IFF_BROADCAST | IFF_MULTICAST | IFF_PROMISC, AF_INET), true},
      {"up, not running", withAddress(IFF_UP, AF_INET), false},
      {"running, not up", withAddress(IFF_RUNNING, AF_INET6), false},
      {"loopback", withAddress(kUpRunning | IFF_LOOPBACK, AF_INET), false},
      {"loopback IPv6", withAddress(kUpRunning | IFF_LOOPBACK, AF_INET6), false},
      {"link-layer address", withAddress(kUpRunning, AF_PACKET), false},
      {"unspecified family", withAddress(kUpRunning, AF_UNSPEC), false},
      {"no address", InterfaceRecord{false, kUpRunning, AF_INET}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isUsableInterface(c.record), c.expected) << c.what;
  }
}

TEST(UsableInterfaceTest, AnyUsableInterfaceLooksAtEveryEntry) {
  struct Case {
    const char* what;
    std::vector<InterfaceRecord> records;
    bool expected;
  };
  const InterfaceRecord loopback4 = withAddress(kUpRunning | IFF_LOOPBACK, AF_INET);
  const InterfaceRecord loopback6 = withAddress(kUpRunning | IFF_LOOPBACK, AF_INET6);
  const InterfaceRecord packet = withAddress(kUpRunning, AF_PACKET);
  // The usable entry stands last in both true cases, so a search that stopped at the first
  // unusable entry would fail. In "up but not running" neither entry meets every condition by
  // itself, and conditions met by different entries must not be added together.
  const Case cases[] = {
      {"empty list", {}, false},
      {"loopback only", {packet, loopback4, loopback6}, false},
      {"up but not running", {loopback4, withAddress(IFF_UP, AF_INET)}, false},
      {"IPv6 only, last", {loopback4, loopback6, packet, withAddress(kUpRunning, AF_INET6)}, true},
      {"usable entry after an address-less one",
       {InterfaceRecord{false, kUpRunning, 0}, withAddress(kUpRunning, AF_INET)}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(anyUsableInterface(c.records), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace platform
}  // namespace brenik
