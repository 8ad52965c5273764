#include "filesystem/directory_entry.h"

namespace brenik {
namespace filesystem {

void directory_entry::replace_filename(const path& name) {
  if (entry_path.components.empty() || !name.root.empty()) {
    entry_path = entry_path.parent_path() / name;
    return;
  }
  // The walk renames an entry for every step: reusing the parent's
  // components in place saves copying them each time.
  entry_path.components.pop_back();
  entry_path.components.insert(entry_path.components.end(),
                               name.components.begin(), name.components.end());
}

}  // namespace filesystem
}  // namespace brenik
