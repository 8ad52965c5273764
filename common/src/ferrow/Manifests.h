// The records of the two manifests the distribution backend publishes, and
// their readers.
//
// The product manifest maps each component name to the releases that exist
// of it, in document order. A release manifest lists every path of one
// release of a component folder: files with the ways their content can be
// downloaded, directories and links.
//
// Both are read only by the generic JSON reader, under its rules: member
// names match field names without regard to ASCII case, map keys are taken
// byte for byte, every field is optional, an unknown member refuses the
// document, and one field given under two spellings refuses it too.

#ifndef BRENIK_FERROW_MANIFESTS_H_
#define BRENIK_FERROW_MANIFESTS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "reflection/ReflectedEnum.h"
#include "reflection/StructField.h"

namespace ferrow {

// One downloadable blob.
struct Downloadable : reflection::ReflectedStruct {
  // SHA-1 of the blob, expected as 40 lower-case hexadecimal digits.
  REFLECTION_FIELD(Downloadable, sha1, "sha1", std::string);
  REFLECTION_FIELD(Downloadable, size, "size", std::uint64_t) = 0;
  REFLECTION_FIELD(Downloadable, url, "url", std::string);
};

REFLECTION_ENUM(SourceType, int, File, Directory, Link)

// One path of a release. Only the fields of its `type` mean anything.
struct SourceEntry : reflection::ReflectedStruct {
  // For a file: its downloads keyed by encoding ("raw", "lzma", ...).
  REFLECTION_FIELD(SourceEntry, downloads, "downloads", std::map<std::string, Downloadable>);
  // For a link: the text it points to. JSON null leaves it absent.
  REFLECTION_FIELD(SourceEntry, target, "target", std::optional<std::string>);
  REFLECTION_FIELD(SourceEntry, executable, "executable", bool) = false;
  REFLECTION_FIELD(SourceEntry, type, "type", SourceType) = SourceType::File;
};

struct ReleaseManifest : reflection::ReflectedStruct {
  // Path relative to the component folder, "/"-separated, to its entry.
  REFLECTION_FIELD(ReleaseManifest, files, "files", std::map<std::string, SourceEntry>);
};

// Rollout data of a release, used by release selection.
struct Availability : reflection::ReflectedStruct {
  REFLECTION_FIELD(Availability, group, "group", std::uint32_t) = 0;
  // Percent rolled out; above 99 is complete, 0 not started. Not limited to
  // 0..100 when read.
  REFLECTION_FIELD(Availability, progress, "progress", std::int32_t) = 0;
};

struct ReleaseVersion : reflection::ReflectedStruct {
  REFLECTION_FIELD(ReleaseVersion, name, "name", std::string);
  REFLECTION_FIELD(ReleaseVersion, released, "released", std::string);
};

// One release of a component in the product manifest.
struct Release : reflection::ReflectedStruct {
  REFLECTION_FIELD(Release, availability, "availability", Availability);
  // The release manifest of this release.
  REFLECTION_FIELD(Release, manifest, "manifest", Downloadable);
  REFLECTION_FIELD(Release, version, "version", ReleaseVersion);
};

// The product manifest: component name (byte for byte) to its releases.
using ProductManifest = std::map<std::string, std::vector<Release>>;

// The root location of every error of either document.
inline constexpr char MANIFEST_ROOT_LOCATION[] = "ProductManifest.json";

// Registers every manifest type with the reflection registry. Must run
// before the first product manifest is read; safe to call again and from
// any thread.
void init();

// Reads `text` as one JSON document into a T (ProductManifest or
// ReleaseManifest). Any error refuses the whole document: each distinct
// (location, message) pair is then logged at Error and reported as an error
// event, "Error parsing manifest: " location ": " message, in ascending
// order of location, then message, and the result is empty. Registers
// nothing itself, so init() must have run. Never throws for bad input.
template <typename T>
std::optional<T> readManifest(const std::string& text);

std::optional<ProductManifest> readProductManifest(const std::string& text);
std::optional<ReleaseManifest> readReleaseManifest(const std::string& text);

}  // namespace ferrow

#endif  // BRENIK_FERROW_MANIFESTS_H_
