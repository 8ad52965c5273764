// Read-only stores of message catalogues, keyed by file name.

#ifndef BRENIK_LOCALIZATION_CATALOGUE_STORE_H_
#define BRENIK_LOCALIZATION_CATALOGUE_STORE_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The bytes of the catalogue file named `fileName` (such as "en-US.json"),
// or nothing when the store holds no file of exactly that name.
using CatalogueStore =
    std::function<std::optional<std::string_view>(const std::string& fileName)>;

// The store of catalogues compiled into the executable. The bytes live as
// long as the process.
std::optional<std::string_view> findCompiledCatalogue(const std::string& fileName);

// The file names of every compiled-in catalogue, in ascending byte order.
// Not called by either program; kept to list what the build carries.
std::vector<std::string> compiledCatalogueFileNames();

#endif  // BRENIK_LOCALIZATION_CATALOGUE_STORE_H_
