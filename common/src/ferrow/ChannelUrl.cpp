#include "ferrow/ChannelUrl.h"

#include "ferrow/SHA1.h"

namespace ferrow {

std::string getManifestUrlForChannel(const std::string& product, const std::string& manifestUrl,
                                     const std::string& channel) {
  const std::size_t slash = manifestUrl.rfind('/');
  const std::size_t dot = manifestUrl.rfind('.');
  // With no "/", slash + 1 wraps to 0; a "." missing or before the last "/"
  // makes the count wrap to a huge value, so the name runs to the end.
  const std::string folder = manifestUrl.substr(0, slash);
  const std::string name = manifestUrl.substr(slash + 1, dot - slash - 1);
  const std::size_t folderSlash = folder.rfind('/');
  const std::string base =
      folderSlash == std::string::npos ? std::string() : folder.substr(0, folderSlash + 1);

  SHA1 digest;
  digest.update(product + "_" + name + "_" + channel);
  return base + digest.final() + "/" + name + ".json";
}

}  // namespace ferrow
