// The reader of one folder's entries.

#ifndef BRENIK_FILESYSTEM_BASE_DIRECTORY_H_
#define BRENIK_FILESYSTEM_BASE_DIRECTORY_H_

#include <string>
#include <system_error>

#include "filesystem/file_status.h"

namespace brenik {
namespace filesystem {

// Handed out by base_filesystem::open_directory. Entries come in the order
// the operating system delivers them; nothing is sorted. A reader is used by
// one thread at a time.
class base_directory {
 public:
  base_directory() = default;
  base_directory(const base_directory&) = delete;
  base_directory& operator=(const base_directory&) = delete;

  // Releases the reader's resources.
  virtual ~base_directory() = default;

  // True when an entry was produced; `name` then holds the entry's name
  // alone (no folder part, never "." or ".."). False when none was: either
  // the end was reached (`name` is emptied and finished() becomes true) or an
  // error occurred (`ec` holds it). Once at the end it keeps returning false.
  virtual bool advance(std::error_code& ec, std::string& name) = 0;

  // The kind of the entry the last successful advance produced, as the
  // listing itself tells it (a link is a link, never its target), so that a
  // walk can skip a status query. file_type::unknown when the listing does
  // not tell (some file systems never do), before the first entry, and for
  // readers that do not override this. It never claims a kind that a
  // symlink_status made at the same moment would not report.
  virtual file_type entry_type() const { return file_type::unknown; }

  // True once the end was reached, or when the folder could not be opened.
  virtual bool finished() const = 0;
};

}  // namespace filesystem
}  // namespace brenik

#endif  // BRENIK_FILESYSTEM_BASE_DIRECTORY_H_
