#include "filesystem/base_filesystem.h"

namespace brenik {
namespace filesystem {

namespace {

// The answer of every operation that a file system does not offer.
template <typename T>
T not_supported(std::error_code& ec, T failure_value) {
  // Overwrites whatever `ec` held, so an error left from an earlier call cannot be mistaken for
  // this one.
  ec = std::make_error_code(std::errc::not_supported);
  return failure_value;
}

// Both type and permissions are unknown, so the status does not claim that the path is missing.
const file_status kUnknownStatus{file_type::unknown, perms::unknown};

}  // namespace

bool base_filesystem::exists(const path&, std::error_code& ec) const {
  // False alone would read as "no such file"; only the error in `ec` tells that the question was
  // never answered.
  return not_supported(ec, false);
}

file_status base_filesystem::status(const path&, std::error_code& ec) const {
  return not_supported(ec, kUnknownStatus);
}

file_status base_filesystem::symlink_status(const path&,
                                            std::error_code& ec) const {
  return not_supported(ec, kUnknownStatus);
}

std::int64_t base_filesystem::file_size(const path&,
                                        std::error_code& ec) const {
  // A size of 0 would look like an empty file, so failure is -1. The explicit template argument
  // keeps the helper's type at 64 bits, where the literal alone would make it int.
  return not_supported<std::int64_t>(ec, -1);
}

path base_filesystem::read_symlink(const path&, std::error_code& ec) const {
  return not_supported(ec, path());
}

bool base_filesystem::is_writable(const path&, std::error_code& ec) const {
  return not_supported(ec, false);
}

std::unique_ptr<base_directory> base_filesystem::open_directory(
    const path&, std::error_code& ec) const {
  // The reader is null here, so `ec` or the pointer must be checked before calling advance.
  return not_supported(ec, std::unique_ptr<base_directory>());
}

space_info base_filesystem::space(const path&, std::error_code& ec) const {
  return not_supported(ec, space_info());
}

bool base_filesystem::resize(const path&, std::size_t,
                             std::error_code& ec) const {
  return not_supported(ec, false);
}

path base_filesystem::temp_directory_path(std::error_code& ec) const {
  return not_supported(ec, path());
}

path base_filesystem::getcwd(std::error_code& ec) const {
  return not_supported(ec, path());
}

bool base_filesystem::chdir(const path&, std::error_code& ec) const {
  return not_supported(ec, false);
}

path base_filesystem::absolute_path(const path&, std::error_code& ec) const {
  return not_supported(ec, path());
}

bool base_filesystem::mkdir(const path&, std::error_code& ec) const {
  return not_supported(ec, false);
}

bool base_filesystem::make_private_folder(const path&,
                                          std::error_code& ec) const {
  return not_supported(ec, false);
}

bool base_filesystem::rmdir(const path&, std::error_code& ec) const {
  return not_supported(ec, false);
}

bool base_filesystem::rename(const path&, const path&,
                             std::error_code& ec) const {
  return not_supported(ec, false);
}

bool base_filesystem::symlink(const path&, const path&,
                              std::error_code& ec) const {
  return not_supported(ec, false);
}

bool base_filesystem::set_executable(const path&, bool,
                                     std::error_code& ec) const {
  return not_supported(ec, false);
}

file_time base_filesystem::last_write_time(const path&,
                                           std::error_code& ec) const {
  // The default time is the clock's epoch, a valid value in itself. Sha1Cacher::getHash
  // substitutes the same time on any error, so its comparison still works.
  return not_supported(ec, file_time());
}

file_handle base_filesystem::open_file(const path&, const char*,
                                       std::error_code& ec) const {
  // The handle is only a default-constructed placeholder; replaceFile, for example, returns on
  // `ec` before it writes or closes.
  return not_supported(ec, file_handle());
}

std::int64_t base_filesystem::file_size(file_handle&,
                                        std::error_code& ec) const {
  return not_supported<std::int64_t>(ec, -1);
}

bool base_filesystem::close_file(file_handle&, std::error_code& ec) const {
  return not_supported(ec, false);
}

bool base_filesystem::read_file(file_handle&, std::string&, std::size_t,
                                std::error_code& ec) const {
  // The string is left as it was, so content from an earlier read may still be in it after this
  // failure.
  return not_supported(ec, false);
}

bool base_filesystem::write_file(file_handle&, const char*, std::size_t,
                                 std::error_code& ec) const {
  return not_supported(ec, false);
}

bool base_filesystem::set_file_pointer(file_handle&, std::size_t,
                                       std::error_code& ec) const {
  return not_supported(ec, false);
}

bool base_filesystem::remove_impl(const path&, std::error_code& ec) const {
  return not_supported(ec, false);
}

bool base_filesystem::sync_file(file_handle&, std::error_code&) const { return true; }

bool base_filesystem::sync_folder(const path&, std::error_code& ec) const {
  ec.clear();
  return true;
}

bool base_filesystem::sync_filesystem(const path&, std::error_code& ec) const {
  ec.clear();
  return true;
}

}  // namespace filesystem
}  // namespace brenik
