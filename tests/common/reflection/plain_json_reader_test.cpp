// The plain reader against the general one, as one table of (type, JSON
// text): a text the plain reader takes must be one the general reader
// reads without an error into the same value.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/reflection/test_types.h"
#include "reflection/FromJson.h"
#include "reflection/JsonDocument.h"
#include "reflection/PlainJsonReader.h"
#include "reflection/Registration.h"

namespace reflection_test {
namespace {

// Holds the field kinds that the table's texts aim at. The fields ratio and list are there for the
// refusing rows: the plain reader leaves floating-point targets and arrays to the general reader.
struct Plain : reflection::ReflectedStruct {
  REFLECTION_FIELD(Plain, flag, "flag", bool);
  REFLECTION_FIELD(Plain, letter, "letter", char);
  REFLECTION_FIELD(Plain, u8, "u8", unsigned char);
  REFLECTION_FIELD(Plain, i32, "i32", int);
  REFLECTION_FIELD(Plain, size, "size", std::uint64_t);
  REFLECTION_FIELD(Plain, text, "text", std::string);
  REFLECTION_FIELD(Plain, color, "color", Color) = Color::Green;
  REFLECTION_FIELD(Plain, point, "point", Point);
  REFLECTION_FIELD(Plain, counts, "counts", std::map<std::string, int>);
  // The preset makes an untouched field differ from one set by null. A reader that skipped "note":
  // null would leave "preset" behind, and the two results would then compare unequal.
  REFLECTION_FIELD(Plain, note, "note", std::optional<std::string>) = std::string("preset");
  REFLECTION_FIELD(Plain, maybePoint, "maybePoint", std::optional<Point>);
  REFLECTION_FIELD(Plain, ratio, "ratio", double);
  REFLECTION_FIELD(Plain, list, "list", std::vector<int>);

