// A file system that overrides nothing: every operation fails with
// not_supported and its failure value.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "filesystem/base_filesystem.h"

namespace {

using brenik::filesystem::base_filesystem;
using brenik::filesystem::file_handle;
using brenik::filesystem::file_status;
using brenik::filesystem::file_time;
using brenik::filesystem::file_type;
using brenik::filesystem::path;
using brenik::filesystem::perms;

// Calls the operations of base_filesystem on a class that adds nothing, so the results are the
// base class's own defaults. A table pairs an operation's name with a function that makes the call
// and judges its return value, and one loop runs the rows and checks the error code separately.
// copy_file has a test of its own because the base class builds it from other operations, and the
// error it reports is that of the first one it needs.
class bare_filesystem : public base_filesystem {};

// The type is unknown and not not_found: an operation that is not supported has learned nothing
// about the path and must not claim that it is absent.
const file_status kUnknown{file_type::unknown, perms::unknown};

struct unsupported_case {
  const char* operation;
  // Calls the operation and tells whether it gave its failure value.
  std::function<bool(const base_filesystem&, std::error_code&)> failed;
};

// A namespace-scope constant can be used in the lambdas below without a capture.
const path kPath = path::fromUnixyPath(std::string("/some/file"));

// The functions answer true when the call failed as expected, which is why the rows for bool
// operations negate the result. Their generic parameters take the types of the std::function, so
// the calls go through a const base_filesystem reference.
const unsupported_case kUnsupportedCases[] = {
    {"exists", [](auto& fs, auto& ec) { return !fs.exists(kPath, ec); }},
    {"status",
     [](auto& fs, auto& ec) { return fs.status(kPath, ec) == kUnknown; }},
    {"symlink_status",
     [](auto& fs, auto& ec) {
       return fs.symlink_status(kPath, ec) == kUnknown;
     }},
    {"file_size(path)",
     [](auto& fs, auto& ec) { return fs.file_size(kPath, ec) == -1; }},
    {"read_symlink",
     [](auto& fs, auto& ec) { return fs.read_symlink(kPath, ec) == path(); }},
    {"is_writable",
     [](auto& fs, auto& ec) { return !fs.is_writable(kPath, ec); }},
    {"open_directory",
     [](auto& fs, auto& ec) { return !fs.open_directory(kPath, ec); }},
    {"space",
     [](auto& fs, auto& ec) {
       const auto info = fs.space(kPath, ec);
       // The numbers must be zero as well, so a caller who overlooks the flag sees no room instead
       // of stray values.
       return !info.valid && info.capacity == 0 && info.free == 0 &&
              info.available == 0;
     }},
    {"resize", [](auto& fs, auto& ec) { return !fs.resize(kPath, 3, ec); }},
    {"temp_directory_path",
     [](auto& fs, auto& ec) { return fs.temp_directory_path(ec) == path(); }},
    {"getcwd", [](auto& fs, auto& ec) { return fs.getcwd(ec) == path(); }},
    {"chdir", [](auto& fs, auto& ec) { return !fs.chdir(kPath, ec); }},
    {"absolute_path",
     [](auto& fs, auto& ec) { return fs.absolute_path(kPath, ec) == path(); }},
    {"mkdir", [](auto& fs, auto& ec) { return !fs.mkdir(kPath, ec); }},
    {"make_private_folder",
     [](auto& fs, auto& ec) { return !fs.make_private_folder(kPath, ec); }},
    {"rmdir", [](auto& fs, auto& ec) { return !fs.rmdir(kPath, ec); }},
    {"rename",
     [](auto& fs, auto& ec) { return !fs.rename(kPath, kPath, ec); }},
    {"symlink",
     [](auto& fs, auto& ec) { return !fs.symlink(kPath, kPath, ec); }},
    {"set_executable",
     [](auto& fs, auto& ec) { return !fs.set_executable(kPath, true, ec); }},
    {"last_write_time",
     [](auto& fs, auto& ec) {
       return fs.last_write_time(kPath, ec) == file_time();
     }},
    {"open_file",
     [](auto& fs, auto& ec) {
       // A failed open is recognised by the null stream in the returned handle.
       return fs.open_file(kPath, "rb", ec).stream == nullptr;
     }},
    {"file_size(handle)",
     [](auto& fs, auto& ec) {
       // A handle that was not opened is enough, as the default has to refuse without using the
       // stream.
       file_handle h;
       return fs.file_size(h, ec) == -1;
     }},
    {"close_file",
     [](auto& fs, auto& ec) {
       file_handle h;
       return !fs.close_file(h, ec);
     }},
    {"read_file",
     [](auto& fs, auto& ec) {
       file_handle h;
       std::string out;
       return !fs.read_file(h, out, 4, ec);
     }},
    {"write_file",
     [](auto& fs, auto& ec) {
       file_handle h;
       return !fs.write_file(h, "abcd", 4, ec);
     }},
    {"set_file_pointer",
     [](auto& fs, auto& ec) {
       file_handle h;
       return !fs.set_file_pointer(h, 1, ec);
     }},
    {"remove_impl",
     [](auto& fs, auto& ec) { return !fs.remove_impl(kPath, ec); }},
};

TEST(BaseFilesystemTest, EveryOperationLeftOutIsNotSupported) {
  const bare_filesystem fs;
  for (const unsupported_case& c : kUnsupportedCases) {
    // A new code for each row, so that not_supported left by one operation cannot satisfy the
    // check of the next.
    std::error_code ec;
    EXPECT_TRUE(c.failed(fs, ec)) << c.operation;
    // Comparing with std::errc tests for the portable condition, so a matching code of another
    // category would pass too.
    EXPECT_EQ(ec, std::errc::not_supported) << c.operation;
  }
}

// A file system that keeps nothing in memory has nothing to flush, so a
// caller that syncs works on every file system.
TEST(BaseFilesystemTest, SyncsSucceedDoingNothing) {
  const bare_filesystem fs;
  std::error_code ec = std::make_error_code(std::errc::interrupted);
  EXPECT_TRUE(fs.sync_folder(kPath, ec));
  EXPECT_FALSE(ec);
  ec = std::make_error_code(std::errc::interrupted);
  EXPECT_TRUE(fs.sync_filesystem(kPath, ec));
  EXPECT_FALSE(ec);
  ec = std::make_error_code(std::errc::interrupted);
  file_handle h;
  EXPECT_TRUE(fs.sync_file(h, ec));
  EXPECT_EQ(ec, std::errc::interrupted);  // a handle operation leaves it alone
}

TEST(BaseFilesystemTest, CopyFileFailsAtOpeningTheSource) {
  const bare_filesystem fs;
  std::error_code ec;
  EXPECT_FALSE(fs.copy_file(kPath, kPath / "copy", false, ec));
  EXPECT_EQ(ec, std::errc::not_supported);
}

}  // namespace
