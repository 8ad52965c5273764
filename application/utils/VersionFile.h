// The ".version" file of a component folder: the version installed there,
// as the raw bytes of its name (no line end, no terminator). The update
// decision reads it, the component update writes it after a successful
// update, and a launcher core that cannot start has it removed so that the
// next start installs the component again.
//
// These functions only do the file work, through the file system `fs` the
// caller passes; each says which step failed and why, and the caller logs
// in its own words. They never throw.

#ifndef BRENIK_APPLICATION_UTILS_VERSIONFILE_H_
#define BRENIK_APPLICATION_UTILS_VERSIONFILE_H_

#include <cstddef>
#include <string>
#include <system_error>

#include "filesystem/base_filesystem.h"
#include "filesystem/path.h"

enum class VersionFileStep {
  None,     // nothing failed
  Locate,   // the component folder cannot be made absolute
  Open,     // the file (or, for a write, its temporary) cannot be opened
  Read,
  Write,
  Close,
  Replace,  // the written temporary cannot take the file's place
  Remove,
};

struct VersionFileOutcome {
  VersionFileStep failed = VersionFileStep::None;
  std::error_code error;  // why, when a step failed
  bool ok() const { return failed == VersionFileStep::None; }
};

// Only this much of a version file is ever read.
inline constexpr std::size_t kVersionFileLimit = 128;

// `componentDir` joined with ".version", as it is given.
brenik::filesystem::path versionFileIn(const brenik::filesystem::path& componentDir);

// The version file of `componentDir` made absolute; fails (Locate) when
// the folder cannot be, as when it does not exist.
VersionFileOutcome locateVersionFile(const brenik::filesystem::base_filesystem& fs,
                                     const brenik::filesystem::path& componentDir,
                                     brenik::filesystem::path& file);

// Replaces `version` by the first kVersionFileLimit bytes of `file`, taken
// as they are; leaves it alone when the file cannot be opened or read (a
// missing file fails at Open). Only a regular file is read, and the open
// never waits: a folder, a FIFO or a device fails at Open.
VersionFileOutcome readVersionFile(const brenik::filesystem::base_filesystem& fs,
                                   const brenik::filesystem::path& file, std::string& version);

// Makes `file` hold exactly `version`. The bytes go to a new temporary file
// beside it, which takes the file's place by a rename only once written,
// synced and closed, and the folder is synced after the rename
// (filesystem::write_file_atomically): `file` holds the old version or the
// new one, never a part, even after a crash of the system, and a link
// planted at `file` is replaced, never written through. Every failure
// removes the temporary. A failed sync fails at Write, as a failed write
// does; after the rename `file` then holds the new version already.
VersionFileOutcome replaceVersionFile(const brenik::filesystem::base_filesystem& fs,
                                      const brenik::filesystem::path& file,
                                      const std::string& version);

// Removes the version file of `componentDir`; a missing file is no failure,
// a folder that cannot be made absolute is (Locate).
VersionFileOutcome removeVersionFile(const brenik::filesystem::base_filesystem& fs,
                                     const brenik::filesystem::path& componentDir);

#endif  // BRENIK_APPLICATION_UTILS_VERSIONFILE_H_