  // Compares every field, including those the text does not mention, so a reader that disturbs an
  // absent field is caught too.
  bool operator==(const Plain& o) const {
    return flag == o.flag && letter == o.letter && u8 == o.u8 && i32 == o.i32 &&
           size == o.size && text.get() == o.text.get() && color == o.color &&
           point.get() == o.point.get() && counts.get() == o.counts.get() &&
           note.get() == o.note.get() && maybePoint.get() == o.maybePoint.get() &&
           ratio == o.ratio && list.get() == o.list.get();
  }
};

// What the general reader must make of a text the plain reader refuses.
enum class General { Reads, Refuses };

// The target type of a row is hidden inside the closure, which lets rows for Plain, Pair, Names,
// Derived and a map share one parameter type.
struct PlainCase {
  std::string name;
  std::function<void()> run;
};

// GoogleTest prints a parameter through this operator, so a failure shows the row's name.
std::ostream& operator<<(std::ostream& os, const PlainCase& c) { return os << c.name; }

// Syntax errors and type errors land in the same context, so one check at the end covers both
// stages. It registers nothing itself: takes and leaves both call plainRead first, which registers
// T.
template <typename T>
bool generalRead(const std::string& json, T& target) {
  reflection::json::ParseRootContext context([] { return std::string("R"); });
  Json::Value value = reflection::json::valueFromString(json, context);
  reflection::json::deserialize(reflection::TypeInfo::getMutable<T>(), &target, value, context);
  return !context.hasErrors();
}

// Registers on every call, which is harmless because repeated registration adds nothing.
// registerDerived has to be among these calls, since the row that sets "inherited" on a Derived
// needs the link to Base.
template <typename T>
bool plainRead(const std::string& json, T& target) {
  registerDerived();
  reflection::registerType<Point>();
  reflection::registerType<Pair>();
  reflection::registerType<Names>();
  reflection::registerType<T>();
  return reflection::json::readPlainJson(reflection::TypeInfo::getMutable<T>(), &target, json);
}

// The plain reader takes `json`; the general reader reads it into the same
// value.
template <typename T>
PlainCase takes(std::string name, std::string json) {
  // The closure copies json because it runs long after this function has returned. The ASSERT
  // lines leave the closure early, so values are compared only when both readers succeeded.
  return {std::move(name), [json] {
            T plain;
            ASSERT_TRUE(plainRead(json, plain)) << json;
            T general;
            ASSERT_TRUE(generalRead(json, general)) << json;
            EXPECT_TRUE(plain == general) << json;
          }};
}

// The plain reader leaves `json` to the general reader, which reads or
// refuses it as `general` says.
template <typename T>
PlainCase leaves(std::string name, std::string json, General general) {
  return {std::move(name), [json, general] {
            T plain;
            EXPECT_FALSE(plainRead(json, plain)) << json;
            // A fresh target keeps the general reader's result independent of anything the plain
            // reader wrote before it gave up.
            T target;
            EXPECT_EQ(generalRead(json, target), general == General::Reads) << json;
          }};
}

// Accepted rows sit on a limit and refused rows one past it: 255 and 256 for u8, 2147483647 and
// 2147483648 for i32, 127 and 128 for letter. R::Reads marks a text that is still readable, only
// not in the plain form, so a false result from the plain reader does not mean bad input.
// NulByteInString passes its length of 15 because a constructor from a bare literal would stop at
// the NUL byte.
std::vector<PlainCase> plainCases() {
  using R = General;
  return {
      takes<Plain>("EveryPlainKind",
                   "\t{\"flag\": true, \"letter\": 127, \"u8\": 255, \"i32\": 2147483647,\r\n"
                   " \"size\": 18446744073709551615, \"text\": \"a \xc3\xa9 \x7f\","
                   " \"color\": \"Blue\", \"point\": {\"y\": 2, \"x\": 1},"
                   " \"counts\": {\"k\": 1, \"K\": 2, \"\": 3}, \"note\": null,"
                   " \"maybePoint\": {\"x\": 3}}\n"),
      takes<Plain>("FalseZeroAndEmptyValues",
                   R"({"flag": false, "i32": 0, "text": "", "counts": {}, "point": {}})"),
      takes<Plain>("GivenNoteReplacesThePreset", R"({"note": "given"})"),
      takes<Plain>("EnumNameIgnoresCase", R"({"color": "blue"})"),
      takes<Pair>("NamesIgnoreCase", R"({"A": 3, "B": "y"})"),
      takes<Names>("CaseTwinFillsTheGeneralReadersField", R"({"SIZE": 4})"),
      takes<Names>("AliasName", R"({"legacy": 2, "size": 1})"),
      takes<Derived>("SuperclassField", R"({"own": 2, "inherited": 1})"),
      takes<std::map<std::string, Point>>("MapOfRecords", R"({"b": {"x": 1}, "a": {"y": 2}})"),

      // Other forms of JSON, read by the general reader alone.
      leaves<Plain>("Escape", R"({"text": "a\/b"})", R::Reads),
      leaves<Plain>("EscapedName", R"({"t\u0065xt": "a"})", R::Reads),
      leaves<Plain>("ControlByteInString", "{\"text\": \"a\tb\"}", R::Reads),
      leaves<Plain>("NulByteInString", std::string("{\"text\": \"a\0b\"}", 15), R::Reads),
      leaves<Plain>("TrailingComma", R"({"i32": 1,})", R::Reads),
      leaves<Plain>("Comment", "{\"i32\": 1 // one\n}", R::Reads),
      leaves<Plain>("ByteOrderMark", "\xef\xbb\xbf{\"i32\": 1}", R::Reads),
      leaves<Plain>("TextAfterTheDocument", R"({"i32": 1} x)", R::Reads),
      leaves<Plain>("LeadingZero", R"({"i32": 07})", R::Reads),
      leaves<Plain>("Negative", R"({"i32": -1})", R::Reads),
      leaves<Plain>("Fraction", R"({"size": 1.0})", R::Reads),
      leaves<Plain>("Exponent", R"({"size": 1e2})", R::Reads),
      leaves<Plain>("Array", R"({"list": [1]})", R::Reads),
      leaves<Plain>("FloatingPointTarget", R"({"ratio": 1})", R::Reads),

      // Texts the general reader refuses.
      leaves<Plain>("EmptyText", "", R::Refuses),
      leaves<Plain>("UnclosedObject", R"({"i32": 1)", R::Refuses),
      leaves<Plain>("UnclosedString", R"({"text": "a)", R::Refuses),
      leaves<Plain>("MapKeyGivenTwice", R"({"counts": {"k": 1, "k": 2}})", R::Refuses),
      leaves<Plain>("FieldGivenTwice", R"({"i32": 1, "i32": 2})", R::Refuses),
      leaves<Plain>("FieldUnderTwoSpellings", R"({"i32": 1, "I32": 2})", R::Refuses),
      leaves<Plain>("UnknownMember", R"({"i32": 1, "other": 2})", R::Refuses),
      leaves<Plain>("EmptyMemberName", R"({"": 1})", R::Refuses),
      leaves<Plain>("StringForInteger", R"({"i32": "1"})", R::Refuses),
      leaves<Plain>("TrueForInteger", R"({"i32": true})", R::Refuses),
      leaves<Plain>("IntegerForBool", R"({"flag": 1})", R::Refuses),
      leaves<Plain>("NullForString", R"({"text": null})", R::Refuses),
      leaves<Plain>("ObjectForString", R"({"text": {}})", R::Refuses),
      leaves<Plain>("PastIntRange", R"({"i32": 2147483648})", R::Refuses),
      leaves<Plain>("PastSignedByteRangeOfChar", R"({"letter": 128})", R::Refuses),
      leaves<Plain>("PastByteRange", R"({"u8": 256})", R::Refuses),
      leaves<Plain>("PastSixtyFourBits", R"({"size": 18446744073709551616})", R::Refuses),
      leaves<Plain>("UnknownEnumName", R"({"color": "Purple"})", R::Refuses),
      leaves<Plain>("ArrayForRecord", "[]", R::Refuses),
  };
}

// Value-parameterised fixture without state of its own; each row becomes a separate test.
class PlainReaderTable : public testing::TestWithParam<PlainCase> {};

// An ASSERT that fails inside the closure ends only the closure, but the failure still counts
// against this test.
TEST_P(PlainReaderTable, AgreesWithTheGeneralReader) { GetParam().run(); }

// Full names take the form Json/PlainReaderTable.AgreesWithTheGeneralReader/Escape, which is what
// a test filter has to match.
INSTANTIATE_TEST_SUITE_P(Json, PlainReaderTable, testing::ValuesIn(plainCases()),
                         [](const testing::TestParamInfo<PlainCase>& info) {
                           // GoogleTest requires these suffixes to be unique and made of letters,
                           // digits or underscores, so a new row needs an unused name without
                           // spaces or dashes.
                           return info.param.name;
                         });

}  // namespace
}  // namespace reflection_test
