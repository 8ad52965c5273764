// The build configuration record compiled into the bootstrap.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "BuildConfig.h"

namespace {

// These values do not depend on the build's configuration, so they are compared literally; the
// configured ones are checked by form.
TEST(BuildConfigTest, FixedValues) {
  EXPECT_EQ(BootstrapBuildConfig.javaMainClass, "net.verdane.launcher.Main");
  EXPECT_EQ(BootstrapBuildConfig.productId, "verdane");
  EXPECT_EQ(BootstrapBuildConfig.secondProductId, "verdane_fellreach");
}

// The configured values reach the record with the forms the build checked.
TEST(BuildConfigTest, BuildValuesHaveTheirForms) {
  // The value is a reference into the global record, which outlives the table.
  struct Case {
    const char* field;
    const std::string& value;
    const char* form;
  };
  const Case cases[] = {
      {"bootstrapVersion", BootstrapBuildConfig.bootstrapVersion, "[0-9]+"},
      {"buildTime", BootstrapBuildConfig.buildTime,
       "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"},
      {"commitHash", BootstrapBuildConfig.commitHash, "[0-9a-f]{40}"},
      {"manifestUrl", BootstrapBuildConfig.manifestUrl,
       "https://[^/]+/v1/products/launcher/[0-9a-f]{40}/mac-os\\.json"},
      {"helpUrl", BootstrapBuildConfig.helpUrl, "https://[^/ ]+(/.*)?"},
  };
  for (const Case& c : cases) {
    // regex_match must cover the whole text, so an empty value or a stray character fails: "105"
    // fits "[0-9]+", "105a" does not.
    EXPECT_TRUE(std::regex_match(c.value, std::regex(c.form))) << c.field << " = " << c.value;
  }
}

}  // namespace
