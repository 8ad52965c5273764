// What tests of the file locks reach beyond the platform's interface: lock
// calls that fail as on a file system without locks. Only tests include
// this header.

#ifndef BRENIK_PLATFORM_FILE_LOCK_TESTING_H_
#define BRENIK_PLATFORM_FILE_LOCK_TESTING_H_

namespace brenik {
namespace platform {

// Makes every later lock call of FileLock fail with the errno value `error`,
// process-wide, as if the file system answered it; 0 (the default) restores
// the system's call. Safe to call from any thread.
void setLockCallFailure(int error);

}  // namespace platform
}  // namespace brenik

#endif  // BRENIK_PLATFORM_FILE_LOCK_TESTING_H_
