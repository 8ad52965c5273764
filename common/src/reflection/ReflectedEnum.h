// REFLECTION_ENUM declares a scoped enum together with the companion table
// and look-up function that make it a reflected enum (EnumTypeInfo.h):
//
//   namespace ferrow {
//   REFLECTION_ENUM(SourceType, int, File, Directory, Link);
//   }
//
// declares `enum class SourceType : int { File, Directory, Link }`, the class
// ferrow::SourceTypeReflectionInfo and ferrow::reflectionInfoOf(SourceType).
// Enumerators may carry values ("Warning = 3"). Use it at namespace scope;
// at most 64 enumerators.

#ifndef BRENIK_REFLECTION_REFLECTEDENUM_H_
#define BRENIK_REFLECTION_REFLECTEDENUM_H_

#include <cstddef>

#include "reflection/EnumTypeInfo.h"

namespace reflection::detail {

// Turns an enumerator token, possibly followed by "= value", into its value:
// the cast binds before the assignment, whose right side is then ignored.
template <typename E>
struct IgnoreAssign {
  // Reached through the cast that REFLECTION_DETAIL_ENUM_VALUE_ writes, which is a C-style one and
  // so may use an explicit constructor.
  explicit constexpr IgnoreAssign(E v) : value(v) {}
  // Takes a right side of whatever type the enumerator's value was written in, such as an int or a
  // character constant. It is const and leaves `value` alone, so `Warning = 3` keeps the
  // enumerator Warning, whose number 3 was already fixed by the enum declaration. The right side
  // is compiled a second time here, outside the enum's braces, so it must also be valid there: in
  // `B = A` the bare name A of a scoped enum would not be found.
  template <typename Any>
  constexpr const IgnoreAssign& operator=(const Any&) const {
    // The result has to stay an IgnoreAssign, so that an element with a value and one without both
    // end in the conversion to E below. The reference points to a temporary that lives until the
    // table element has been initialised.
    return *this;
  }
  // Must stay implicit: the table in values() has elements of the enum type and is filled by
  // copy-initialisation, which does not use explicit conversions.
  constexpr operator E() const { return value; }
  E value;
};

}  // namespace reflection::detail

// Drops its first 64 arguments and gives the 65th.
#define REFLECTION_DETAIL_NTH_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, _20, _21, _22, _23, _24, _25, _26, _27, _28, _29, _30, _31, _32, _33, _34, _35, _36, _37, _38, _39, _40, _41, _42, _43, _44, _45, _46, _47, _48, _49, _50, _51, _52, _53, _54, _55, _56, _57, _58, _59, _60, _61, _62, _63, _64, N, ...) N
// Each argument of the caller pushes the descending numbers one place to the right, so the number
// that lands in place 65 is the count. With three enumerators, they fill places 1 to 3, the
// numbers 64 down to 4 fill places 4 to 64, and N is 3. `Warning = 3` is one argument, but a value
// with a comma outside parentheses would count as two. An empty list still counts as 1, and with
// 65 enumerators N would be the last enumerator instead of a number.
#define REFLECTION_DETAIL_COUNT_(...) REFLECTION_DETAIL_NTH_(__VA_ARGS__, 64, 63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1)
// The extra step through CAT2 lets the arguments expand before they are joined. With ## used
// directly here, the name of the counting macro would be pasted on, not the number it gives.
#define REFLECTION_DETAIL_CAT_(a, b) REFLECTION_DETAIL_CAT2_(a, b)
#define REFLECTION_DETAIL_CAT2_(a, b) a##b

// REFLECTION_DETAIL_MAP_(m, x, a, b, ...) gives m(x, a), m(x, b), ...
#define REFLECTION_DETAIL_MAP_(m, x, ...) \
  REFLECTION_DETAIL_CAT_(REFLECTION_DETAIL_MAP_, REFLECTION_DETAIL_COUNT_(__VA_ARGS__))(m, x, __VA_ARGS__)
