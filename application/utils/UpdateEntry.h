// What to install for one component: the release the update decision chose
// for it.

#ifndef BRENIK_APPLICATION_UTILS_UPDATEENTRY_H_
#define BRENIK_APPLICATION_UTILS_UPDATEENTRY_H_

#include <string>

struct UpdateEntry {
  // The release's version name; once installed, also the text of the
  // component folder's ".version" file.
  std::string version;
  std::string url;   // the release manifest's URL
  std::string sha1;  // the release manifest's expected SHA-1, as published
};

#endif  // BRENIK_APPLICATION_UTILS_UPDATEENTRY_H_
