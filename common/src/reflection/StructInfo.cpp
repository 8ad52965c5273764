/*
 * Resolves a JSON name to a field, letting a record's own name hide its superclass's.
 */
#include "reflection/StructInfo.h"

namespace reflection {

const FieldInfo* findField(const StructInfo& chain, const std::string& name) {
  for (const StructInfo* info = &chain; info != nullptr; info = info->superclass) {
    const auto found = info->nameIndex.find(name);
    // An empty list counts as a miss, which keeps front() valid.
    if (found != info->nameIndex.end() && !found->second.empty()) {
      return &info->fields[found->second.front().index];
    }
  }
  return nullptr;
}

}  // namespace reflection
