/*
 * Answers the platform questions from one process-wide PlatformIdentity, which setPlatformIdentity
 * replaces whole. Reading and replacing take the same mutex, so a caller on another thread gets
 * the old or the new identity, never a mixture.
 */
#include "application/start/fake_platform.h"

#include <mutex>

#include "platform/platform.h"

namespace brenik {
namespace test {
namespace {

std::mutex identityMutex;
PlatformIdentity current;

// Returns a copy, made while the lock is held.
PlatformIdentity identity() {
  std::lock_guard<std::mutex> lock(identityMutex);
  return current;
}

}  // namespace

void setPlatformIdentity(const PlatformIdentity& identity) {
  std::lock_guard<std::mutex> lock(identityMutex);
  current = identity;
}

}  // namespace test

namespace platform {

bool isWindows() { return test::identity().windows; }
bool isOSX() { return test::identity().osx; }
bool isLinux() { return test::identity().linuxSystem; }
bool shouldUseJar() { return test::identity().useJar; }
std::string getOSFriendlyName() { return test::identity().friendlyName; }

}  // namespace platform
}  // namespace brenik
