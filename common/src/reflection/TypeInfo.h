// Run-time descriptions of reflected types.
//
// Every type that takes part in reflection (a record, an enum, a vector, a
// map, a set, an optional or a primitive) has exactly one TypeInfo for the
// whole run, reached through TypeInfo::getMutable<T>(). Generic code works on
// a pair (untyped address, description) and never names the type; the
// description's address is the type's identity.
//
// A description starts zero-initialised (all functions empty, kind
// Primitive, size 0) and is filled once by registration (Registration.h).
// Registered descriptions are never changed again and may be read by any
// thread without locks. Descriptions point at each other by address, so
// they are never copied or moved.

#ifndef BRENIK_REFLECTION_TYPEINFO_H_
#define BRENIK_REFLECTION_TYPEINFO_H_

#include <cstdint>
#include <functional>

namespace reflection {

class EnumTypeInfo;
struct OptionalTypeInfo;
struct StructTypeInfo;
struct VectorTypeInfo;
struct MapTypeInfo;
struct SetTypeInfo;

enum class TypeKind : std::uint32_t {
  Primitive = 0,
  Enum = 1,
  Optional = 2,
  Struct = 3,
  Vector = 4,
  Map = 5,
  Set = 6,
};

// The kind of a description and its kind-specific detail record. Formed from
// a detail pointer: the kind is the pointer's kind when it is set and
// Primitive when it is null.
struct TypeInfoVariant {
  TypeInfoVariant() = default;
  TypeInfoVariant(const EnumTypeInfo* d) : kind(pick(d, TypeKind::Enum)), detail(d) {}
  TypeInfoVariant(const OptionalTypeInfo* d) : kind(pick(d, TypeKind::Optional)), detail(d) {}
  TypeInfoVariant(const StructTypeInfo* d) : kind(pick(d, TypeKind::Struct)), detail(d) {}
  TypeInfoVariant(const VectorTypeInfo* d) : kind(pick(d, TypeKind::Vector)), detail(d) {}
  TypeInfoVariant(const MapTypeInfo* d) : kind(pick(d, TypeKind::Map)), detail(d) {}
  TypeInfoVariant(const SetTypeInfo* d) : kind(pick(d, TypeKind::Set)), detail(d) {}

  TypeKind kind = TypeKind::Primitive;
  const void* detail = nullptr;

 private:
  static TypeKind pick(const void* d, TypeKind k) { return d ? k : TypeKind::Primitive; }
};

struct TypeInfo {
  // Placement default construction at the address (for a record this also
  // registers the record's fields).
  std::function<void(void*)> construct;
  // In-place destruction.
  std::function<void(void*)> destruct;
  // Copy- and move-assignment between two existing objects.
  std::function<void(void* target, const void* source)> copy;
  std::function<void(void* target, void* source)> move;
  TypeInfoVariant variant;
  std::uint32_t size = 0;
  std::uint32_t alignment = 0;

  // The one description of T, created zero-initialised on first call.
  template <typename T>
  static TypeInfo& getMutable() {
    static TypeInfo typeInfo;
    return typeInfo;
  }
};

}  // namespace reflection

#endif  // BRENIK_REFLECTION_TYPEINFO_H_
