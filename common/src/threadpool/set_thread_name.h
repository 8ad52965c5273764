// Naming of the calling thread, as shown by debuggers, `ps -L` and
// /proc/<pid>/task/<tid>/comm.

#ifndef BRENIK_THREADPOOL_SET_THREAD_NAME_H_
#define BRENIK_THREADPOOL_SET_THREAD_NAME_H_

#include <cstddef>
#include <string>

namespace utils {

// Linux keeps at most this many bytes of a thread name (16 with the NUL).
constexpr std::size_t MAX_THREAD_NAME_BYTES = 15;

// Names the calling thread. Longer names are cut to their first
// MAX_THREAD_NAME_BYTES bytes, since the kernel refuses longer ones outright.
// A name the system still refuses leaves the thread's name unchanged; naming
// is a debugging aid and never fails the caller.
void set_thread_name(const std::string& name);

}  // namespace utils

#endif  // BRENIK_THREADPOOL_SET_THREAD_NAME_H_
