// The file-level model of one release of a component folder: its
// directories, files and links under paths relative to the folder, and the
// downloads that deliver each file content.
//
// A release built from a release manifest describes the wanted version. The
// factories never throw for bad input: they return a model whose `valid`
// flag tells whether it may be used, and write their diagnostics to
// standard error, one flushed line per problem.

#ifndef BRENIK_FERROW_RELEASEMODEL_H_
#define BRENIK_FERROW_RELEASEMODEL_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <system_error>

#include "ferrow/Manifests.h"
#include "filesystem/base_filesystem.h"
#include "filesystem/path.h"
#include "filesystem/path_orderings.h"
#include "reflection/ReflectedEnum.h"

namespace ferrow {

// How a download is stored. Parsed from a download's name without regard to
// ASCII case (reflection::fromString); a name that is none of these counts
// as Unknown.
REFLECTION_ENUM(CompressionType, std::int32_t, Raw, Lzma, Unknown)

using source_kind = std::int32_t;

// The only kind of source a release holds: a download from a URL.
inline constexpr source_kind SOURCE_KIND_DOWNLOAD = 2;

// One place from which a file content can be fetched.
struct source_entry {
  source_kind kind = SOURCE_KIND_DOWNLOAD;
  CompressionType compression = CompressionType::Unknown;
  // SHA-1 of the bytes as fetched (for Lzma, of the compressed stream).
  std::string sha1;
  // Never empty in a built release.
  std::string url;
  // Byte size of the fetched form.
  std::uint64_t size = 0;
};

// Smaller size first, then smaller kind. Nothing else is compared, so a set
// keeps the first of two sources of equal size and kind.
struct source_entry_sorting {
  bool operator()(const source_entry& a, const source_entry& b) const noexcept;
};

using source_set = std::set<source_entry, source_entry_sorting>;

struct file_entry {
  // SHA-1 of the content as 40 lower-case hexadecimal digits.
  std::string sha1;
  bool executable = false;
  std::uint64_t size = 0;
};

struct release {
  // Content SHA-1 to the downloads that deliver that content.
  std::map<std::string, source_set> sources;
  // True until a builder meets an error; an invalid release must not be
  // used, whatever it holds.
  bool valid = true;
  // Every directory, the folder itself (the empty path) included.
  std::set<brenik::filesystem::path, brenik::filesystem::fast_path_compare> directories;
  std::map<brenik::filesystem::path, file_entry, brenik::filesystem::fast_path_compare> files;
  // Link path to the link's text, relative and not resolved.
  std::map<brenik::filesystem::path, brenik::filesystem::path,
           brenik::filesystem::fast_path_compare>
      links;

  // The wanted release described by `manifest`, read from a text of
  // `textSize` bytes. Every entry is visited and every problem reported; a
  // refused entry is left out and makes the release invalid, the other
  // entries stay. Refused: a key longer than 4096 bytes; a path with a
  // root, a ".." component, a NUL byte or more than 256 components; a path
  // given twice (keys such as a//b and a/b name one path; the later key in
  // byte order is refused); a File or Link for the folder itself; a Link
  // whose target is empty, absolute, holds a NUL byte or leaves the folder
  // once resolved against the link's own folder or through the release's
  // other links (firstLinkLeavingTheFolder); a File without a download
  // named exactly "raw", without any download that has a URL, or with a
  // SHA-1 (of the raw download or of a download used) that is not 40
  // lower-case hexadecimal digits; an unknown type. The ancestors stored
  // for the keys may take, counted as their component bytes and a string
  // object per component, 16 bytes per byte of the text and the ancestors
  // of one key of the greatest size; the entry that would pass that limit,
  // and every later one that needs a new ancestor, is refused. The empty
  // path joins `directories` only when nothing was refused.
  static release fromFerrowManifest(const ReleaseManifest& manifest, std::size_t textSize);

  // readReleaseManifest, then fromFerrowManifest; an empty, invalid release
  // when the text is refused.
  static release fromFerrowManifestContents(const std::string& text);

  // The whole content of `file`, then fromFerrowManifestContents. An empty,
  // invalid release when `file` is not a regular file (`ec` clear) or
  // cannot be read (`ec` holds the error); `ec` is cleared once it was read.
  // Not called by either program, which fetch the manifest; kept for
  // manifests kept on disk.
  static release fromFerrowManifestFile(const brenik::filesystem::base_filesystem& fs,
                                        const brenik::filesystem::path& file,
                                        std::error_code& ec);

  static release invalid();

  // The installed release in `folder` (FolderInspection.cpp): every
  // directory (the folder itself as the empty path), every symbolic link
  // with its text as stored, parsed as a Unix path and not followed, and
  // every regular file with its SHA-1, its size and whether its owner may
  // execute it; `sources` stays empty. When `folder` is itself a link, it
  // is recorded as the link of the empty path and the walk goes on below
  // it. Files are hashed on a pool of 8 threads while the walk goes on,
  // the smallest first, and a file that cannot be read hashes as empty
  // input without making the release invalid.
  //
  // Any other problem (a status, size, link or folder read that fails, an
  // entry that is neither a directory, a regular file nor a link) ends the
  // walk and makes the release invalid, after a line on standard error;
  // the hashes of files met before it are still collected. On return `ec`
  // is clear or holds the file-system error that ended the walk. An
  // exception thrown while a file is hashed leaves this call once every
  // hash has finished.
  static release fromInspectedFolder(brenik::filesystem::base_filesystem& fs,
                                     const brenik::filesystem::path& folder,
                                     std::error_code& ec);

  // fromInspectedFolder with the hashes kept in `cacheFile` between runs:
  // a file whose modification time is unchanged is not read again. The
  // cache file is loaded first and written back once the inspection has
  // ended, also when it ends by an exception.
  // Not called by either program; kept for an inspection that keeps its
  // digests across runs.
  static release fromInspectedFolderWithPersistentCache(
      brenik::filesystem::base_filesystem& fs, const brenik::filesystem::path& folder,
      const brenik::filesystem::path& cacheFile, std::error_code& ec);
};

}  // namespace ferrow

#endif  // BRENIK_FERROW_RELEASEMODEL_H_
