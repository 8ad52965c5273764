/*
 * Tests the run-time descriptions of types: enum values become names and back at the width of
 * their storage, pattern::visit picks the overload that fits a description, and accessors change
 * containers known only by address and description. A type has to be registered before its
 * description is used, so the helpers call registerType first and then fetch the TypeInfo. The
 * last test shows what happens when that step is left out.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "common/reflection/test_types.h"
#include "reflection/Accessors.h"
#include "reflection/Registration.h"
#include "reflection/Visit.h"

namespace reflection_test {

// Each enum covers one edge: names equal but for case, a negative value, the largest 16-bit value,
// both ends of a byte, and bool as a storage type that EnumAccessor does not handle.
REFLECTION_ENUM(Twins, unsigned char, Alpha, ALPHA)
REFLECTION_ENUM(Signed, signed char, MinusOne = -1, Zero)
REFLECTION_ENUM(Wide, unsigned short, Top = 65535)
REFLECTION_ENUM(Byte, unsigned char, Low = 0, High = 255)
REFLECTION_ENUM(Flag, bool, No, Yes)

namespace {

using reflection::EnumAccessor;
using reflection::EnumTypeInfo;
using reflection::TypeInfo;

// The cast is not checked at run time, so `type` must be the description of a registered enum.
const EnumTypeInfo& enumInfo(const TypeInfo& type) {
  return *static_cast<const EnumTypeInfo*>(type.variant.detail);
}

template <typename E>
const EnumTypeInfo& enumInfo() {
  // Several tests ask for the same enum, so registering a type again must do no harm.
  reflection::registerType<E>();
  return enumInfo(TypeInfo::getMutable<E>());
}

TEST(EnumTypeInfo, DescribesEnumerators) {
  const EnumTypeInfo& color = enumInfo<Color>();
  EXPECT_EQ(color.name(), "Color");
  // Addresses are compared: the description of int is one shared object, not a copy held by each
  // enum.
  EXPECT_EQ(&color.underlyingTypeInfo(), &TypeInfo::getMutable<int>());
  // "Green = 5" names Green.
  EXPECT_EQ(color.entries(),
            (std::vector<EnumTypeInfo::Entry>{{"Red", 0}, {"Green", 5}, {"Blue", 6}}));
  EXPECT_EQ(enumInfo<Signed>().entries()[0], (EnumTypeInfo::Entry{"MinusOne", -1}));
}

// toString takes 64 bits and drops those above the storage width. For a four-byte int, (0xFFFF <<
// 32) | 5 becomes 5, Green; ULLONG_MAX cut to a signed char is -1, MinusOne.
TEST(EnumTypeInfo, ToStringTruncatesToStorageWidth) {
  const EnumTypeInfo& color = enumInfo<Color>();
  EXPECT_EQ(color.toString(5), "Green");
  EXPECT_EQ(color.toString(7), "INVALID");
  EXPECT_EQ(color.toString((0xFFFFull << 32) | 5), "Green");
  EXPECT_EQ(enumInfo<Signed>().toString(ULLONG_MAX), "MinusOne");
}

TEST(EnumTypeInfo, FromStringIgnoresCaseOnly) {
  Color color = Color::Red;
  EXPECT_TRUE(reflection::fromString("blue", color));
  EXPECT_EQ(color, Color::Blue);
  EXPECT_TRUE(enumInfo<Color>().fromString(&color, "GREEN"));
  EXPECT_EQ(color, Color::Green);
  // A trailing space, a mere prefix and an empty text all fail, and a failed call leaves the
  // target as it was, here Green.
  EXPECT_FALSE(reflection::fromString("Blue ", color));
  EXPECT_FALSE(reflection::fromString("Gree", color));
  EXPECT_FALSE(reflection::fromString("", color));
  EXPECT_EQ(color, Color::Green);

  // "alpha" matches both names, and the first one declared wins. Starting from ALPHA makes the
  // change to Alpha visible.
  Twins twin = Twins::ALPHA;
  EXPECT_TRUE(reflection::fromString("alpha", twin));
  EXPECT_EQ(twin, Twins::Alpha);
}

TEST(EnumAccessor, ReadsAndWritesAtStorageWidth) {
  Signed s = Signed::MinusOne;
  EnumAccessor signedAccessor(&s, enumInfo<Signed>());
  // Reading widens a signed value with its sign: the one byte 0xFF of -1 becomes 64 set bits,
  // which is ULLONG_MAX. The unsigned short below gets zeros instead and stays 65535.
  EXPECT_EQ(signedAccessor.read(), ULLONG_MAX);
  s = Signed::Zero;
  signedAccessor.write(ULLONG_MAX);
  EXPECT_EQ(s, Signed::MinusOne);

  Wide w = Wide::Top;
  EXPECT_EQ(EnumAccessor(&w, enumInfo<Wide>()).read(), 65535u);

  Byte b = Byte::High;
  EnumAccessor byteAccessor(&b, enumInfo<Byte>());
  // 256 is 0x100, and only its low byte 0x00 is stored, which is Low.
  byteAccessor.write(256);
  EXPECT_EQ(b, Byte::Low);
  EXPECT_EQ(byteAccessor.toString(), "Low");
  // A number without an enumerator is stored all the same; it shows only when the value is turned
  // into text.
  byteAccessor.write(7);
  EXPECT_EQ(byteAccessor.toString(), "INVALID");
  EXPECT_TRUE(byteAccessor.fromString("high"));
  EXPECT_EQ(b, Byte::High);
}

TEST(EnumAccessor, UnknownStorageTypeReadsZeroAndIgnoresWrites) {
  // Yes is 1, so both the zero that is read and a write of 0 that went through would differ from
  // it.
  Flag f = Flag::Yes;
  EnumAccessor accessor(&f, enumInfo<Flag>());
  EXPECT_EQ(accessor.read(), 0u);
  accessor.write(0);
  EXPECT_EQ(f, Flag::Yes);
}

// Names the shape it was called with.
struct ShapeProbe {
  std::string operator()(reflection::EnumAccessor) const { return "enum"; }
  std::string operator()(reflection::OptionalAccessor) const { return "optional"; }
  std::string operator()(reflection::StructAccessor) const { return "struct"; }
  std::string operator()(reflection::VectorAccessor) const { return "vector"; }
  // The elements of std::vector<bool> are packed bits without addresses of their own, so visit
  // passes the container itself and not a VectorAccessor.
  std::string operator()(std::vector<bool>&) const { return "vector<bool>"; }
  std::string operator()(reflection::MapAccessor) const { return "map"; }
  std::string operator()(reflection::SetAccessor) const { return "set"; }
  std::string operator()(int&) const { return "int"; }
  std::string operator()(std::string&) const { return "string"; }
  // On an equal match a plain overload wins over a template, so int and std::string keep their own
  // answers and double ends up here.
  template <typename T>
  std::string operator()(T&) const {
    return "other primitive";
  }
  // Called when the description offers neither an accessor nor a primitive, as with Opaque.
  std::string operator()() const { return "nothing"; }
};

template <typename T>
std::string shapeOf() {
  reflection::registerType<T>();
  T value{};
  return reflection::pattern::visit(ShapeProbe{}, &value, TypeInfo::getMutable<T>());
}

TEST(Visit, PicksTheShapeFromTheDescription) {
  EXPECT_EQ(shapeOf<Color>(), "enum");
  EXPECT_EQ(shapeOf<std::optional<int>>(), "optional");
  EXPECT_EQ(shapeOf<Point>(), "struct");
  EXPECT_EQ(shapeOf<std::vector<int>>(), "vector");
  EXPECT_EQ(shapeOf<std::vector<bool>>(), "vector<bool>");
  EXPECT_EQ((shapeOf<std::map<std::string, int>>()), "map");
  EXPECT_EQ(shapeOf<std::set<int>>(), "set");
  EXPECT_EQ(shapeOf<int>(), "int");
  EXPECT_EQ(shapeOf<std::string>(), "string");
  EXPECT_EQ(shapeOf<double>(), "other primitive");
  EXPECT_EQ(shapeOf<Opaque>(), "nothing");
}

TEST(Accessors, ContainerOperationsGoThroughTheDescription) {
  reflection::registerType<std::map<std::string, int>>();
  std::map<std::string, int> map{{"b", 2}, {"a", 1}};
  reflection::MapAccessor m(&map,
                            *static_cast<const reflection::MapTypeInfo*>(
                                TypeInfo::getMutable<std::map<std::string, int>>().variant.detail));
  // Keys come in the order of the map, not in that of insertion.
  EXPECT_EQ(m.keys(), (std::vector<std::string>{"a", "b"}));
  // Emplacing a key that is present keeps its value, so "a" stays 1; the new key "c" gets a zero.
  // The accessor hands out untyped pointers, and the caller must cast to the type described.
  m.emplace("a");
  EXPECT_EQ(*static_cast<int*>(m["a"]), 1);
  m.emplace("c");
  EXPECT_EQ(map.at("c"), 0);

  reflection::registerType<std::optional<std::string>>();
  std::optional<std::string> optional("x");
  reflection::OptionalAccessor o(
      &optional, *static_cast<const reflection::OptionalTypeInfo*>(
                     TypeInfo::getMutable<std::optional<std::string>>().variant.detail));
  ASSERT_TRUE(o);
  EXPECT_EQ(*static_cast<std::string*>(*o), "x");
  // emplace replaces the content with a default value, so "x" becomes an empty string, but the
  // optional still holds something until nullopt is assigned.
  o.emplace();
  EXPECT_EQ(optional, std::string());
  o = std::nullopt;
  EXPECT_FALSE(optional.has_value());
}

TEST(Accessors, UnregisteredTypeRaisesBadFunctionCall) {
  struct Never : reflection::ReflectedStruct {};
  // A description can be fetched without registration, but its functions are still empty, and
  // calling an empty std::function throws bad_function_call.
  const TypeInfo& never = TypeInfo::getMutable<Never>();
  Never value;
  EXPECT_THROW(never.construct(&value), std::bad_function_call);
}

}  // namespace
}  // namespace reflection_test
