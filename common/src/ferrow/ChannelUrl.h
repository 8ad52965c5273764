// The product-manifest URL of an update channel.

#ifndef BRENIK_FERROW_CHANNELURL_H_
#define BRENIK_FERROW_CHANNELURL_H_

#include <string>

namespace ferrow {

// Derives the manifest URL of `channel` from the configured `manifestUrl`
// (".../<folder>/<name>.<extension>"): its last folder is replaced by the
// SHA-1 (40 lower-case hexadecimal digits) of product "_" name "_" channel,
// and the file becomes name ".json". Positions are taken as the last "/"
// and the last "."; when there is no "." after the last "/", the name runs
// to the end; without a "/", the name starts at the beginning and there is
// no base. So "mac-os.json" gives digest "/mac-os.json", and ".../x/" gives
// ".../" digest "/.json" with an empty name hashed. Accepts any texts.
std::string getManifestUrlForChannel(const std::string& product, const std::string& manifestUrl,
                                     const std::string& channel);

}  // namespace ferrow

#endif  // BRENIK_FERROW_CHANNELURL_H_
