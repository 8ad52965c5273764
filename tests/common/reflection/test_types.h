// Reflected records and enums shared by the reflection tests and the fuzz
// target.

#ifndef BRENIK_TESTS_COMMON_REFLECTION_TEST_TYPES_H_
#define BRENIK_TESTS_COMMON_REFLECTION_TEST_TYPES_H_

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "reflection/ReflectedEnum.h"
#include "reflection/StructField.h"

namespace reflection_test {

// Red is 0, Green 5 and Blue 6. The gap makes a mix-up between an enumerator's position and its
// value show.
REFLECTION_ENUM(Color, int, Red, Green = 5, Blue)

struct Point : reflection::ReflectedStruct {
  REFLECTION_FIELD(Point, x, "x", int);
  REFLECTION_FIELD(Point, y, "y", int);

  // Gives the readers' results and the containers of points a comparison by value.
  bool operator==(const Point& o) const { return x == o.x && y == o.y; }
};

struct Pair : reflection::ReflectedStruct {
  // Needed because the constructor below suppresses the implicit one, and the tests create a Pair
  // without arguments.
  Pair() = default;
  Pair(int first, std::string second) : a(first), b(std::move(second)) {}

  REFLECTION_FIELD(Pair, a, "a", int);
  REFLECTION_FIELD(Pair, b, "b", std::string);

  // The string is compared through get(), which reaches the value inside the field object.
  bool operator==(const Pair& o) const { return a == o.a && b.get() == o.b.get(); }
};

// Later fields whose names equal earlier ones up to case, and an alias.
struct Names : reflection::ReflectedStruct {
  // This field and the next share one lookup key, since names are matched without regard to case.
  REFLECTION_FIELD(Names, lower, "size", int);
  REFLECTION_FIELD(Names, upper, "Size", int);
  // The alias collides with the name of the field shadow below, so one key leads to both.
  REFLECTION_FIELD_WITH(Names, current, "current", reflection::modifiers::addAliasName("legacy"),
                        int);
  REFLECTION_FIELD(Names, shadow, "LEGACY", int);

  // Covers all four fields, so a value stored in the wrong twin makes the records unequal.
  bool operator==(const Names& o) const {
    return lower == o.lower && upper == o.upper && current == o.current && shadow == o.shadow;
  }
};

// Not reflected and not a primitive: the reader leaves it alone, the writer
// leaves it out.
struct Opaque {
  int value = 0;
  bool operator==(const Opaque& o) const { return value == o.value; }
};

// The ordinary field after the opaque one shows whether handling carries on past it.
struct WithOpaque : reflection::ReflectedStruct {
  REFLECTION_FIELD(WithOpaque, opaque, "opaque", Opaque);
  REFLECTION_FIELD(WithOpaque, n, "n", int);
  bool operator==(const WithOpaque& o) const { return opaque == o.opaque && n == o.n; }
};

struct Base : reflection::ReflectedStruct {
  REFLECTION_FIELD(Base, inherited, "inherited", int);
};

// C++ inheritance alone does not link the two descriptions; registerDerived does.
struct Derived : Base {
  REFLECTION_FIELD(Derived, own, "own", int);
  bool operator==(const Derived& o) const { return inherited == o.inherited && own == o.own; }
};

// Makes Base the superclass of Derived; safe to call repeatedly.
inline void registerDerived() {
  // Both records are registered before the link is made between their descriptions.
  reflection::registerType<Base>();
  reflection::registerType<Derived>();
  reflection::_registerSuperclass(reflection::StructInfo::getMutable<Derived>(),
                                  reflection::StructInfo::getMutable<Base>());
}

// One field of every kind the reader and writer handle.
struct Everything : reflection::ReflectedStruct {
  // The registration tests spell out this field order and address color and pairs by position, 14
  // and 16, so inserting a field means updating them.
  REFLECTION_FIELD(Everything, flag, "flag", bool);
  REFLECTION_FIELD(Everything, letter, "letter", char);
  REFLECTION_FIELD(Everything, i8, "i8", signed char);
  REFLECTION_FIELD(Everything, u8, "u8", unsigned char);
  REFLECTION_FIELD(Everything, i16, "i16", short);
  REFLECTION_FIELD(Everything, u16, "u16", unsigned short);
  REFLECTION_FIELD(Everything, i32, "i32", int);
  REFLECTION_FIELD(Everything, u32, "u32", unsigned int);
  REFLECTION_FIELD(Everything, i64, "i64", long long);
  REFLECTION_FIELD(Everything, u64, "u64", unsigned long long);
  // On 64-bit Linux std::uint64_t is unsigned long, a type distinct from the unsigned long long
  // above, so it needs covering separately.
  REFLECTION_FIELD(Everything, size, "size", std::uint64_t);
  REFLECTION_FIELD(Everything, f32, "f32", float);
  REFLECTION_FIELD(Everything, f64, "f64", double);
  REFLECTION_FIELD(Everything, text, "text", std::string);
  // Starts at 5, so a field left alone differs from one reset to zero.
  REFLECTION_FIELD(Everything, color, "color", Color) = Color::Green;
  REFLECTION_FIELD(Everything, point, "point", Point);
  REFLECTION_FIELD(Everything, pairs, "pairs", std::vector<Pair>);
  // std::vector<bool> packs its elements into bits, so they have no addresses of their own as
  // other vector elements do.
  REFLECTION_FIELD(Everything, bits, "bits", std::vector<bool>);
  REFLECTION_FIELD(Everything, counts, "counts", std::map<std::string, int>);
  REFLECTION_FIELD(Everything, groups, "groups", std::map<std::string, std::vector<Point>>);
  REFLECTION_FIELD(Everything, tags, "tags", std::set<std::string>);
  REFLECTION_FIELD(Everything, note, "note", std::optional<std::string>);
  REFLECTION_FIELD(Everything, maybePoint, "maybePoint", std::optional<Point>);
  // Combines two wrappers, so single elements of the vector can be empty.
  REFLECTION_FIELD(Everything, maybeColors, "maybeColors", std::vector<std::optional<Color>>);
};

}  // namespace reflection_test

#endif  // BRENIK_TESTS_COMMON_REFLECTION_TEST_TYPES_H_
