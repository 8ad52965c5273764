/*
 * Each accessor takes the handler by const reference and returns its answer by value, so a test
 * can look between calls without disturbing the handler.
 */
#include "tasks/FerrowDownloadHandlersTesting.h"

namespace ferrow_update {
namespace testing {

bool FerrowDownloadHandlerPeer::hasDecoder(const FerrowDownloadHandler& handler) {
  return handler.decoder_ != nullptr;
}

std::int32_t FerrowDownloadHandlerPeer::retries(const FerrowDownloadHandler& handler) {
  return handler.retries_;
}

std::int32_t CheckedManifestHandlerPeer::retries(const CheckedManifestHandler& handler) {
  return handler.retries_;
}

}  // namespace testing
}  // namespace ferrow_update
