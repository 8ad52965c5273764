// The table behind the compiled-in catalogue store. Its definition is a
// source generated at build time from the files in catalogues/.

#ifndef BRENIK_LOCALIZATION_COMPILED_CATALOGUES_H_
#define BRENIK_LOCALIZATION_COMPILED_CATALOGUES_H_

#include <cstddef>

struct CompiledCatalogue {
  const char* fileName;        // NUL-terminated, such as "en-US.json"
  const unsigned char* bytes;  // the file's content, not NUL-terminated
  std::size_t size;
};

// Sorted by ascending byte order of fileName.
extern const CompiledCatalogue COMPILED_CATALOGUES[];
extern const std::size_t COMPILED_CATALOGUE_COUNT;

#endif  // BRENIK_LOCALIZATION_COMPILED_CATALOGUES_H_
