// The backend generator (tools/make_backend.py) run on a small component
// folder, its output read back through the update engine's own readers: the
// product manifest, the release manifest it names, and every stored object.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <string>

#include "ferrow/ChannelUrl.h"
#include "ferrow/LZMADecoder.h"
#include "ferrow/Manifests.h"
#include "ferrow/ProductModel.h"
#include "ferrow/ReleaseModel.h"
#include "ferrow/SHA1.h"
#include "filesystem/path.h"
#include "support/filesystem/temp_dir.h"

namespace ferrow {
namespace {

using brenik::filesystem::path;

constexpr char kBaseUrl[] = "https://127.0.0.1:9443";
constexpr char kManifestUrl[] =
    "https://127.0.0.1:9443/v1/products/launcher/0123456789abcdef0123456789abcdef01234567/"
    "mac-os.json";
// The part of kManifestUrl after the base URL and its slash; the tests look for the product
// manifest at this path below the output folder.
constexpr char kProductManifestPath[] =
    "v1/products/launcher/0123456789abcdef0123456789abcdef01234567/mac-os.json";

// A text LZMA shrinks a lot, and one too short to shrink.
const std::string kCompressible(20000, 'a');
const std::string kTiny = "#!/bin/sh\n";

// Collects the decoder's pieces in `out`; returning true from the callback lets decoding go on.
// `finished` is true only when both the write and the closing finish() succeed, so a stream cut
// short can be told from a whole one even if some text came out.
std::string lzmaDecoded(const std::string& stream, bool& finished) {
  std::string out;
  LZMADecoder decoder([&out](std::string_view piece) {
    out.append(piece);
    return true;
  });
  finished = decoder.write(stream) && decoder.finish();
  return out;
}

// Each test gets its own component folder below core/ and a fresh run of the generator into out/.
// The folder holds one case of each kind the manifest has to describe: a plain file, an executable
// one, an empty folder and a link. The tests only read the results.
class MakeBackendTest : public brenik::test::temp_dir_test {
 protected:
  void SetUp() override {
    init();
    tmp.write("core/launcher.bundle/Contents/Resources/strings.txt", kCompressible);
    tmp.write("core/launcher.bundle/Contents/MacOS/launcher", kTiny);
    // The mode has to be set before generate() runs, since the release manifest is expected to
    // mark this file, and not strings.txt, as executable.
    ASSERT_EQ(::chmod((tmp / "core/launcher.bundle/Contents/MacOS/launcher").toUnixyPath().c_str(),
                      0755),
              0);
    tmp.make_folder("core/launcher.bundle/Contents/Empty");
    tmp.make_link("core/launcher.bundle/Contents/Current", "Resources");
    // A fatal failure inside generate() only leaves that function, but googletest then skips the
    // test body, so no test runs on missing output.
    generate();
  }

