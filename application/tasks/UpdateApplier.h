// The last phase of an update run: the operations of an update solution
// carried out on the component folder, in the order given.

#ifndef BRENIK_APPLICATION_TASKS_UPDATEAPPLIER_H_
#define BRENIK_APPLICATION_TASKS_UPDATEAPPLIER_H_

#include <functional>
#include <system_error>
#include <vector>

#include "ferrow/UpdateSolution.h"
#include "filesystem/base_filesystem.h"
#include "filesystem/path.h"

namespace ferrow_update {

// Applies `operations` to the folder `target`, one at a time and never
// reordered: relative paths are joined to `target`, staged sources are used
// as they are. Each operation is logged at Info first ("CopyFile(", ...).
// A CopyFile step after which no step reads its staged file (no later
// CopyFile or Decompress step has an equal `source`) moves that file into
// place (filesystem/move_file.h) with the result a copy would give; earlier
// steps copy it. So a run that stops leaves the staging folder without the
// files moved before the stop.
// A DeleteFile step whose target a later CopyFile, Decompress or Mklink step
// writes leaves a regular file or link there (it logs its line and counts
// for progress all the same): the later step's rename of the complete new
// file, or of a new link made under a temporary name
// (filesystem/temporary_file.h), replaces it in one step. So a run that
// stops anywhere leaves each such path with its old entry or its new one,
// never with none. A folder there is deleted at the DeleteFile step.
// After operation i of n, progress(85 + 15 * i / n). Stops at the first
// operation that leaves an error ("Update failed for: " with the
// operation's target) or has an unknown kind ("Unhandled update operation:
// "), and returns false; what was done before stays done. A Decompress step
// decodes to the content its staged file is named after (staging/<sha1>)
// and its `size` gives, as decompressFile does. The staged streams of coming
// Decompress steps that declare a size may be read and decoded ahead, on
// other threads, within the same limit and check, while earlier steps run;
// nothing under `target` changes ahead of its step.
bool applyUpdateOperations(const brenik::filesystem::base_filesystem& fs,
                           const brenik::filesystem::path& target,
                           const std::vector<ferrow::update_operation>& operations,
                           const std::function<void(double)>& progress);

// Decodes the LZMA-alone file `source` into a new temporary file beside
// `destination` (filesystem/temporary_file.h), reading 64 KiB at a time. The
// output must be `content`: decoding stops as soon as it passes
// `content.size` bytes, and the whole must have that size and hash to
// `content.sha1` (a size of 0 is none declared: DecodedContentCheck). Only
// then is the temporary given `content.executable` and renamed over
// `destination`; until that rename `destination` is untouched, and on every
// failure the temporary is removed. Returns the first error
// met: opening, reading, writing or renaming keeps its own error; a stream
// the decoder refuses, that does not end properly or that decodes to other
// content gives ENODATA.
std::error_code decompressFile(const brenik::filesystem::base_filesystem& fs,
                               const brenik::filesystem::path& source,
                               const brenik::filesystem::path& destination,
                               const ferrow::file_entry& content);

}  // namespace ferrow_update

#endif  // BRENIK_APPLICATION_TASKS_UPDATEAPPLIER_H_
