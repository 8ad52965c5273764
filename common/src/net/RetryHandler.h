// A response handler with a budget of retries.

#ifndef BRENIK_NET_RETRYHANDLER_H_
#define BRENIK_NET_RETRYHANDLER_H_

#include <cstdint>

#include "net/NetHandler.h"

namespace brenik {
namespace net {

// Asks for another attempt after each failed one until `maxTries` retries
// were granted: a budget of n allows n + 1 attempts in all; 0 or less never
// retries.
class RetryHandler : public NetHandler {
 public:
  explicit RetryHandler(std::int32_t maxTries);
  ~RetryHandler() override;

  // Done for Success. Otherwise, while the budget lasts, counts the retry,
  // calls reset() and returns Retry; once it is spent, Failed.
  int finish(NetRequest* request) override;

  // Drops whatever was collected from a failed attempt, just before a
  // retry. The default has nothing to drop.
  virtual void reset();

  std::int32_t tries = 0;  // retries granted so far; only grows
  std::int32_t maxTries;   // the budget
};

}  // namespace net
}  // namespace brenik

#endif  // BRENIK_NET_RETRYHANDLER_H_
