// The manifest URL of a channel, from the configured URL.

#include <gtest/gtest.h>

#include <string>

#include "ferrow/ChannelUrl.h"

namespace ferrow {
namespace {

struct UrlCase {
  const char* product;
  const char* manifestUrl;
  const char* channel;
  const char* expected;
};

// Digests computed outside this program: SHA-1 of the text named beside.
#define LAUNCHER_MAC_OS_BETA "90d7c66d02d60563c205648699e8ecca377c67d6"  // launcher_mac-os_beta
#define LAUNCHER_MAC_OS_ "943187efc2a4a23fdd8a21e7fb3b55102129603a"      // launcher_mac-os_
#define LAUNCHER__BETA "59e240bc96785736984989f1b3a72baeb1077421"        // launcher__beta
#define LAUNCHER_B_BETA "8d398100064cbd5bbb03ee8d677273d3ec9d85ac"       // launcher_b_beta
#define X_MANIFEST_Y "6f9df34a301728551e9922dff1dfb4e8558eca62"          // x_manifest_y

#define CONFIGURED \
  "https://cdn.example/v1/products/launcher/0123456789abcdef0123456789abcdef01234567/mac-os.json"

TEST(ChannelUrlTest, ReplacesTheLastFolderByTheChannelDigest) {
  const UrlCase cases[] = {
      {"launcher", CONFIGURED, "beta",
       "https://cdn.example/v1/products/launcher/" LAUNCHER_MAC_OS_BETA "/mac-os.json"},
      {"launcher", CONFIGURED, "",
       "https://cdn.example/v1/products/launcher/" LAUNCHER_MAC_OS_ "/mac-os.json"},
      // No "/": no base, the name is the text before the last ".".
      {"launcher", "mac-os.json", "beta", LAUNCHER_MAC_OS_BETA "/mac-os.json"},
      // One "/": the folder holds no "/", so the base is empty too.
      {"launcher", "folder/mac-os.json", "beta", LAUNCHER_MAC_OS_BETA "/mac-os.json"},
      {"x", "/manifest.json", "y", X_MANIFEST_Y "/manifest.json"},
      // A trailing "/": the name is empty.
      {"launcher", "https://cdn.example/v1/x/", "beta",
       "https://cdn.example/v1/" LAUNCHER__BETA "/.json"},
      // No "." after the last "/": the name runs to the end.
      {"launcher", "https://cdn.example/v1/h/mac-os", "beta",
       "https://cdn.example/v1/" LAUNCHER_MAC_OS_BETA "/mac-os.json"},
      {"launcher", "https://cdn.example.com/v1/h/b", "beta",
       "https://cdn.example.com/v1/" LAUNCHER_B_BETA "/b.json"},
      {"launcher", "", "beta", LAUNCHER__BETA "/.json"},
  };
  for (const UrlCase& c : cases) {
    EXPECT_EQ(getManifestUrlForChannel(c.product, c.manifestUrl, c.channel), c.expected)
        << c.manifestUrl << " channel " << c.channel;
  }
}

}  // namespace
}  // namespace ferrow
