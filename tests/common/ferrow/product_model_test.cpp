// The product model built from product-manifest texts and files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "ferrow/Manifests.h"
#include "ferrow/ProductModel.h"
#include "support/filesystem/faulty_filesystem.h"
#include "support/filesystem/temp_dir.h"
#include "support/logging/captured_log.h"

namespace ferrow {
namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;

// Checks how product turns product-manifest text or a file into components, looking at valid(),
// the optional components and the log lines captured on the way. The text cases need only a
// string. The file case writes into the temporary folder and reads through a faulty_filesystem,
// which can make a chosen operation fail.
class ProductModelTest : public brenik::test::temp_dir_test {
 protected:
  void SetUp() override { init(); }
  logging::testing::CapturedLog log;
};

TEST_F(ProductModelTest, EmptyTextIsInvalidWithoutParsing) {
  EXPECT_FALSE(product::fromFerrowManifestContents("").valid());
  EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(ProductModelTest, EmptyObjectIsAValidEmptyProduct) {
  const product p = product::fromFerrowManifestContents("{}");
  ASSERT_TRUE(p.valid());
  EXPECT_THAT(*p.components, IsEmpty());
}

TEST_F(ProductModelTest, KeepsComponentsAndReleaseOrder) {
  const product p = product::fromFerrowManifestContents(
      R"({"launcher-core": [{"version": {"name": "2"}}, {"version": {"name": "1"}}],
          "jre-x64": [{"version": {"name": "17"}}]})");
  ASSERT_TRUE(p.valid());
  ASSERT_EQ(p.components->size(), 2u);
  const auto& core = p.components->at("launcher-core");
  ASSERT_THAT(core, SizeIs(2));
  EXPECT_EQ(core[0].version.name.get(), "2");
  EXPECT_EQ(core[1].version.name.get(), "1");
  EXPECT_EQ(p.components->at("jre-x64")[0].version.name.get(), "17");
}

TEST_F(ProductModelTest, RefusedTextGivesNoComponents) {
  // This text is well-formed JSON and is still refused: components stays unset rather than empty,
  // and one line goes to the log, whereas the empty text logs nothing.
  const product p = product::fromFerrowManifestContents(R"({"c": [{"notes": ""}]})");
  EXPECT_FALSE(p.valid());
  EXPECT_FALSE(p.components.has_value());
  EXPECT_THAT(log.lines(), SizeIs(1));
}

TEST_F(ProductModelTest, FromFileReadsTheWholeFile) {
  tmp.write("product.json", R"({"c": [{"manifest": {"url": "https://m"}}]})");
  tmp.write("empty.json", "");
  brenik::test::faulty_filesystem fs;
  // ec starts out as an error, so the check after the call proves that a successful read clears
  // it.
  std::error_code ec = std::make_error_code(std::errc::io_error);
  const product p = product::fromFerrowManifestFile(fs, tmp / "product.json", ec);
  EXPECT_FALSE(ec);
  ASSERT_TRUE(p.valid());
  EXPECT_EQ(p.components->at("c")[0].manifest.url.get(), "https://m");

  // An empty file is read without error, so ec stays clear and only valid() tells the caller that
  // there is no product.
  EXPECT_FALSE(product::fromFerrowManifestFile(fs, tmp / "empty.json", ec).valid());
  EXPECT_FALSE(ec);
  EXPECT_THAT(log.lines(), IsEmpty());

  // The fault is set only now, because the two reads above use the same fs and have to succeed.
  fs.fail(brenik::test::fs_operation::read_file, brenik::test::faulty_filesystem::any_path(), EIO);
  EXPECT_FALSE(product::fromFerrowManifestFile(fs, tmp / "product.json", ec).valid());
  EXPECT_EQ(ec.value(), EIO);
  EXPECT_EQ(fs.open_handles(), 0u);
}

}  // namespace
}  // namespace ferrow
