// The release manifest of realistic shape that the benchmarks read, written
// by the tests' generator tests/support/ferrow/make_manifests.py.

#ifndef BRENIK_BENCHMARKS_FERROW_REALISTIC_MANIFEST_H_
#define BRENIK_BENCHMARKS_FERROW_REALISTIC_MANIFEST_H_

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "support/filesystem/temp_dir.h"

namespace ferrow {
namespace benchmarks {

// The text of a generated release manifest of at least `minBytes` bytes.
inline std::string realisticReleaseManifest(int minBytes) {
  const brenik::test::temp_dir folder;
  const std::string command = std::string("python3 '") + BRENIK_SOURCE_DIR +
                              "/tests/support/ferrow/make_manifests.py' --files 1000 --min-bytes " +
                              std::to_string(minBytes) + " --out '" +
                              folder.root().toUnixyPath() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot run " + command);
  return folder.read("release.json");
}

}  // namespace benchmarks
}  // namespace ferrow

#endif  // BRENIK_BENCHMARKS_FERROW_REALISTIC_MANIFEST_H_
