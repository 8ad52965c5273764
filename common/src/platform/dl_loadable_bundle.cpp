// Loadable bundles through the dynamic loader, for systems without a
// bundle API of their own.

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <string>

#include "platform/loadable_bundle.h"

namespace brenik {
namespace platform {
namespace {

bool hasType(const filesystem::path& entry, mode_t type) {
  struct stat info;
  if (::stat(entry.toUnixyPath().c_str(), &info) != 0) return false;
  return (info.st_mode & S_IFMT) == type;
}

}  // namespace

filesystem::path bundleExecutablePath(const filesystem::path& bundle) {
  if (bundle.components.empty()) return filesystem::path();
  return bundle / "Contents" / "MacOS" / bundle.stem();
}

BundleRef createBundle(const filesystem::path& bundle) {
  if (!hasType(bundle, S_IFDIR)) return nullptr;
  const filesystem::path executable = bundleExecutablePath(bundle);
  if (!hasType(executable, S_IFREG)) return nullptr;
  // The executable path always has several components, so its text holds a
  // "/" and the loader takes it as a file name instead of searching its
  // library folders for it.
  void* handle = ::dlopen(executable.toUnixyPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  return static_cast<BundleRef>(handle);
}

void* bundleFunctionPointer(BundleRef bundle, const char* name) {
  if (bundle == nullptr || name == nullptr) return nullptr;
  void* symbol = ::dlsym(bundle, name);
  if (symbol == nullptr) return nullptr;
  // dlsym also searches the libraries the bundle depends on; a bundle's
  // exports are only what its own executable defines.
  link_map* bundleMap = nullptr;
  link_map* symbolMap = nullptr;
  Dl_info info;
  if (::dlinfo(bundle, RTLD_DI_LINKMAP, &bundleMap) != 0 ||
      ::dladdr1(symbol, &info, reinterpret_cast<void**>(&symbolMap), RTLD_DL_LINKMAP) == 0 ||
      symbolMap != bundleMap) {
    return nullptr;
  }
  return symbol;
}

void releaseBundle(BundleRef bundle) {
  if (bundle != nullptr) ::dlclose(bundle);
}

}  // namespace platform
}  // namespace brenik
