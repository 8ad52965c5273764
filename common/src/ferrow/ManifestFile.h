// Reading a manifest kept in a file, for the manifest-file factories.

#ifndef BRENIK_FERROW_MANIFESTFILE_H_
#define BRENIK_FERROW_MANIFESTFILE_H_

#include <string>
#include <system_error>

#include "filesystem/base_filesystem.h"
#include "filesystem/path.h"

namespace ferrow {

// Reads the whole regular file `file` into `content`. False
// when `file` is not a regular file or cannot be sized (`ec` as the size
// query left it), or when opening or reading fails (`ec` holds the error).
// On success `ec` is cleared; the outcome of closing the file is ignored.
// Not called by either program, which fetch manifests; reached only through
// the fromFerrowManifestFile readers.
bool readManifestFile(const brenik::filesystem::base_filesystem& fs,
                      const brenik::filesystem::path& file, std::string& content,
                      std::error_code& ec);

}  // namespace ferrow

#endif  // BRENIK_FERROW_MANIFESTFILE_H_
