// Platform identity answers of a test's choosing, for the binary that links
// fake_platform.cpp in place of the platform library's own (the macOS ones).

#ifndef BRENIK_TESTS_APPLICATION_START_FAKE_PLATFORM_H_
#define BRENIK_TESTS_APPLICATION_START_FAKE_PLATFORM_H_

#include <string>

namespace brenik {
namespace test {

struct PlatformIdentity {
  bool windows = false;
  bool osx = true;
  bool linuxSystem = false;
  bool useJar = false;
  std::string friendlyName = "OSX 10.15.7";
};

// The platform answers from now on; the macOS defaults above until then.
void setPlatformIdentity(const PlatformIdentity& identity);

inline PlatformIdentity windowsPlatform(bool useJar) {
  PlatformIdentity identity;
  identity.windows = true;
  identity.osx = false;
  identity.useJar = useJar;
  identity.friendlyName = "Windows 10 Pro";
  return identity;
}

// Sets an identity for its lifetime and restores the macOS one afterwards.
class ScopedPlatformIdentity {
 public:
  explicit ScopedPlatformIdentity(const PlatformIdentity& identity) {
    setPlatformIdentity(identity);
  }
  ~ScopedPlatformIdentity() { setPlatformIdentity(PlatformIdentity()); }
  ScopedPlatformIdentity(const ScopedPlatformIdentity&) = delete;
  ScopedPlatformIdentity& operator=(const ScopedPlatformIdentity&) = delete;
};

}  // namespace test
}  // namespace brenik

#endif  // BRENIK_TESTS_APPLICATION_START_FAKE_PLATFORM_H_
