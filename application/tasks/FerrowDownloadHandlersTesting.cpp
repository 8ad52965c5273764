#include "tasks/FerrowDownloadHandlersTesting.h"

namespace ferrow_update {
namespace testing {

bool FerrowDownloadHandlerPeer::hasDecoder(const FerrowDownloadHandler& handler) {
  return handler.decoder_ != nullptr;
}

}  // namespace testing
}  // namespace ferrow_update
