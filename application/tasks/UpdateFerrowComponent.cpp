#include "tasks/UpdateFerrowComponent.h"

#include <system_error>

#include "logging/Internal.h"
#include "tasks/FerrowUpdate.h"
#include "tasks/WindowReport.h"
#include "utils/SentryLogger.h"
#include "utils/VersionFile.h"

using brenik::filesystem::path;

#define UPDATE_STATEMENT(SEVERITY)                                                   \
  sentry::logBreadCrumb(sentry::details::Severity::SEVERITY, __FILE__, __LINE__,     \
                        sentry::details::Category::Update, "default")                \
      << logging::log(logging::Severity::SEVERITY, __FILE__, __LINE__)

namespace {

bool writeVersionFile(const path& file, const std::string& version) {
  const VersionFileOutcome outcome = replaceVersionFile(file, version);
  const std::error_code& ec = outcome.error;
  if (outcome.ok()) return true;
  if (outcome.failed == VersionFileStep::Write) {
    UPDATE_STATEMENT(Error) << "Error writing component version to: " << file
                            << ", Error message: " << ec.message();
  } else if (outcome.failed == VersionFileStep::Close) {
    UPDATE_STATEMENT(Error) << "Error closing: " << file << ", Error message: " << ec.message();
  } else {
    // The file is written by replacing it: a place it cannot be replaced in
    // is one it cannot be opened in.
    UPDATE_STATEMENT(Error) << "Error opening: " << file << ", Error message: " << ec.message();
  }
  return false;
}

}  // namespace

bool UpdateFerrowComponent(brenik::net::NetQueue& queue, const UpdateEntry& entry,
                           const std::string& name, const path& target, const path& staging,
                           Window& window) {
  openUpdateWindow(window, "Updating " + name + "...");
  UPDATE_STATEMENT(Info) << "Ferrow update in folder " << target << " from source " << entry.url
                         << " to version " << entry.version << " will run now.";
  if (!ferrowUpdate(queue, entry, target, staging, progressTo(window), statusTo(window))) {
    return false;
  }
  const path versionFile = versionFileIn(target);
  UPDATE_STATEMENT(Info) << "Ferrow update succeeded, writing version file to: " << versionFile
                         << " !";
  return writeVersionFile(versionFile, entry.version);
}
