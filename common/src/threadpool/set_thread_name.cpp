#include "threadpool/set_thread_name.h"

#include <pthread.h>

namespace utils {

void set_thread_name(const std::string& name) {
  const std::string cut = name.substr(0, MAX_THREAD_NAME_BYTES);
  // The only failure left is ERANGE for an over-long name, excluded above.
  pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace utils
