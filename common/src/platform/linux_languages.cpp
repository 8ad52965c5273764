// The user's preferred languages on Linux: the locale environment variables.

#include "platform/locale_languages.h"
#include "platform/platform.h"

namespace brenik {
namespace platform {

std::vector<std::string> getOSLanguages() {
  return preferredLanguageTags(currentLocaleEnvironment());
}

}  // namespace platform
}  // namespace brenik