// Ends the chain, and adds no comma after the last element.
#define REFLECTION_DETAIL_MAP_1(m, x, a) m(x, a)
// From here to 64, each macro handles the first element and leaves the rest to the macro numbered
// one lower. A separate macro per length is needed because the preprocessor does not expand a
// macro again inside its own expansion. For example, MAP_3(m, Color, Red, Green = 5, Blue) becomes
// m(Color, Red), m(Color, Green = 5), m(Color, Blue).
#define REFLECTION_DETAIL_MAP_2(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_1(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_3(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_2(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_4(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_3(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_5(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_4(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_6(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_5(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_7(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_6(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_8(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_7(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_9(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_8(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_10(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_9(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_11(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_10(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_12(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_11(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_13(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_12(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_14(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_13(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_15(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_14(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_16(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_15(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_17(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_16(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_18(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_17(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_19(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_18(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_20(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_19(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_21(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_20(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_22(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_21(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_23(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_22(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_24(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_23(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_25(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_24(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_26(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_25(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_27(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_26(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_28(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_27(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_29(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_28(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_30(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_29(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_31(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_30(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_32(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_31(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_33(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_32(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_34(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_33(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_35(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_34(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_36(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_35(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_37(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_36(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_38(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_37(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_39(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_38(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_40(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_39(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_41(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_40(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_42(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_41(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_43(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_42(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_44(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_43(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_45(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_44(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_46(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_45(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_47(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_46(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_48(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_47(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_49(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_48(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_50(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_49(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_51(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_50(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_52(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_51(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_53(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_52(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_54(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_53(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_55(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_54(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_56(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_55(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_57(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_56(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_58(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_57(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_59(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_58(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_60(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_59(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_61(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_60(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_62(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_61(m, x, __VA_ARGS__)
#define REFLECTION_DETAIL_MAP_63(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_62(m, x, __VA_ARGS__)
// The longest list possible. A higher limit needs more steps here, more parameters in
// REFLECTION_DETAIL_NTH_ and higher numbers in REFLECTION_DETAIL_COUNT_, all by the same amount.
#define REFLECTION_DETAIL_MAP_64(m, x, a, ...) m(x, a), REFLECTION_DETAIL_MAP_63(m, x, __VA_ARGS__)

// For Level and `Warning = 3` this gives ((IgnoreAssign<Level>)Level::Warning = 3). The prefix
// `Name::` reaches only the enumerator, as that comes first in the token. Without the cast, the
// line would assign to an enumerator and not compile. The leading :: finds the helper from
// whatever namespace the enum is declared in.
#define REFLECTION_DETAIL_ENUM_VALUE_(Name, token) \
  ((::reflection::detail::IgnoreAssign<Name>)Name::token)
// The text keeps a written value: `Warning = 3` becomes "Warning = 3", so whoever needs the bare
// name must cut it off. Name is unused, but the mapping macro calls its m with two arguments.
#define REFLECTION_DETAIL_ENUM_TEXT_(Name, token) #token

// The enum, the count and both tables come from the same list, so values()[i] and
// namesInternal()[i] describe the same enumerator, in order of declaration, for i below count.
// Enumerators with equal numbers keep an entry each. A comma after the last enumerator would add
// an empty element and break the tables. The tables are local statics, so they can be used while
// other static objects are still being initialised. reflectionInfoOf ignores its argument's value:
// the type alone selects the overload, which argument-dependent look-up finds in the enum's own
// namespace.
#define REFLECTION_ENUM(Name, Storage, ...)                                       \
  enum class Name : Storage { __VA_ARGS__ };                                      \
  struct Name##ReflectionInfo {                                                   \
    static constexpr std::size_t count = REFLECTION_DETAIL_COUNT_(__VA_ARGS__);   \
    static const Name* values() {                                                 \
      static const Name table[] = {                                               \
          REFLECTION_DETAIL_MAP_(REFLECTION_DETAIL_ENUM_VALUE_, Name, __VA_ARGS__)}; \
      return table;                                                               \
    }                                                                             \
    static const char* const* namesInternal() {                                   \
      static const char* const table[] = {                                        \
          REFLECTION_DETAIL_MAP_(REFLECTION_DETAIL_ENUM_TEXT_, Name, __VA_ARGS__)}; \
      return table;                                                               \
    }                                                                             \
    static const char* typeName() { return #Name; }                               \
  };                                                                              \
  [[maybe_unused]] inline Name##ReflectionInfo reflectionInfoOf(Name) { return {}; }

#endif  // BRENIK_REFLECTION_REFLECTEDENUM_H_
