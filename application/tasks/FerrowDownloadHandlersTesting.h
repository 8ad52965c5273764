// What tests of the download handlers reach beyond their interface. Only
// tests include this header.

#ifndef BRENIK_APPLICATION_TASKS_FERROWDOWNLOADHANDLERSTESTING_H_
#define BRENIK_APPLICATION_TASKS_FERROWDOWNLOADHANDLERSTESTING_H_

#include <cstdint>

#include "tasks/FerrowDownloadHandlers.h"

namespace ferrow_update {
namespace testing {

// Reads a download handler's private state.
class FerrowDownloadHandlerPeer {
 public:
  // Whether the handler holds a decoder right now.
  static bool hasDecoder(const FerrowDownloadHandler& handler);
  // The retries the handler has used so far.
  static std::int32_t retries(const FerrowDownloadHandler& handler);
};

// Reads a manifest handler's private state.
class CheckedManifestHandlerPeer {
 public:
  // The retries the handler has used so far.
  static std::int32_t retries(const CheckedManifestHandler& handler);
};

}  // namespace testing
}  // namespace ferrow_update

#endif  // BRENIK_APPLICATION_TASKS_FERROWDOWNLOADHANDLERSTESTING_H_
