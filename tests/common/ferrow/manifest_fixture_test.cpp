// A product manifest and a release manifest of realistic size, written by
// tests/support/ferrow/make_manifests.py, read end to end.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

#include "ferrow/Manifests.h"
#include "ferrow/ProductModel.h"
#include "ferrow/ReleaseModel.h"
#include "ferrow/ReleaseSelection.h"
#include "ferrow/SHA1.h"
#include "filesystem/posix_filesystem.h"
#include "support/filesystem/temp_dir.h"
#include "support/logging/captured_log.h"

namespace ferrow {
namespace {

using ::testing::IsEmpty;

// Runs the generator script anew for each test, in the test's own directory, and loads the summary
// it writes as the values to compare with.
class ManifestFixtureTest : public brenik::test::temp_dir_test {
 protected:
  void SetUp() override {
    init();
    const char* sources = std::getenv("BRENIK_TEST_SOURCE_DIR");
    // A fatal failure in SetUp() makes GoogleTest skip the test body, so the tests can rely on the
    // files being there.
    ASSERT_NE(sources, nullptr);
    const std::string command = std::string("python3 '") + sources +
                                "/support/ferrow/make_manifests.py' --files 3000 --out '" +
                                tmp.root().toUnixyPath() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::istringstream in(tmp.read("expected.json"));
    Json::CharReaderBuilder builder;
    std::string errors;
    ASSERT_TRUE(Json::parseFromStream(builder, in, &expected, &errors)) << errors;
  }

  // The generator's own counts, executable paths and release hash, filled by SetUp().
  Json::Value expected;
  // Built before SetUp() runs, so the final check for an empty log covers the setup as well.
  logging::testing::CapturedLog log;
};

TEST_F(ManifestFixtureTest, ReleaseHoldsEveryEntryOfTheManifest) {
  brenik::filesystem::posix_filesystem fs;
  std::error_code ec;
  ::testing::internal::CaptureStderr();
  const release r = release::fromFerrowManifestFile(fs, tmp / "release.json", ec);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(ec);
  ASSERT_TRUE(r.valid);
  // A floor that does not come from expected.json, so two equally small counts cannot pass.
  EXPECT_GE(r.files.size(), 3000u);
  EXPECT_EQ(r.files.size(), expected["files"].asUInt64());
  EXPECT_EQ(r.links.size(), expected["links"].asUInt64());
  EXPECT_EQ(r.directories.size(), expected["directories"].asUInt64());
  // Sources are keyed by hash, so files with the same content share one entry and the count is
  // that of distinct contents.
  EXPECT_EQ(r.sources.size(), expected["contents"].asUInt64());

  std::set<std::string> executables;
  for (const auto& [path, file] : r.files) {
    if (file.executable) executables.insert(path.toUnixyPath());
    const auto sources = r.sources.find(file.sha1);
    // Must be fatal, as the next line dereferences the iterator.
    ASSERT_NE(sources, r.sources.end()) << path;
    EXPECT_FALSE(sources->second.empty()) << path;
  }
  // Sets make the order in either list irrelevant.
  std::set<std::string> wanted;
  for (const Json::Value& path : expected["executables"]) wanted.insert(path.asString());
  EXPECT_EQ(executables, wanted);
  EXPECT_THAT(log.lines(), IsEmpty());
}

TEST_F(ManifestFixtureTest, ProductPointsAtTheReleaseManifest) {
  brenik::filesystem::posix_filesystem fs;
  std::error_code ec;
  const product p = product::fromFerrowManifestFile(fs, tmp / "product.json", ec);
  // Guards the use of p.components below.
  ASSERT_TRUE(p.valid());
  EXPECT_EQ(p.components->size(), 5u);
  const Release* chosen = selectSuitableRelease(p.components->at("launcher-core"),
                                                SelectionStrategy::StableVersions, 0);
  ASSERT_NE(chosen, nullptr);
  const std::string text = tmp.read("release.json");
  // Hashes the file on disk; the next line checks the same value against the generator's own, so
  // the two computations confirm each other.
  EXPECT_EQ(chosen->manifest.sha1.get(), sha1(text));
  EXPECT_EQ(chosen->manifest.sha1.get(), expected["release_sha1"].asString());
  EXPECT_EQ(chosen->manifest.size.get(), text.size());
  EXPECT_THAT(log.lines(), IsEmpty());
}

}  // namespace
}  // namespace ferrow
