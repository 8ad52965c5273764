// What it takes to turn one release of a component folder into another: the
// ordered file-system operations and the downloads they read.
//
// The solution is computed from two release models (ReleaseModel.h), the
// folder as inspected and the release as wanted, and applied by the
// download-and-apply step, which fetches every download into the staging
// folder first and then applies the operations in list order; only a file
// or link that a later step writes anew is left past its DeleteFile, for that
// step's rename to replace (tasks/UpdateApplier.h).

#ifndef BRENIK_FERROW_UPDATESOLUTION_H_
#define BRENIK_FERROW_UPDATESOLUTION_H_

#include <cstdint>
#include <string>
#include <vector>

#include "ferrow/ReleaseModel.h"
#include "filesystem/path.h"
#include "reflection/ReflectedEnum.h"

namespace ferrow {

// The SHA-1 text of empty input: what an unreadable file hashes as.
extern const std::string hash_of_empty_string;

// The size carried by every operation that writes no file content.
inline constexpr std::uint64_t NON_FILE_OPERATION_SIZE = 4096;

// The kinds of step; their names are the ones the applier logs.
REFLECTION_ENUM(update_operation_type, std::int32_t, CopyFile, DeleteFile, Mklink,
                Mkdir, Rmdir, SetPermissions, Decompress)

// One step on the component folder F. Every path is relative to F except
// `source` of CopyFile and Decompress, which is the staged file itself.
//
//   kind            source            target               executable
//   CopyFile        staged file       file to write        flag to give
//   Decompress      staged LZMA-alone file to write        flag to give
//   DeleteFile      -                 file or link         -
//   Mklink          link to create    the link's text      -
//   Mkdir           -                 folder (parent exists by then)
//   Rmdir           -                 folder (empty by then)
//   SetPermissions  -                 file                 flag to give
//
// `size` is the new size for CopyFile and Decompress, the old size for
// DeleteFile of a file, and NON_FILE_OPERATION_SIZE for every other step.
// Several CopyFile and Decompress steps may read one staged file, so the
// applier moves a staged file only at the last step that reads it.
struct update_operation {
  update_operation_type kind = update_operation_type::CopyFile;
  brenik::filesystem::path source;
  brenik::filesystem::path target;
  bool executable = false;
  std::uint64_t size = NON_FILE_OPERATION_SIZE;
};

// One content to fetch into the staging folder before any operation runs.
struct download_operation {
  download_operation() = default;
  // Compression, download SHA-1, URL and size from `source`; the content's
  // SHA-1 from `file` (its flag and size are not carried).
  download_operation(const file_entry& file, const source_entry& source,
                     const brenik::filesystem::path& destination);

  // Raw fetches the file itself, Lzma an LZMA-alone stream of it; anything
  // else cannot be fetched.
  CompressionType compression = CompressionType::Unknown;
  // SHA-1 of the final content: what a Raw download is checked against.
  std::string sha1;
  // SHA-1 of the bytes as fetched: what an Lzma download is checked against.
  std::string download_sha1;
  std::string url;
  // Byte count of the fetched form.
  std::uint64_t size = 0;
  // Where the fetched bytes are saved as they are: the staging folder joined
  // with `sha1`.
  brenik::filesystem::path destination;
};

struct update_solution {
  // False only when an input release was invalid; both lists are then empty.
  bool valid = true;
  std::vector<update_operation> operations;
  // One per distinct content to write, in the order its first file is met.
  std::vector<download_operation> downloads;
};

// The steps that turn the folder described by `current` into `wanted`, with
// contents staged under `staging` (one file per content, named by its
// SHA-1). Pure: touches no file and logs nothing. O(n log n) in the number
// of entries.
//
// The operations come in groups, so that every change of an entry's type is
// safe: deletions of files (old size), then of links; Rmdir deepest first;
// Mkdir shallowest first; the added files in path::compare order (CopyFile,
// or Decompress when the content's download is Lzma); Mklink;
// SetPermissions. A file whose SHA-1 changed is deleted and written anew
// (no SetPermissions); one whose flag alone changed gets SetPermissions;
// sizes alone never give a step. Each content is downloaded once, from the
// smallest source of kind 2 of the wanted release, whatever its compression;
// content already present under another path is downloaded again, never
// copied within the folder. A file whose content has no such source still
// gets its CopyFile, which then fails when applied.
//
// When either release is invalid the solution is invalid and empty.
update_solution computeUpdateSolution(const brenik::filesystem::path& staging,
                                      const release& current, const release& wanted);

}  // namespace ferrow

#endif  // BRENIK_FERROW_UPDATESOLUTION_H_
