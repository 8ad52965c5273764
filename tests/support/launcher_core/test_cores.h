// The stand-in launcher cores (test_core.c) and what they record.

#ifndef BRENIK_TESTS_SUPPORT_LAUNCHER_CORE_TEST_CORES_H_
#define BRENIK_TESTS_SUPPORT_LAUNCHER_CORE_TEST_CORES_H_

#include <string>
#include <vector>

#include "filesystem/path.h"

namespace brenik {
namespace test {

// The folder of the variant's bundle: <folder>/launcher.bundle.
filesystem::path testCoreFolder(const std::string& variant);
// The variant's bundle folder itself.
filesystem::path testCoreBundle(const std::string& variant);

// True while the executable of `bundle` is mapped into this process. Asking
// neither maps it nor changes how long it stays.
bool isBundleCodeMapped(const filesystem::path& bundle);

// The text a recorded null string reads back as; no C string can hold it.
extern const std::string kRecordedNull;

// One recorded call: the export's name, then its arguments.
using RecordedCall = std::vector<std::string>;

// Makes every core write its record to a fresh file for the object's
// lifetime (through the environment, so child processes record too).
class CoreRecording {
 public:
  // `file` must not exist yet; it is created by the first recorded call.
  explicit CoreRecording(const filesystem::path& file);
  ~CoreRecording();
  CoreRecording(const CoreRecording&) = delete;
  CoreRecording& operator=(const CoreRecording&) = delete;

  // The calls recorded so far, oldest first; none when nothing was called.
  std::vector<RecordedCall> calls() const;
  // The names of those calls, in order.
  std::vector<std::string> callNames() const;

 private:
  filesystem::path file_;
};

// Makes the cores' RunLauncher answer `result` for the object's lifetime.
class CoreResult {
 public:
  explicit CoreResult(int result);
  ~CoreResult();
  CoreResult(const CoreResult&) = delete;
  CoreResult& operator=(const CoreResult&) = delete;
};

}  // namespace test
}  // namespace brenik

#endif  // BRENIK_TESTS_SUPPORT_LAUNCHER_CORE_TEST_CORES_H_
