/*
 * Checks that two folders trade places with all their contents, and that a failed exchange reports
 * its reason and leaves the folders as they were. The failures covered are a missing folder and
 * two folders on different file systems. The tests work in a temporary folder; the last one also
 * needs a folder in /dev/shm.
 */
#include "platform/folder_exchange.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "support/filesystem/temp_dir.h"

namespace brenik {
namespace platform {
namespace {

class FolderExchangeTest : public test::temp_dir_test {};

TEST_F(FolderExchangeTest, SwapsTwoFoldersWithEverythingInThem) {
  tmp.write("Old.app/Contents/MacOS/bootstrap", "old");
  tmp.make_link("Old.app/Contents/link", "MacOS");
  tmp.write(".Old.app.update/Contents/MacOS/bootstrap", "new");
  tmp.write(".Old.app.update/Contents/Resources/added", "added");

  // Starts with an error set, so the check below shows that success clears it.
  std::error_code ec = std::make_error_code(std::errc::interrupted);
  ASSERT_TRUE(exchangeFolders(tmp / ".Old.app.update", tmp / "Old.app", ec)) << ec.message();
  EXPECT_FALSE(ec);

  EXPECT_EQ(tmp.read("Old.app/Contents/MacOS/bootstrap"), "new");
  EXPECT_EQ(tmp.read("Old.app/Contents/Resources/added"), "added");
  // The link existed only in the old folder and "added" only in the new one. Finding each on the
  // other side shows a swap and not a merge.
  EXPECT_FALSE(tmp.present("Old.app/Contents/link"));
  EXPECT_EQ(tmp.read(".Old.app.update/Contents/MacOS/bootstrap"), "old");
  EXPECT_TRUE(tmp.present(".Old.app.update/Contents/link"));
}

TEST_F(FolderExchangeTest, ChangesNothingWhenItCannotExchange) {
  tmp.write("Old.app/Contents/MacOS/bootstrap", "old");
  std::error_code ec;
  EXPECT_FALSE(exchangeFolders(tmp / "missing", tmp / "Old.app", ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_EQ(tmp.read("Old.app/Contents/MacOS/bootstrap"), "old");
  EXPECT_FALSE(tmp.present("missing"));
}

TEST_F(FolderExchangeTest, TwoFileSystemsCannotBeExchanged) {
  struct stat here {}, shm {};
  // Two folders are on different file systems when their device numbers differ. If they are equal,
  // or one cannot be read, the case cannot be set up here.
  if (::stat(tmp.root().toUnixyPath().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
      here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  // The process id keeps test runs going on at the same time from using the same folder.
  const filesystem::path other = filesystem::path::fromUnixyPath(
      "/dev/shm/brenik-exchange-" + std::to_string(::getpid()));
  ASSERT_EQ(::mkdir(other.toUnixyPath().c_str(), 0700), 0);
  // Both folders must exist, so that the error comes from the file systems and not from a missing
  // folder.
  tmp.make_folder("Old.app");
  std::error_code ec;
  EXPECT_FALSE(exchangeFolders(other, tmp / "Old.app", ec));
  EXPECT_EQ(ec, std::errc::cross_device_link);
  ::rmdir(other.toUnixyPath().c_str());
  EXPECT_TRUE(tmp.present("Old.app"));
}

}  // namespace
}  // namespace platform
}  // namespace brenik
