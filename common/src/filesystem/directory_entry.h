// One entry yielded by the directory walk.

#ifndef BRENIK_FILESYSTEM_DIRECTORY_ENTRY_H_
#define BRENIK_FILESYSTEM_DIRECTORY_ENTRY_H_

#include "filesystem/file_status.h"
#include "filesystem/path.h"

namespace brenik {
namespace filesystem {

class base_filesystem;

struct directory_entry {
  // Replaces the last component of entry_path: it becomes its parent joined
  // with `name` (a path without components becomes `name` alone).
  void replace_filename(const path& name);

  // The file system the entry belongs to.
  base_filesystem* fs = nullptr;
  // The walk's start folder followed by the components down to the entry.
  path entry_path;
  // What the walk learnt of the entry itself (a final link not followed)
  // to decide whether to enter it, so that its user need not ask again.
  // When `status_queried` is true, this is what symlink_status returned
  // (not_found for an entry gone since the listing named it). Otherwise the
  // folder's listing told the kind and no query was made: only `type` is
  // filled in, with permissions unknown and no time, owner or mode.
  file_status status = {};
  bool status_queried = false;
};

}  // namespace filesystem
}  // namespace brenik

#endif  // BRENIK_FILESYSTEM_DIRECTORY_ENTRY_H_
