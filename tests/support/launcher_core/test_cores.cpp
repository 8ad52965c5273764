/*
 * Gives tests the paths of the launcher core bundles, steers the cores through two environment
 * variables and reads back what they recorded. CoreRecording names the record file for its
 * lifetime, and calls() reads that file anew each time, splitting it into lines and tab-separated
 * fields. CoreResult sets the cores' answer in the same way.
 */
#include "support/launcher_core/test_cores.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <fstream>

#include "platform/loadable_bundle.h"

namespace brenik {
namespace test {
namespace {

const char kRecordVariable[] = "BRENIK_TEST_CORE_RECORD";
const char kResultVariable[] = "BRENIK_TEST_CORE_RESULT";

// Undoes the escapes of test_core.c for one argument.
std::string unescape(const std::string& text) {
  // The whole field must be \N to mean null; an escaped backslash followed by N is ordinary text.
  if (text == "\\N") return kRecordedNull;
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      plain += text[i];
      continue;
    }
    const char escaped = text[++i];
    plain += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
  }
  return plain;
}

RecordedCall splitRecordLine(const std::string& line) {
  RecordedCall call;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    // After the last tab, npos minus start is at least the length that is left, so substr takes
    // the rest of the line.
    const std::string field = line.substr(start, tab - start);
    call.push_back(call.empty() ? field : unescape(field));
    if (tab == std::string::npos) return call;
    start = tab + 1;
  }
}

}  // namespace

// The explicit length is needed: without it the string would end at the leading NUL and be empty.
const std::string kRecordedNull("\0null", 5);

filesystem::path testCoreFolder(const std::string& variant) {
  return filesystem::path::fromUnixyPath(BRENIK_TEST_CORES_DIR) / variant;
}

filesystem::path testCoreBundle(const std::string& variant) {
  return testCoreFolder(variant) / "launcher.bundle";
}

bool isBundleCodeMapped(const filesystem::path& bundle) {
  const std::string executable = platform::bundleExecutablePath(bundle).toUnixyPath();
  void* handle = ::dlopen(executable.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);  // gives back the reference RTLD_NOLOAD took
  return true;
}

CoreRecording::CoreRecording(const filesystem::path& file) : file_(file) {
  ::setenv(kRecordVariable, file_.toUnixyPath().c_str(), 1);
}

CoreRecording::~CoreRecording() { ::unsetenv(kRecordVariable); }

std::vector<RecordedCall> CoreRecording::calls() const {
  std::vector<RecordedCall> calls;
  // A file that does not exist yet fails to open, and the loop then yields no calls.
  std::ifstream in(file_.toUnixyPath());
  for (std::string line; std::getline(in, line);) {
    calls.push_back(splitRecordLine(line));
  }
  return calls;
}

std::vector<std::string> CoreRecording::callNames() const {
  std::vector<std::string> names;
  // front() is valid because splitRecordLine stores at least one field, even for an empty line.
  for (const RecordedCall& call : calls()) names.push_back(call.front());
  return names;
}

CoreResult::CoreResult(int result) {
  ::setenv(kResultVariable, std::to_string(result).c_str(), 1);
}

CoreResult::~CoreResult() { ::unsetenv(kResultVariable); }

}  // namespace test
}  // namespace brenik
