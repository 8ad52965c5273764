/*
 * Checks how a bundle folder leads to its code, and how that code is opened, searched for
 * functions and released. The path is worked out from the folder name alone; opening then needs a
 * loadable file at exactly that place. The tests copy the code of a ready test core into temporary
 * bundles, so they can give it the right or the wrong name. A successful open maps the code into
 * the process, and the release must unmap it.
 */
#include "platform/loadable_bundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/filesystem/temp_dir.h"
#include "support/launcher_core/test_cores.h"

namespace brenik {
namespace platform {
namespace {

using filesystem::path;
using test::isBundleCodeMapped;
using test::testCoreBundle;

TEST(BundleExecutablePathTest, IsTheFolderNameWithoutExtensionInsideContentsMacOS) {
  struct Case {
    std::string bundle;
    std::string executable;
  };
  // Only the last extension goes, so core.v2.bundle holds core.v2. A leading dot does not start an
  // extension, so .hidden keeps its whole name.
  const Case cases[] = {
      {"/w/launcher/launcher.bundle", "/w/launcher/launcher.bundle/Contents/MacOS/launcher"},
      {"/r/jre.bundle", "/r/jre.bundle/Contents/MacOS/jre"},
      {"rel/core.v2.bundle", "rel/core.v2.bundle/Contents/MacOS/core.v2"},
      {"/w/plain", "/w/plain/Contents/MacOS/plain"},
      {"/w/.hidden", "/w/.hidden/Contents/MacOS/.hidden"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bundleExecutablePath(path::fromUnixyPath(c.bundle)).toUnixyPath(), c.executable)
        << c.bundle;
  }
  // Neither path has a folder name to derive the executable from, so the result is an empty path.
  EXPECT_EQ(bundleExecutablePath(path::fromUnixyPath("/")), path());
  EXPECT_EQ(bundleExecutablePath(path()), path());
}

class LoadableBundleTest : public test::temp_dir_test {
 protected:
  // Copies the code of a test core to `executable`, making its folders.
  void copyCoreCodeTo(const path& executable) {
    // copy_file does not create missing folders, so they have to be there first.
    std::filesystem::create_directories(executable.parent_path().toUnixyPath());
    std::filesystem::copy_file(bundleExecutablePath(testCoreBundle("recording")).toUnixyPath(),
                               executable.toUnixyPath());
  }
};

TEST_F(LoadableBundleTest, WhatIsNotABundleDoesNotOpen) {
  tmp.write("file.bundle", "plain file");
  std::filesystem::create_directories((tmp / "empty.bundle/Contents/MacOS").toUnixyPath());
  std::filesystem::create_directories((tmp / "folder.bundle/Contents/MacOS/folder").toUnixyPath());
  tmp.write("text.bundle/Contents/MacOS/text", "not a shared object");
  // The code itself can be loaded. Only the name is wrong: the folder asks for "renamed" and the
  // file is called "launcher".
  copyCoreCodeTo(tmp / "renamed.bundle/Contents/MacOS/launcher");

  const char* const notBundles[] = {
      "missing.bundle",  // nothing there
      "file.bundle",     // a plain file
      "empty.bundle",    // no executable
      "folder.bundle",   // a folder where the executable belongs
      "text.bundle",     // an executable the loader refuses
      "renamed.bundle",  // code under another name than the folder's
  };
  for (const char* name : notBundles) {
    BundleRef bundle = createBundle(tmp / name);
    EXPECT_EQ(bundle, nullptr) << name;
    // The pointer is null whenever the check above holds, so the release has to accept null.
    releaseBundle(bundle);
  }
  EXPECT_EQ(createBundle(path()), nullptr);
  EXPECT_EQ(bundleFunctionPointer(nullptr, "GetABIVersion"), nullptr);
}

TEST_F(LoadableBundleTest, OpensTheCodeNamedAfterTheFolderAndUnmapsItOnRelease) {
  const path bundlePath = tmp / "copy.bundle";
  copyCoreCodeTo(tmp / "copy.bundle/Contents/MacOS/copy");
  // Makes sure the later check sees the effect of opening this copy and not an earlier mapping.
  ASSERT_FALSE(isBundleCodeMapped(bundlePath));

  BundleRef bundle = createBundle(bundlePath);
  ASSERT_NE(bundle, nullptr);
  EXPECT_TRUE(isBundleCodeMapped(bundlePath));

  // The lookup gives an untyped pointer. The cast must match the function's real signature, as
  // nothing checks it.
  auto getABIVersion = reinterpret_cast<int (*)()>(bundleFunctionPointer(bundle, "GetABIVersion"));
  ASSERT_NE(getABIVersion, nullptr);
  EXPECT_EQ(getABIVersion(), 1);
  EXPECT_EQ(bundleFunctionPointer(bundle, "NoSuchExport"), nullptr);
  // Functions of the libraries the code uses are not its exports.
  EXPECT_EQ(bundleFunctionPointer(bundle, "fopen"), nullptr);
  // A plain dlsym on a library's handle also searches the libraries it depends on, and the C
  // library has both fopen and getenv. Getting null therefore takes more than that lookup.
  EXPECT_EQ(bundleFunctionPointer(bundle, "getenv"), nullptr);

  // The function pointer obtained above must not be called from here on, because its code is
  // unmapped.
  releaseBundle(bundle);
  EXPECT_FALSE(isBundleCodeMapped(bundlePath));
}

}  // namespace
}  // namespace platform
}  // namespace brenik
