/*
 * Fills in the type, record and field descriptions for the templates of Registration.h. A field
 * goes through three steps in order: _createFieldInfo appends it, its modifier may set an alias or
 * allow legacy names, and _registerFieldInfo enters it into the name index. Nothing here locks or
 * stops a second registration; for types and fields, Instantiator and StructField do that.
 */
#include "reflection/Registration.h"

namespace reflection {
namespace detail {

void _registerTypeInfo(TypeInfo& info, std::function<void(void*)> construct,
                       std::function<void(void*)> destruct,
                       std::function<void(void*, const void*)> copy,
                       std::function<void(void*, void*)> move, unsigned size, unsigned alignment,
                       const TypeInfoVariant& variant) {
  info.construct = std::move(construct);
  info.destruct = std::move(destruct);
  info.copy = std::move(copy);
  info.move = std::move(move);
  info.variant = variant;
  info.size = size;
  info.alignment = alignment;
}

FieldInfo& _createFieldInfo(StructInfo& info, std::string_view name, const TypeInfo& type,
                            const TypeInfo& storageType, unsigned offset) {
  FieldInfo& field = info.fields.emplace_back();
  field.name = std::string(name);
  field.type = &type;
  field.storageType = &storageType;
  field.offset = offset;
  return field;
}

FieldInfo& _registerFieldInfo(FieldInfo& field, StructInfo& info) {
  // Takes `field` to be the last one, so no other may be appended after _createFieldInfo and
  // before this call. With three fields present, the index is 2.
  const std::size_t index = info.fields.size() - 1;
  // A later field whose name equals an earlier one up to case goes first
  // and so hides the earlier one; an alias goes last and never hides a name.
  auto& named = info.nameIndex[field.name];
  named.insert(named.begin(), StructInfo::FieldEntry{index, false});
  // The modifier must have run by now: an alias set later would not be indexed.
  if (!field.aliasName.empty()) {
    info.nameIndex[field.aliasName].push_back(StructInfo::FieldEntry{index, true});
  }
  return field;
}

void noModifiers(FieldInfo&) {}

void AliasModifier::operator()(FieldInfo& field) const { field.aliasName = alias_; }

}  // namespace detail

namespace modifiers {

void allowLegacyNames(FieldInfo& field) { field.allowLegacyNames = true; }

detail::AliasModifier addAliasName(std::string alias) {
  return detail::AliasModifier(std::move(alias));
}

}  // namespace modifiers

void _registerSuperclass(StructInfo& derived, const StructInfo& base) {
  derived.superclass = &base;
}

}  // namespace reflection
