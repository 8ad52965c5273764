// The chosen release of one component: what the update decision picked from
// the product manifest and what the download-and-apply routine consumes.

#ifndef BRENIK_APPLICATION_UTILS_UPDATEENTRY_H_
#define BRENIK_APPLICATION_UTILS_UPDATEENTRY_H_

#include <string>

struct UpdateEntry {
  // The release's version name, as stored in the component's ".version".
  std::string version;
  // Where the release manifest is fetched from.
  std::string url;
  // SHA-1 of the release manifest as 40 lower-case hexadecimal digits.
  std::string sha1;
};

#endif  // BRENIK_APPLICATION_UTILS_UPDATEENTRY_H_
