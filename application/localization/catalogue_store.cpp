/*
 * Finds a compiled-in catalogue by binary search and lists the names by walking the same table,
 * whose order both results depend on.
 */
#include "localization/catalogue_store.h"

#include <algorithm>
#include <cstddef>

#include "localization/compiled_catalogues.h"

std::optional<std::string_view> findCompiledCatalogue(const std::string& fileName) {
  const CompiledCatalogue* begin = COMPILED_CATALOGUES;
  const CompiledCatalogue* end = begin + COMPILED_CATALOGUE_COUNT;
  const CompiledCatalogue* found = std::lower_bound(
      begin, end, fileName,
      [](const CompiledCatalogue& entry, const std::string& name) { return name.compare(entry.fileName) > 0; });
  // The search yields the first name not below the wanted one, which may be a later name or the
  // end, so the end is ruled out before the entry is read.
  if (found == end || fileName != found->fileName) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(found->bytes), found->size);
}

std::vector<std::string> compiledCatalogueFileNames() {
  std::vector<std::string> names;
  names.reserve(COMPILED_CATALOGUE_COUNT);
  for (std::size_t i = 0; i < COMPILED_CATALOGUE_COUNT; ++i) {
    names.emplace_back(COMPILED_CATALOGUES[i].fileName);
  }
  return names;
}
