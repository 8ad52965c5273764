// One entry yielded by the directory walk.

#ifndef BRENIK_FILESYSTEM_DIRECTORY_ENTRY_H_
#define BRENIK_FILESYSTEM_DIRECTORY_ENTRY_H_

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
};

}  // namespace filesystem
}  // namespace brenik

#endif  // BRENIK_FILESYSTEM_DIRECTORY_ENTRY_H_
