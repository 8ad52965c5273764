// A Window that keeps every call it receives, from any thread, as text:
// "show", "progress 40", "title Updating...", "status Updating...",
// "indeterminate 1".

#ifndef BRENIK_TESTS_APPLICATION_RECORDING_WINDOW_H_
#define BRENIK_TESTS_APPLICATION_RECORDING_WINDOW_H_

#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "Window.h"

namespace brenik {
namespace test {

class RecordingWindow : public Window {
 public:
  void setProgress(double percent) override {
    std::ostringstream text;
    text << "progress " << percent;
    add(text.str());
  }
  void setTitle(const std::string& title) override { add("title " + title); }
  void setStatus(std::string status) override { add("status " + status); }
  void show() override { add("show"); }
  void setIndeterminate(bool indeterminate) override {
    add(std::string("indeterminate ") + (indeterminate ? "1" : "0"));
  }

  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }
  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // The calls that begin with `head`, in order.
  std::vector<std::string> callsStartingWith(const std::string& head) const {
    std::vector<std::string> found;
    for (const std::string& call : calls()) {
      if (call.rfind(head, 0) == 0) found.push_back(call);
    }
    return found;
  }

 private:
  void add(std::string call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
  }

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace test
}  // namespace brenik

#endif  // BRENIK_TESTS_APPLICATION_RECORDING_WINDOW_H_