  void generate() {
    // The tests' source folder must be given in the environment; the generator is found in the
    // tools folder beside it.
    const char* tests = std::getenv("BRENIK_TEST_SOURCE_DIR");
    ASSERT_NE(tests, nullptr);
    const std::string root = tmp.root().toUnixyPath();
    // The command goes through a shell, so the single quotes keep paths with spaces in one piece.
    const std::string command = std::string("python3 '") + tests + "/../tools/make_backend.py'" +
                                " --out '" + root + "/out' --base-url " + kBaseUrl +
                                " --manifest-url " + kManifestUrl + " --channel beta" +
                                " --component launcher-core 7.1 '" + root + "/core'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // The stored object a download URL points at; its name must be its SHA-1.
  std::string object(const std::string& url, const std::string& sha1) {
    // EXPECT is used because ASSERT needs a function returning void. Together the checks tie the
    // URL, the digest in the manifest and the stored bytes to each other.
    EXPECT_EQ(url, std::string(kBaseUrl) + "/objects/" + sha1);
    const std::string content = tmp.read("out/objects/" + sha1);
    EXPECT_EQ(SHA1::from_string(content), sha1) << url;
    return content;
  }

  // The product must have been found valid first, because `components` is dereferenced here. The
  // result refers into the product's data, so the product has to stay alive while it is used.
  const Release& coreRelease(const product& p) {
    const std::vector<Release>& releases = p.components->at("launcher-core");
    EXPECT_EQ(releases.size(), 1u);
    return releases.front();
  }
};

TEST_F(MakeBackendTest, ProductManifestNamesTheReleaseFullyRolledOut) {
  const product p = product::fromFerrowManifestContents(tmp.read(std::string("out/") +
                                                                 kProductManifestPath));
  ASSERT_TRUE(p.valid());
  EXPECT_THAT(*p.components, ::testing::SizeIs(1));
  const Release& r = coreRelease(p);
  EXPECT_EQ(r.version.name, "7.1");
  EXPECT_EQ(r.availability.progress, 100);
  const std::string manifest = object(r.manifest.url, r.manifest.sha1);
  // The size stated in the product manifest is compared with the bytes actually stored, not with
  // another stated number.
  EXPECT_EQ(r.manifest.size, manifest.size());
}

TEST_F(MakeBackendTest, ReleaseManifestDescribesTheFolder) {
  const product p = product::fromFerrowManifestContents(tmp.read(std::string("out/") +
                                                                 kProductManifestPath));
  ASSERT_TRUE(p.valid());
  const Release& r = coreRelease(p);
  const release rel = release::fromFerrowManifestContents(object(r.manifest.url, r.manifest.sha1));
  ASSERT_TRUE(rel.valid);

  // Maps each path to its content and whether it must be executable.
  const std::map<std::string, std::pair<std::string, bool>> wanted = {
      {"launcher.bundle/Contents/Resources/strings.txt", {kCompressible, false}},
      {"launcher.bundle/Contents/MacOS/launcher", {kTiny, true}},
  };
  // Equal counts, together with a hit for each wanted path below, rule out extra files such as the
  // link being listed as a file.
  ASSERT_EQ(rel.files.size(), wanted.size());
  for (const auto& [file, content] : wanted) {
    SCOPED_TRACE(file);
    const auto found = rel.files.find(path::fromUnixyPath(file));
    ASSERT_NE(found, rel.files.end());
    EXPECT_EQ(found->second.sha1, SHA1::from_string(content.first));
    EXPECT_EQ(found->second.size, content.first.size());
    EXPECT_EQ(found->second.executable, content.second);
  }
  // The target is expected as the link spells it, relative to the link's own folder, not resolved
  // to launcher.bundle/Contents/Resources.
  EXPECT_EQ(rel.links.at(path::fromUnixyPath("launcher.bundle/Contents/Current")),
            path::fromUnixyPath("Resources"));
  // No file path implies an empty folder, so it is lost on installing unless the manifest lists it
  // by itself.
  EXPECT_EQ(rel.directories.count(path::fromUnixyPath("launcher.bundle/Contents/Empty")), 1u);
}

// Every source delivers the file's content: raw as it is, LZMA once decoded;
// LZMA only where it is smaller.
TEST_F(MakeBackendTest, EverySourceDeliversTheContent) {
  const product p = product::fromFerrowManifestContents(tmp.read(std::string("out/") +
                                                                 kProductManifestPath));
  ASSERT_TRUE(p.valid());
  const Release& r = coreRelease(p);
  const release rel = release::fromFerrowManifestContents(object(r.manifest.url, r.manifest.sha1));
  ASSERT_TRUE(rel.valid);
  std::map<std::string, int> compressions;
  for (const auto& [file, entry] : rel.files) {
    SCOPED_TRACE(file.toUnixyPath());
    // Sources are looked up by the digest of the file's plain content, while each source carries
    // the digest of its stored bytes. The two differ for an LZMA source.
    const auto sources = rel.sources.find(entry.sha1);
    ASSERT_NE(sources, rel.sources.end());
    // The expected content comes from the input folder rather than from the output, so an error
    // made while storing cannot hide.
    const std::string content = tmp.read("core/" + file.toUnixyPath());
    for (const source_entry& source : sources->second) {
      const std::string stored = object(source.url, source.sha1);
      EXPECT_EQ(source.size, stored.size());
      if (source.compression == CompressionType::Lzma) {
        bool finished = false;
        EXPECT_EQ(lzmaDecoded(stored, finished), content);
        EXPECT_TRUE(finished);
        // Strictly smaller: an LZMA copy of equal size would save nothing and fails here.
        EXPECT_LT(stored.size(), content.size());
      } else {
        EXPECT_EQ(source.compression, CompressionType::Raw);
        EXPECT_EQ(stored, content);
      }
      // Keys look like "launcher.bundle/Contents/MacOS/launcher raw", so the checks after the loop
      // can ask which forms a file was offered in.
      ++compressions[file.toUnixyPath() + (source.compression == CompressionType::Lzma
                                               ? " lzma" : " raw")];
    }
  }
  // The loop alone would also pass if nothing were ever compressed. The 20000 equal letters must
  // have an LZMA source, and the 10-byte script must have none.
  EXPECT_EQ(compressions.count("launcher.bundle/Contents/Resources/strings.txt lzma"), 1u);
  EXPECT_EQ(compressions.count("launcher.bundle/Contents/MacOS/launcher lzma"), 0u);
}

// A further channel's manifest lies where the update decision looks for it.
TEST_F(MakeBackendTest, ChannelManifestLiesAtTheDerivedUrl) {
  const std::string derived = getManifestUrlForChannel("launcher", kManifestUrl, "beta");
  // rfind with position 0 matches only at the start, so this requires the base URL as a prefix and
  // makes the cut below meaningful. The base URL has 22 characters; the relative path starts at
  // 23, after the slash.
  ASSERT_EQ(derived.rfind(kBaseUrl, 0), 0u);
  const std::string relative = derived.substr(std::string(kBaseUrl).size() + 1);
  // If both paths were the same, the comparison below would read one file twice and prove nothing.
  ASSERT_NE(relative, kProductManifestPath);
  EXPECT_EQ(tmp.read("out/" + relative), tmp.read(std::string("out/") + kProductManifestPath));
}

}  // namespace
}  // namespace ferrow
