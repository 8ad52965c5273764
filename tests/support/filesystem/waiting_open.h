// A guard for tests of code that must never wait in the open of a FIFO: the
// call runs on a thread of its own, and should it still wait after a bound,
// a writer comes, so that the test fails instead of hanging.

#ifndef BRENIK_TESTS_SUPPORT_FILESYSTEM_WAITING_OPEN_H_
#define BRENIK_TESTS_SUPPORT_FILESYSTEM_WAITING_OPEN_H_

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>

#include "filesystem/path.h"

namespace brenik {
namespace test {

// Runs `call`, which may open `fifo` for reading, and waits up to `bound`
// for it to end. True when it ended by then. Otherwise the FIFO is opened
// for writing and closed again, every 100 ms, until the call ends (an open
// waiting for a writer then returns and its reads find the end), and the
// answer is false.
inline bool ends_without_a_writer(const filesystem::path& fifo, const std::function<void()>& call,
                                  std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  std::future<void> done = std::async(std::launch::async, call);
  if (done.wait_for(bound) == std::future_status::ready) {
    done.get();
    return true;
  }
  const std::string text = fifo.toUnixyPath();
  while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    // Succeeds only while a reader has the FIFO open or waits to.
    const int writer = ::open(text.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  done.get();
  return false;
}

}  // namespace test
}  // namespace brenik

#endif  // BRENIK_TESTS_SUPPORT_FILESYSTEM_WAITING_OPEN_H_
