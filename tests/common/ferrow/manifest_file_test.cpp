// A manifest kept in a file is read whole, however the file system cuts
// its reads.

#include "ferrow/ManifestFile.h"

#include <gtest/gtest.h>

#include <string>

#include "support/filesystem/short_reads.h"
#include "support/filesystem/temp_dir.h"

namespace {

TEST(ManifestFileTest, ReadsTheWholeFileThroughShortReads) {
  brenik::test::temp_dir tmp;
  const std::string manifest = R"({"files": {"a": {"sha1": "00"}}})";
  tmp.write("manifest.json", manifest);
  const brenik::test::three_byte_reads fs;
  std::string content;
  std::error_code ec;
  EXPECT_TRUE(ferrow::readManifestFile(fs, tmp / "manifest.json", content, ec));
  EXPECT_EQ(content, manifest);
  EXPECT_EQ(fs.open_handles(), 0u);
}

}  // namespace
