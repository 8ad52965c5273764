/*
 * Hands the queue a private part that has been told which options to refuse, so setup failures can
 * be provoked with an ordinary libcurl.
 */
#include "net/NetQueueTesting.h"

#include <memory>
#include <utility>

#include "net/NetQueuePrivate.h"

namespace brenik {
namespace net {
namespace testing {

RefusingNetQueue::RefusingNetQueue(NetQueueSettings settings,
                                   std::vector<int> refusedOptions)
    : NetQueue(std::make_unique<NetQueuePrivate>(std::move(settings),
                                                 std::move(refusedOptions))) {}

}  // namespace testing
}  // namespace net
}  // namespace brenik
