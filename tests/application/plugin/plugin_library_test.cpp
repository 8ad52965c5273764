/*
 * Checks that PluginLibrary maps a bundle for exactly as long as one handle owns it. Symbols are
 * looked up through the handle, and a separate probe tells whether the bundle's code is still in
 * the process. Moving hands the bundle over and leaves the source unloaded, so its lookups give
 * null.
 */
#include "PluginLibrary.h"

#include <gtest/gtest.h>

#include <utility>

#include "support/filesystem/temp_dir.h"
#include "support/launcher_core/test_cores.h"

namespace {

using brenik::test::isBundleCodeMapped;
using brenik::test::testCoreBundle;

const char* const kExports[] = {"GetABIVersion", "RunLauncher", "SetBootstrapVersionInfo",
                                "SetLogger"};

class PluginLibraryTest : public brenik::test::temp_dir_test {};

TEST_F(PluginLibraryTest, LoadsABundleAndFindsItsExports) {
  PluginLibrary library(testCoreBundle("recording"));
  ASSERT_TRUE(library.loaded());
  for (const char* name : kExports) EXPECT_NE(library.getSymbol(name), nullptr) << name;
  EXPECT_EQ(library.getSymbol("SetNothing"), nullptr);
}

TEST_F(PluginLibraryTest, MissingPathAndPlainFileAreNotLoaded) {
  tmp.write("launcher.bundle", "plain");
  for (const auto& bundle : {tmp / "missing.bundle", tmp / "launcher.bundle"}) {
    PluginLibrary library(bundle);
    EXPECT_FALSE(library.loaded()) << bundle;
    EXPECT_EQ(library.getSymbol("GetABIVersion"), nullptr) << bundle;
  }
}

TEST_F(PluginLibraryTest, MovedFromHandleIsNotLoaded) {
  PluginLibrary original(testCoreBundle("recording"));
  PluginLibrary moved(std::move(original));
  // The moved-from object is read on purpose: it must report itself as not loaded and still accept
  // lookups.
  EXPECT_FALSE(original.loaded());
  EXPECT_TRUE(moved.loaded());
  for (const char* name : kExports) {
    EXPECT_EQ(original.getSymbol(name), nullptr) << name;
    EXPECT_NE(moved.getSymbol(name), nullptr) << name;
  }
  EXPECT_TRUE(isBundleCodeMapped(testCoreBundle("recording")));
}

TEST_F(PluginLibraryTest, AssignmentReleasesTheOldBundleAndTakesTheNewOne) {
  PluginLibrary target(testCoreBundle("abi_2"));
  {
    PluginLibrary source(testCoreBundle("recording"));
    target = std::move(source);
    EXPECT_FALSE(source.loaded());
    EXPECT_EQ(source.getSymbol("GetABIVersion"), nullptr);
  }
  // Checked after the source is gone, so its destructor must not have unmapped the bundle it gave
  // away. The target's former bundle has no owner left and must be unmapped.
  EXPECT_FALSE(isBundleCodeMapped(testCoreBundle("abi_2")));
  EXPECT_TRUE(isBundleCodeMapped(testCoreBundle("recording")));
  auto* getABIVersion = reinterpret_cast<int (*)()>(target.getSymbol("GetABIVersion"));
  ASSERT_NE(getABIVersion, nullptr);
  EXPECT_EQ(getABIVersion(), 1);

  // Going through a reference avoids the compiler's self-move warning. An assignment that released
  // its bundle before taking the other's would end up empty here.
  PluginLibrary& alias = target;
  target = std::move(alias);  // self-assignment keeps the bundle
  EXPECT_TRUE(target.loaded());
  EXPECT_TRUE(isBundleCodeMapped(testCoreBundle("recording")));
}

TEST_F(PluginLibraryTest, DestructionUnmapsTheCode) {
  { PluginLibrary library(testCoreBundle("recording")); }
  // The braces above end the handle's life before this check.
  EXPECT_FALSE(isBundleCodeMapped(testCoreBundle("recording")));
}

}  // namespace
