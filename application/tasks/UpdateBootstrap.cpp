#include "tasks/UpdateBootstrap.h"

#include <optional>
#include <system_error>

#include "filesystem/path.h"
#include "filesystem/posix_filesystem.h"
#include "logging/Internal.h"
#include "tasks/FerrowUpdate.h"
#include "tasks/WindowReport.h"

using brenik::filesystem::path;

namespace {

constexpr const char* kStagingFolderName = "FerrowStaging";

// The bundle folder of an executable at <bundle>/Contents/MacOS/<name>,
// with every link resolved; nothing when the executable cannot be resolved
// or lies elsewhere.
std::optional<path> bundleOfExecutable(const brenik::filesystem::posix_filesystem& fs,
                                       const path& executable) {
  std::error_code ec;
  const path resolved = fs.canonical(executable, ec);
  if (ec) return std::nullopt;
  const std::vector<std::string>& parts = resolved.components;
  if (parts.size() < 4 || parts[parts.size() - 2] != "MacOS" ||
      parts[parts.size() - 3] != "Contents") {
    return std::nullopt;
  }
  return path(parts.begin(), parts.end() - 3, resolved.root);
}

// `target` with its links resolved when it is the bundle folder of
// `executable`; nothing otherwise.
std::optional<path> checkedBundleFolder(const path& target, const path& executable) {
  if (target.components.empty()) return std::nullopt;  // the empty path or a root
  const brenik::filesystem::posix_filesystem fs;
  const std::optional<path> bundle = bundleOfExecutable(fs, executable);
  if (!bundle) return std::nullopt;
  std::error_code ec;
  const path resolved = fs.canonical(target, ec);
  if (ec || resolved != *bundle) return std::nullopt;
  return resolved;
}

}  // namespace

bool UpdateBootstrap(brenik::net::NetQueue& queue, const UpdateEntry& entry, Window& window,
                     Settings& settings) {
  openUpdateWindow(window, "Updating launcher bootstrap...");
  const path target = settings.appDir.parent_path();
  const std::optional<path> bundle = checkedBundleFolder(target, settings.executablePath);
  if (!bundle) {
    logging::log(logging::Severity::Error, __FILE__, __LINE__)
        << "Refusing to update the bootstrap in " << target
        << ": it is not the bundle folder of the executable " << settings.executablePath;
    return false;
  }
  return ferrowUpdate(queue, entry, *bundle, settings.tmpDir / kStagingFolderName,
                      progressTo(window), statusTo(window));
}
