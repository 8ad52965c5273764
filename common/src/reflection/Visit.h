// Visiting: calling a visitor with the right accessor, or for primitives the
// right typed reference, for an untyped value and its description.
//
// A visitor is a function object with a const call operator per shape it
// handles: one per accessor type (Accessors.h), one for std::vector<bool>&,
// one per primitive type (a template may cover several), and one without
// arguments. The argument-less call fixes the result type of visiting and is
// what a kind-0 description of no listed primitive gets.

#ifndef BRENIK_REFLECTION_VISIT_H_
#define BRENIK_REFLECTION_VISIT_H_

#include <string>
#include <vector>

#include "reflection/Accessors.h"
#include "reflection/TypeInfo.h"

namespace reflection {
namespace pattern {

// Compares the address of `type` with the descriptions of Types in order
// and calls the visitor with the value as a reference of the first match,
// or without arguments when nothing matches. The listed types need not be
// registered.
template <typename... Types>
struct EnumeratedTypeVisitor;

template <>
struct EnumeratedTypeVisitor<> {
  template <typename V>
  static auto visit(const V& visitor, void*, const TypeInfo&) {
    return visitor();
  }
};

template <typename First, typename... Rest>
struct EnumeratedTypeVisitor<First, Rest...> {
  template <typename V>
  static auto visit(const V& visitor, void* data, const TypeInfo& type) -> decltype(visitor()) {
    if (&type == &TypeInfo::getMutable<First>()) return visitor(*static_cast<First*>(data));
    return EnumeratedTypeVisitor<Rest...>::visit(visitor, data, type);
  }
};

// The primitive types in the order in which they are tested. long and
// unsigned long come last: they are the 64-bit integers of this platform's
// <cstdint> (std::int64_t, std::uint64_t, std::size_t), which elsewhere are
// long long and unsigned long long, and are treated exactly like those.
using PrimitiveVisitor =
    EnumeratedTypeVisitor<bool, char, signed char, unsigned char, short, unsigned short, int,
                          unsigned int, long long, unsigned long long, float, double, std::string,
                          long, unsigned long>;

// The integer types an enum may be stored in, in test order (long and
// unsigned long as above).
using EnumStorageVisitor =
    EnumeratedTypeVisitor<signed char, unsigned char, short, unsigned short, int, unsigned int,
                          long long, unsigned long long, long, unsigned long>;

template <typename V>
auto visit(const V& visitor, void* data, const TypeInfo& type) -> decltype(visitor()) {
  const void* detail = type.variant.detail;
  switch (type.variant.kind) {
    case TypeKind::Enum:
      return visitor(EnumAccessor(data, *static_cast<const EnumTypeInfo*>(detail)));
    case TypeKind::Optional:
      return visitor(OptionalAccessor(data, *static_cast<const OptionalTypeInfo*>(detail)));
    case TypeKind::Struct:
      return visitor(StructAccessor(data, *static_cast<const StructTypeInfo*>(detail)));
    case TypeKind::Vector: {
      const auto& info = *static_cast<const VectorTypeInfo*>(detail);
      if (info.elementType == &TypeInfo::getMutable<bool>()) {
        return visitor(*static_cast<std::vector<bool>*>(data));
      }
      return visitor(VectorAccessor(data, info));
    }
    case TypeKind::Map:
      return visitor(MapAccessor(data, *static_cast<const MapTypeInfo*>(detail)));
    case TypeKind::Set:
      return visitor(SetAccessor(data, *static_cast<const SetTypeInfo*>(detail)));
    case TypeKind::Primitive:
      break;
  }
  return PrimitiveVisitor::visit(visitor, data, type);
}

}  // namespace pattern

// Reads an enum's stored integer as unsigned long long, sign-extended from
// signed types and zero-extended from unsigned ones.
struct EnumReader {
  template <typename I>
  unsigned long long operator()(I& value) const {
    return static_cast<unsigned long long>(value);
  }
  unsigned long long operator()() const { return 0; }
};

// Stores its value, truncated to the storage width, into an enum's integer.
struct EnumWriter {
  unsigned long long value;

  template <typename I>
  void operator()(I& target) const {
    target = static_cast<I>(value);
  }
  void operator()() const {}
};

}  // namespace reflection

#endif  // BRENIK_REFLECTION_VISIT_H_
