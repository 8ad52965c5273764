// The model of a product manifest: the releases of each component.

#ifndef BRENIK_FERROW_PRODUCTMODEL_H_
#define BRENIK_FERROW_PRODUCTMODEL_H_

#include <optional>
#include <string>
#include <system_error>

#include "ferrow/Manifests.h"
#include "filesystem/base_filesystem.h"
#include "filesystem/path.h"

namespace ferrow {

// Valid exactly when it holds a component map; an invalid product holds
// none. The factories never throw for bad input.
struct product {
  // Component name (byte order) to its releases in manifest order.
  std::optional<ProductManifest> components;

  bool valid() const { return components.has_value(); }

  // A valid product holding a copy of `manifest`, also when it is empty.
  static product fromFerrowManifest(const ProductManifest& manifest);

  // Invalid for an empty text, without parsing it; otherwise
  // readProductManifest, and invalid when that refuses the text.
  static product fromFerrowManifestContents(const std::string& text);

  // The whole content of `file`, then as fromFerrowManifestContents.
  // Invalid when `file` is not a regular file (`ec` clear) or cannot be
  // read (`ec` holds the error); `ec` is cleared once it was read.
  // Not called by either program, which fetch the manifest; kept for
  // manifests kept on disk.
  static product fromFerrowManifestFile(const brenik::filesystem::base_filesystem& fs,
                                        const brenik::filesystem::path& file,
                                        std::error_code& ec);
};

}  // namespace ferrow

#endif  // BRENIK_FERROW_PRODUCTMODEL_H_
