#include "tasks/UpdateApplier.h"

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include "ferrow/LZMADecoder.h"
#include "filesystem/file_handle.h"
#include "logging/Internal.h"
#include "utils/SentryLogger.h"

namespace ferrow_update {

using brenik::filesystem::base_filesystem;
using brenik::filesystem::file_handle;
using brenik::filesystem::path;
using ferrow::update_operation;
using ferrow::update_operation_type;

namespace {

constexpr std::size_t kReadChunk = 4096;

std::error_code no_data() { return std::error_code(ENODATA, std::generic_category()); }

// Logs the operation's line and carries it out; the outcome is in `ec`.
void applyOne(const base_filesystem& fs, const path& folder,
              const update_operation& op, std::error_code& ec) {
  const path target = folder / op.target;
  auto info = [] { return logging::log(logging::Severity::Info, __FILE__, __LINE__); };
  const char* executable = op.executable ? ", executable" : "";
  switch (op.kind) {
    case update_operation_type::CopyFile:
      info() << "CopyFile(" << op.source << ", " << target << executable << ")";
      fs.copy_file(op.source, target, op.executable, ec);
      break;
    case update_operation_type::DeleteFile:
      info() << "DeleteFile(" << target << ")";
      fs.remove(target, ec);
      break;
    case update_operation_type::Mklink: {
      const path link = folder / op.source;
      info() << "Mklink(" << link << ", " << op.target << ")";
      fs.symlink(link, op.target, ec);
      break;
    }
    case update_operation_type::Mkdir:
      info() << "Mkdir(" << target << ")";
      fs.mkdir(target, ec);
      break;
    case update_operation_type::Rmdir:
      info() << "Rmdir(" << target << ")";
      fs.rmdir(target, ec);
      break;
    case update_operation_type::SetPermissions:
      info() << "SetPermissions(" << target << ", "
             << (op.executable ? "executable" : "not executable") << ")";
      fs.set_executable(target, op.executable, ec);
      break;
    case update_operation_type::Decompress:
      info() << "Decompress(" << op.source << ", " << target << executable << ")";
      ec = decompressFile(fs, op.source, target);
      if (!ec) fs.set_executable(target, op.executable, ec);
      break;
  }
}

}  // namespace

bool applyUpdateOperations(const base_filesystem& fs, const path& target,
                           const std::vector<update_operation>& operations,
                           const std::function<void(double)>& progress) {
  const double count = static_cast<double>(operations.size());
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const update_operation& op = operations[i];
    const auto kind = static_cast<std::int32_t>(op.kind);
    if (kind < 0 || kind > static_cast<std::int32_t>(update_operation_type::Decompress)) {
      sentry::logBreadCrumb(sentry::details::Severity::Error, __FILE__, __LINE__,
                            sentry::details::Category::Update, "default")
          << logging::log(logging::Severity::Error, __FILE__, __LINE__)
          << "Unhandled update operation: " << kind << ". This is a bug!";
      return false;
    }
    std::error_code ec(0, std::system_category());
    applyOne(fs, target, op, ec);
    if (ec) {
      sentry::logBreadCrumb(sentry::details::Severity::Error, __FILE__, __LINE__,
                            sentry::details::Category::Update, "default")
          << logging::log(logging::Severity::Error, __FILE__, __LINE__)
          << "Update failed for: " << op.target << ", Error: " << ec.message();
      return false;
    }
    progress(85.0 + 15.0 * static_cast<double>(i) / count);
  }
  return true;
}

std::error_code decompressFile(const base_filesystem& fs, const path& source,
                               const path& destination) {
  std::error_code result(0, std::system_category());
  file_handle output = fs.open_file(destination, "wb", result);
  if (result) return result;

  ferrow::LZMADecoder decoder([&](std::string_view chunk) {
    if (!chunk.empty()) fs.write_file(output, chunk.data(), chunk.size(), result);
    return !result;
  });

  file_handle input = fs.open_file(source, "rb", result);
  if (result) {
    std::error_code ignored;
    fs.close_file(output, ignored);
    return result;
  }

  std::string buffer;
  buffer.reserve(kReadChunk);
  for (;;) {
    if (!fs.read_file(input, buffer, kReadChunk, result)) break;
    if (buffer.empty()) break;
    if (!decoder.write(buffer.data(), buffer.size())) {
      if (!result) result = no_data();
      break;
    }
  }
  if (!result && !decoder.finish()) result = no_data();

  std::error_code closing;
  fs.close_file(input, closing);
  fs.close_file(output, closing);
  if (!result) result = closing;
  return result;
}

}  // namespace ferrow_update
