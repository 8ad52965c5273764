#include "filesystem/directory_entry.h"

namespace brenik {
namespace filesystem {

void directory_entry::replace_filename(const path& name) {
  entry_path = entry_path.parent_path() / name;
}

}  // namespace filesystem
}  // namespace brenik
