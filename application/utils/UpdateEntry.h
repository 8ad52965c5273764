// What to install for one component: the release the update decision chose
// for it.

#ifndef BRENIK_APPLICATION_UTILS_UPDATEENTRY_H_
#define BRENIK_APPLICATION_UTILS_UPDATEENTRY_H_

#include <cstdint>
#include <string>

struct UpdateEntry {
  // The release's version name; once installed, also the text of the
  // component folder's ".version" file.
  std::string version;
  std::string url;   // the release manifest's URL
  std::string sha1;  // the release manifest's expected SHA-1, as published
  // The release manifest's size as published; 0 when none was given.
  std::uint64_t size = 0;
};

#endif  // BRENIK_APPLICATION_UTILS_UPDATEENTRY_H_
