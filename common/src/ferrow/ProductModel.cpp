/*
 * The file factory feeds the text factory, and a refusal in either gives a default product, whose
 * absent `components` makes it invalid.
 */
#include "ferrow/ProductModel.h"

#include <utility>

#include "ferrow/ManifestFile.h"

namespace ferrow {

product product::fromFerrowManifest(const ProductManifest& manifest) {
  product p;
  p.components = manifest;
  return p;
}

product product::fromFerrowManifestContents(const std::string& text) {
  if (text.empty()) return product();
  std::optional<ProductManifest> manifest = readProductManifest(text);
  if (!manifest) return product();
  product p;
  // The optional is engaged here, so even an empty map makes a valid product.
  p.components = std::move(manifest);
  return p;
}

product product::fromFerrowManifestFile(const brenik::filesystem::base_filesystem& fs,
                                        const brenik::filesystem::path& file,
                                        std::error_code& ec) {
  std::string content;
  if (!readManifestFile(fs, file, content, ec)) return product();
  // `ec` is clear by now, so a refused text shows only in valid().
  return fromFerrowManifestContents(content);
}

}  // namespace ferrow
