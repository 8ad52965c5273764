/*
 * Ties an opened bundle to a heap-held Data whose destructor releases it, so ownership moves with
 * the unique_ptr and a null pointer means not loaded.
 */
#include "PluginLibrary.h"

#include <utility>

#include "platform/loadable_bundle.h"

// Present only for an opened bundle, so `bundle` is never null.
struct PluginLibrary::Data {
  explicit Data(brenik::platform::BundleRef opened) : bundle(opened) {}
  ~Data() { brenik::platform::releaseBundle(bundle); }
  Data(const Data&) = delete;
  Data& operator=(const Data&) = delete;

  brenik::platform::BundleRef bundle;
};

PluginLibrary::PluginLibrary(const brenik::filesystem::path& bundlePath) {
  brenik::platform::BundleRef bundle = brenik::platform::createBundle(bundlePath);
  if (bundle != nullptr) data = std::make_unique<Data>(bundle);
}

// Defined here, where Data is complete, because unique_ptr needs the full type to delete it.
PluginLibrary::~PluginLibrary() = default;

PluginLibrary::PluginLibrary(PluginLibrary&& other) noexcept : data(std::move(other.data)) {}

PluginLibrary& PluginLibrary::operator=(PluginLibrary&& other) noexcept {
  // Without this test, moving a handle onto itself would release the bundle it is meant to keep.
  if (this != &other) {
    data.reset();  // releases the old bundle before the new one arrives
    data = std::move(other.data);
  }
  return *this;
}

bool PluginLibrary::loaded() const { return data != nullptr; }

void* PluginLibrary::getSymbol(const char* name) {
  if (!loaded()) return nullptr;
  return brenik::platform::bundleFunctionPointer(data->bundle, name);
}
