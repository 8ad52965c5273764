// The folders of the process on Linux. The per-user application-data folder
// is the XDG data home; the executable is the target of /proc/self/exe.

#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/bundle_path.h"
#include "platform/platform.h"
#include "platform/system_log.h"

namespace brenik {
namespace platform {
namespace {

using filesystem::path;

constexpr std::size_t kPathBufferSize = 4096;

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// $XDG_DATA_HOME, else $HOME/.local/share. The XDG rules ignore a relative
// XDG_DATA_HOME.
std::optional<path> applicationDataFolder() {
  const std::string dataHome = variable("XDG_DATA_HOME");
  if (!dataHome.empty() && dataHome.front() == '/') return path::fromUnixyPath(dataHome);
  const std::string home = variable("HOME");
  if (!home.empty()) return path::fromUnixyPath(home) / std::string(".local/share");
  return std::nullopt;
}

// The argument after the first one equal to `option`, when there is one.
std::optional<std::string> optionValue(const std::vector<std::string>& args,
                                       const std::string& option) {
  const auto found = std::find(args.begin(), args.end(), option);
  if (found == args.end() || found + 1 == args.end()) return std::nullopt;
  return *(found + 1);
}

// The system marks the path of an executable whose file was removed or
// replaced since it started (a self-update replaces the whole bundle) with
// this suffix. The path without it is where the executable lay, and where its
// replacement lies now: the bundle and the program a relaunch starts.
std::string withoutDeletedMark(const std::string& raw) {
  static const std::string kDeletedMark = " (deleted)";
  struct stat info;
  if (raw.size() <= kDeletedMark.size() ||
      raw.compare(raw.size() - kDeletedMark.size(), kDeletedMark.size(), kDeletedMark) != 0 ||
      ::lstat(raw.c_str(), &info) == 0) {
    return raw;
  }
  return raw.substr(0, raw.size() - kDeletedMark.size());
}

// The executable's path as the system states it, or nothing when it does not
// fit the buffer.
std::optional<std::string> rawExecutablePath() {
  char buffer[kPathBufferSize];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof buffer) return std::nullopt;
  return withoutDeletedMark(std::string(buffer, static_cast<std::size_t>(length)));
}

// `raw` with every link resolved; `raw` itself when it cannot be resolved
// (for example, the executable was deleted since it started).
std::string resolvedPath(const std::string& raw) {
  char buffer[PATH_MAX > kPathBufferSize ? PATH_MAX : kPathBufferSize];
  if (::realpath(raw.c_str(), buffer) == nullptr) return raw;
  return std::string(buffer);
}

}  // namespace

path getAppDataRootPath() {
  return applicationDataFolder().value_or(path::fromUnixyPath("."));
}

path getAppDataFolder(const std::string& name) {
  const std::optional<path> folder = applicationDataFolder();
  if (!folder) return path::fromUnixyPath(".");
  return *folder / name;
}

path getHomeFolder() {
  const std::string home = variable("HOME");
  if (!home.empty() && home.front() == '/') return path::fromUnixyPath(home);
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return path();
  }
  return path::fromUnixyPath(found->pw_dir);
}

path getApplicationExecutableName(const std::vector<std::string>& args) {
  if (const auto given = optionValue(args, "--nativeExecutable")) {
    systemLog("Found executable path: %s", given->c_str());
    return path::fromUnixyPath(*given);
  }
  const std::optional<std::string> raw = rawExecutablePath();
  if (!raw) return path();
  const std::string resolved = resolvedPath(*raw);
  const uint32_t size = kPathBufferSize;
  systemLog("Claimed it found a path: %s (%s) %u", raw->c_str(), resolved.c_str(), size);
  return path::fromUnixyPath(resolved);
}

path getApplicationDir(const std::vector<std::string>& args) {
  if (const auto given = optionValue(args, "--nativeStartupPath")) {
    return path::fromUnixyPath(*given);
  }
  return getMainBundlePath() / std::string("Contents");
}

bool argumentsNameTheApplication(const std::vector<std::string>& args) {
  return optionValue(args, "--nativeExecutable") && optionValue(args, "--nativeStartupPath");
}

path getRunningExecutablePath() {
  const std::optional<std::string> raw = rawExecutablePath();
  return raw ? path::fromUnixyPath(resolvedPath(*raw)) : path();
}

path getMainBundlePath() {
  // Learnt once: an update may exchange the bundle while this program runs,
  // which moves the program's file aside but leaves the bundle's path where
  // the user started it.
  static const path bundle = bundlePathForExecutable(getRunningExecutablePath());
  return bundle;
}

}  // namespace platform
}  // namespace brenik
