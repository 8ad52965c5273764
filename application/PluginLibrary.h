// A handle on one opened plug-in bundle.

#ifndef BRENIK_APPLICATION_PLUGINLIBRARY_H_
#define BRENIK_APPLICATION_PLUGINLIBRARY_H_

#include <memory>

#include "filesystem/path.h"

// Move-only. The handle is loaded exactly when it holds an opened bundle,
// and it owns that bundle: destroying or overwriting the handle releases
// it, after which no pointer obtained from it may be used.
class PluginLibrary {
 public:
  // Opens the bundle folder at `bundlePath` (platform/loadable_bundle.h).
  // Never throws for a bad path: a path that is not a bundle leaves the
  // handle not loaded.
  explicit PluginLibrary(const brenik::filesystem::path& bundlePath);
  ~PluginLibrary();

  // Take over `other`'s bundle; `other` is left not loaded. Assignment
  // releases the bundle this handle held first.
  PluginLibrary(PluginLibrary&& other) noexcept;
  PluginLibrary& operator=(PluginLibrary&& other) noexcept;

  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  bool loaded() const;

  // The address the bundle exports under `name`; null when it exports no
  // such name or the handle is not loaded.
  void* getSymbol(const char* name);

 private:
  struct Data;
  std::unique_ptr<Data> data;
};

#endif  // BRENIK_APPLICATION_PLUGINLIBRARY_H_
