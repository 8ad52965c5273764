// What tests of the request queue reach beyond its interface. Only tests
// include this header; the programs build their queues from NetQueue.h.

#ifndef BRENIK_NET_NETQUEUETESTING_H_
#define BRENIK_NET_NETQUEUETESTING_H_

#include <vector>

#include "net/NetQueue.h"

namespace brenik {
namespace net {
namespace testing {

// A queue built from `settings` that treats the security options numbered
// `refusedOptions` (CURLoption values) as refused by libcurl, as a libcurl
// built without them would refuse them.
class RefusingNetQueue : public NetQueue {
 public:
  RefusingNetQueue(NetQueueSettings settings, std::vector<int> refusedOptions);
};

}  // namespace testing
}  // namespace net
}  // namespace brenik

#endif  // BRENIK_NET_NETQUEUETESTING_H_
