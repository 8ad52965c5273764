// The field list of a reflected record and the description of one field.

#ifndef BRENIK_REFLECTION_STRUCTINFO_H_
#define BRENIK_REFLECTION_STRUCTINFO_H_

#include <json/forwards.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "reflection/TypeInfo.h"
#include "util/case_insensitive.h"

namespace reflection {

struct FieldInfo {
  // The field's JSON name, exactly as registered.
  std::string name;
  // A second JSON name the reader accepts; never written.
  std::string aliasName;
  bool allowLegacyNames = false;
  // The declared type; the JSON reader and writer use this one.
  const TypeInfo* type = nullptr;
  // The type the value is stored in: an enum's storage integer, otherwise
  // the same as `type`.
  const TypeInfo* storageType = nullptr;
  // Byte offset of the field within the record.
  std::uint32_t offset = 0;
};

struct StructInfo {
  struct FieldEntry {
    std::size_t index = 0;  // position in `fields`
    bool isAlias = false;   // made for the field's alias name
  };

  // Fields in registration order, which is declaration order.
  std::vector<FieldInfo> fields;
  // The record this one extends; its part sits at the start of this record.
  // Names missing from this record's index are looked up there, and the
  // writer writes its fields after this record's own.
  const StructInfo* superclass = nullptr;
  // When set, a record whose JSON value is a string is filled from the
  // string by this function instead of from an object.
  std::optional<std::function<void(void* data, const std::string& text)>> fromString;
  // Called in order with the record's JSON value before it is read.
  std::vector<std::function<void(Json::Value&)>> preReadHooks;
  // JSON name (field name or alias) to the fields that carry it. Names that
  // differ only in ASCII letter case share one entry; the reader takes the
  // first entry of a list.
  std::map<std::string, std::vector<FieldEntry>, util::CaseInsensitiveLess> nameIndex;

  // The one field list of record T, created empty on first call.
  template <typename T>
  static StructInfo& getMutable() {
    static StructInfo typeInfo;
    return typeInfo;
  }
};

// The field that a member named `name` fills: looked up in the name index
// of `chain`, then of each superclass in turn, taking the first entry of
// the list; null when no record of the chain has the name.
const FieldInfo* findField(const StructInfo& chain, const std::string& name);

// Detail record of kind Struct.
struct StructTypeInfo {
  const StructInfo* structInfo = nullptr;
};

}  // namespace reflection

#endif  // BRENIK_REFLECTION_STRUCTINFO_H_
