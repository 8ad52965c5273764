// The JSON reader, as one table of (type, JSON text) -> resulting value and
// (location, message) pairs. Every case reads into a value that starts as
// given, under a root context named "R".

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/reflection/test_types.h"
#include "reflection/FromJson.h"
#include "reflection/JsonDocument.h"
#include "reflection/Registration.h"

namespace reflection_test {
namespace {

using reflection::json::ParseContext;
using reflection::json::ParseErrors;
using reflection::json::ParseRootContext;

struct WithOptional : reflection::ReflectedStruct {
  REFLECTION_FIELD(WithOptional, note, "note", std::optional<std::string>);
  // get() hands out the value inside the field wrapper, so the comparison also tells an empty
  // optional from an empty string.
  bool operator==(const WithOptional& o) const { return note.get() == o.note.get(); }
};

struct NestedMap : reflection::ReflectedStruct {
  // A map of vectors inside a record makes a location pass through a member, a key and an index.
  REFLECTION_FIELD(NestedMap, a, "a", std::map<std::string, std::vector<int>>);
  bool operator==(const NestedMap& o) const { return a.get() == o.a.get(); }
};

// Filled from a string "a:b" as well as from an object; a bare number is
// turned into {"a": number} before reading.
struct Flexible : reflection::ReflectedStruct {
  // A bare number fills only this field; `b` then keeps what it held.
  REFLECTION_FIELD(Flexible, a, "a", int);
  REFLECTION_FIELD(Flexible, b, "b", std::string);
  bool operator==(const Flexible& o) const { return a == o.a && b.get() == o.b.get(); }
};

void registerTestTypes() {
  // The initialiser of a local static runs once, at the first call. Without that, each case would
  // push another hook onto the shared description of Flexible.
  static const bool done = [] {
    registerDerived();
    reflection::registerType<Flexible>();
    auto& flexible = reflection::StructInfo::getMutable<Flexible>();
    // Splits at the first colon: "5:five" gives a = 5 and b = "five". The text has to begin with a
    // number, as std::stoi throws when it finds none.
    flexible.fromString = [](void* data, const std::string& text) {
      auto& target = *static_cast<Flexible*>(data);
      const auto colon = text.find(':');
      target.a = std::stoi(text.substr(0, colon));
      target.b = text.substr(colon + 1);
    };
    // The hook sees the JSON value before the record is read and may replace it. 9 becomes {"a":
    // 9}, while strings and objects pass through unchanged, which keeps the path through
    // fromString open.
    flexible.preReadHooks.push_back([](Json::Value& value) {
      if (!value.isNumeric()) return;
      // Built separately because the old value has to become a member of the new one before it is
      // overwritten.
      Json::Value wrapped(Json::objectValue);
      wrapped["a"] = value;
      value = wrapped;
    });
    return true;
  }();
  (void)done;
}

using Errors = std::vector<std::pair<std::string, std::string>>;

// Hiding the value type behind a std::function lets cases for int, records and containers share
// one table.
struct ReaderCase {
  std::string name;
  std::function<void()> run;
};

// gtest prints a parameter with this operator when a case fails; without it the output would be
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const ReaderCase& c) { return os << c.name; }

// Reads `json` into a T that starts as `start`.
template <typename T>
ReaderCase readsInto(std::string name, std::string json, T start, T expected, Errors errors = {}) {
  // Everything is captured by copy, since the arguments are gone when the case runs. Registration
  // happens inside the lambda as well, so building the table does not depend on any type being
  // registered.
  return {std::move(name), [json, start, expected, errors] {
            registerTestTypes();
            reflection::registerType<T>();
            // Parsing gets a context of its own, so a mistake in the JSON text of a case stops
            // that case here and is not taken for an error of the reader under "R".
            ParseRootContext parsing([] { return std::string("document"); });
            Json::Value value = reflection::json::valueFromString(json, parsing);
            ASSERT_FALSE(parsing.hasErrors()) << json;

            // The captured copy is const inside the lambda, and the reader needs a value it can
            // change.
            T target = start;
            ParseRootContext context([] { return std::string("R"); });
            reflection::json::deserialize(reflection::TypeInfo::getMutable<T>(), &target, value,
                                          context);
            // The list is turned into a ParseErrors, which is searched by whole pairs, so a case
            // must give the exact text of both location and message.
            EXPECT_EQ(context.getErrors(), ParseErrors(errors.begin(), errors.end())) << json;
            // The value is checked even when errors are expected, because a case also states what
            // a failed read leaves behind.
            EXPECT_TRUE(target == expected) << json;
          }};
}

// T() starts numbers at zero and strings empty, so a target left untouched looks the same as one
// set to zero. Cases that must tell the two apart use readsInto with a different start, such as 7.
template <typename T>
ReaderCase reads(std::string name, std::string json, T expected, Errors errors = {}) {
  return readsInto<T>(std::move(name), std::move(json), T(), std::move(expected),
                      std::move(errors));
}

const std::string kOutOfRange = "Value out of range";

// Containers differ in what they keep. A vector takes the length of the array but reads into the
// elements it has: [{"a": 5}] over Pair(1, "keep") gives Pair(5, "keep"). A map keeps entries the
// text does not name, so {"k": 1} over {"old": 7} leaves both. A set is replaced, and an element
// that fails still goes in as a default value: [1, "x"] gives {0, 1} and an error at R[1]. A value
// of the wrong kind leaves the whole target alone.
std::vector<ReaderCase> readerCases() {
  using Ints = std::vector<int>;
  using Bools = std::vector<bool>;
  using IntMap = std::map<std::string, int>;
  using OptText = std::optional<std::string>;
  // Makes T unsigned long long where it is deduced, as a plain 1 would give int. The number cases
  // rest on these rules: reals are cut toward zero, so -1.9 gives -1, but an unsigned target
  // refuses -0.5 although it would be cut to 0, and accepts -0.0. Doubles just below 2^64 are 2048
  // apart, so 18446744073709549568.0 is the largest real that fits, and 18446744073709551616,
  // which is 2^64, is refused.
  const auto ull = [](unsigned long long v) { return v; };
  return {
      // Records: members by name, in any order, unknown ones reported.
      reads("RecordUnknownKeyDoesNotStopReading", R"({"a": 1, "c": 2, "b": "x"})", Pair(1, "x"),
            {{"R.c", "Unknown key"}}),
      reads("RecordNamesIgnoreCase", R"({"A": 3, "B": "y"})", Pair(3, "y")),
      reads("RecordFieldGivenTwice", R"({"A": 1, "a": 2})", Pair(2, ""),
            {{"R.a", "Field has multiple values"}}),
      reads("RecordFieldGivenTwiceAfterAnEarlierError", R"({"0": 1, "A": 1, "a": 2})", Pair(2, ""),
            {{"R.0", "Unknown key"}, {"R.a", "Field has multiple values"}}),
      reads("RecordMemberWithErrorIsNotCounted", R"({"A": "x", "a": 2})", Pair(2, ""),
            {{"R.A", "Expected integer"}}),
      reads("RecordEmptyMemberName", R"({"": 1, "a": 4})", Pair(4, ""),
            {{"R.", "Invalid component entry key, expected string"}}),
      readsInto("RecordGivenArrayIsUnchanged", "[1]", Pair(7, "keep"), Pair(7, "keep"),
                {{"R", "Expected object"}}),
      readsInto("RecordGivenStringWithoutFromString", R"("text")", Pair(7, "keep"), Pair(7, "keep"),
                {{"R", "Expected object"}}),
      readsInto("RecordAbsentFieldsKeepValues", "{}", Pair(7, "keep"), Pair(7, "keep")),
      reads("RecordLaterCaseTwinHidesEarlierField", R"({"SIZE": 4})",
            [] {
              // "SIZE" matches the names "Size" and "size" alike when case is ignored. The field
              // declared later, `upper`, takes the value.
              Names n;
              n.upper = 4;
              return n;
            }()),
      reads("RecordAliasName", R"({"current": 1})",
            [] {
              Names n;
              n.current = 1;
              return n;
            }()),
      reads("RecordFieldNamedLikeAnAliasHidesIt", R"({"legacy": 2})",
            [] {
              // A field's own name goes before an alias: "legacy" matches the field written as
              // "LEGACY" when case is ignored, so the value lands in `shadow`.
              Names n;
              n.shadow = 2;
              return n;
            }()),
      reads("RecordNestedLocation", R"({"a": {"b": [0, "x"]}})",
            [] {
              NestedMap m;
              // The 0 is read; "x" fails and leaves the newly added second element at 0, so the
              // vector still has two. The location grows with each level: R, then .a for the
              // member, [b] for the key and [1] for the index.
              m.a = {{"b", {0, 0}}};
              return m;
            }(),
            {{"R.a[b][1]", "Expected integer"}}),
      reads("RecordSuperclassFields", R"({"own": 1, "Inherited": 2, "other": 3})",
            [] {
              // "Inherited" reaches the superclass field despite its capital letter, so names are
              // matched in the same way at both levels. "other" belongs to neither and is reported
              // once.
              Derived d;
              d.own = 1;
              d.inherited = 2;
              return d;
            }(),
            {{"R.other", "Unknown key"}}),
      reads("RecordFromString", R"("5:five")",
            [] {
              // A string is accepted only because Flexible sets fromString; a Pair given a string
              // reports "Expected object" and stays unchanged.
              Flexible f;
              f.a = 5;
              f.b = "five";
              return f;
            }()),
      reads("RecordPreReadHookRewritesValue", "9",
            [] {
              // Without the hook a bare number would not be an object. `b` is missing from the
              // wrapped value and stays empty.
              Flexible f;
              f.a = 9;
              return f;
            }()),
      readsInto(
          "RecordUnknownKindIsLeftAlone", R"({"opaque": 5, "n": 1})",
          [] {
            // Starting at 3 while the text says 5 shows that the reader skips the member; it adds
            // no error either.
            WithOpaque w;
            w.opaque = Opaque{3};
            return w;
          }(),
          [] {
            WithOpaque w;
            w.opaque = Opaque{3};
            // The member after the skipped one is still read.
            w.n = 1;
            return w;
          }()),

      // Optionals.
      readsInto<OptText>("OptionalNullEmpties", "null", OptText("x"), std::nullopt),
      reads<OptText>("OptionalValue", R"("s")", OptText("s")),
      reads<OptText>("OptionalWrongTypeUsesSameLocation", "1", OptText(""),
                     {{"R", "Expected string value"}}),
      readsInto(
          "OptionalAbsentMemberKeepsState", "{}",
          [] {
            // A missing member is not the same as null: null empties an optional, as
            // OptionalNullEmpties shows, while a missing one leaves "keep" in place.
            WithOptional w;
            w.note = "keep";
            return w;
          }(),
          [] {
            WithOptional w;
            w.note = "keep";
            return w;
          }()),
      reads<std::optional<Point>>("OptionalRecordIsEmplaced", R"({"x": 1})",
                                  [] {
                                    // The optional starts empty, so a default Point has to be
                                    // created before there is anything to read into. Only x comes
                                    // from the text.
                                    Point p;
                                    p.x = 1;
                                    return std::optional<Point>(p);
                                  }()),

      // Enums.
      reads("EnumNameIgnoresCase", R"("bLuE")", Color::Blue),
      readsInto("EnumNumberIsNotAName", "5", Color::Red, Color::Red, {{"R", "Expected enum name"}}),
      readsInto("EnumUnknownName", R"("Purple")", Color::Red, Color::Red,
                {{"R", "Invalid enum value"}}),

      // Signed integers.
      reads("IntMax", "2147483647", 2147483647),
      reads("IntMin", "-2147483648", -2147483647 - 1),
      readsInto("IntAboveMax", "2147483648", 7, 7, {{"R", kOutOfRange}}),
      reads("IntRealTruncates", "1.9", 1),
      reads("IntNegativeRealTruncates", "-1.9", -1),
      readsInto("IntGivenBoolean", "true", 7, 7, {{"R", "Expected integer"}}),
      readsInto("IntGivenNull", "null", 7, 7, {{"R", "Expected integer"}}),
      readsInto("IntGivenString", R"("1")", 7, 7, {{"R", "Expected integer"}}),
      reads<char>("CharIsSignedByte", "-128", char(-128)),
      readsInto<char>("CharAboveSignedByte", "128", 'a', 'a', {{"R", kOutOfRange}}),
      readsInto<signed char>("SignedCharBelowMin", "-129", 1, 1, {{"R", kOutOfRange}}),
      readsInto<short>("ShortAboveMax", "32768", 1, 1, {{"R", kOutOfRange}}),
      reads<long long>("LongLongMin", "-9223372036854775808", -9223372036854775807LL - 1),
      readsInto<long long>("LongLongBeyondRangeAsUnsigned", "9223372036854775808", 1, 1,
                           {{"R", kOutOfRange}}),
      readsInto<long long>("LongLongBeyondRangeAsReal", "1e19", 1, 1, {{"R", kOutOfRange}}),
      readsInto<long long>("LongLongNegativeRealBeyondRange", "-9.3e18", 1, 1,
                           {{"R", kOutOfRange}}),
      reads<std::int64_t>("Int64", "-5", -5),

      // Unsigned integers.
      reads<unsigned char>("UnsignedCharMax", "255", 255),
      readsInto<unsigned char>("UnsignedCharAboveMax", "256", 1, 1, {{"R", kOutOfRange}}),
      readsInto<unsigned char>("UnsignedCharNegative", "-1", 1, 1, {{"R", kOutOfRange}}),
      readsInto<unsigned char>("UnsignedCharNegativeReal", "-0.5", 1, 1, {{"R", kOutOfRange}}),
      readsInto<unsigned char>("UnsignedCharNegativeZero", "-0.0", 1, 0),
      readsInto<unsigned char>("UnsignedCharGivenString", R"("1")", 1, 1,
                               {{"R", "Expected non-negative integer"}}),
      readsInto<unsigned char>("UnsignedCharGivenBoolean", "false", 1, 1,
                               {{"R", "Expected non-negative integer"}}),
      readsInto<unsigned short>("UnsignedShortAboveMax", "65536", 1, 1, {{"R", kOutOfRange}}),
      readsInto<unsigned int>("UnsignedIntAboveMax", "4294967296", 1, 1, {{"R", kOutOfRange}}),
      reads<unsigned int>("UnsignedIntRealTruncates", "4294967295.9", 4294967295u),
      reads("UnsignedLongLongMax", "18446744073709551615", ull(18446744073709551615ULL)),
      reads("UnsignedLongLongLargestRealBelowLimit", "18446744073709549568.0",
            ull(18446744073709549568ULL)),
      readsInto("UnsignedLongLongTwoTo64", "18446744073709551616", ull(1), ull(1),
                {{"R", kOutOfRange}}),
      readsInto("UnsignedLongLongHugeReal", "1e30", ull(1), ull(1), {{"R", kOutOfRange}}),
      reads<std::uint64_t>("UInt64", "12", 12),
      readsInto<std::uint64_t>("UInt64Negative", "-12", 1, 1, {{"R", kOutOfRange}}),

      // Other primitives.
      reads("Bool", "true", true),
      readsInto("BoolGivenNumber", "1", false, false, {{"R", "Expected boolean value"}}),
      reads("Float", "0.5", 0.5f),
      reads("FloatFromInteger", "3", 3.0f),
      readsInto("FloatGivenBoolean", "true", 1.0f, 1.0f, {{"R", "Expected floating-point number"}}),
      reads("Double", "-2.25", -2.25),
      readsInto("DoubleGivenString", R"("1")", 1.0, 1.0,
                {{"R", "Expected double-precision floating-point number"}}),
      reads<std::string>("String", R"("a\u0000b")", std::string("a\0b", 3)),
      readsInto<std::string>("StringGivenNumber", "5", "keep", "keep",
                             {{"R", "Expected string value"}}),

      // Vectors.
      readsInto("VectorShrinks", "[1, 2, 3]", Ints{9, 9, 9, 9, 9}, Ints{1, 2, 3}),
      readsInto("VectorFromEmptyArray", "[]", Ints{9, 9}, Ints{}),
      reads("VectorElementError", R"([1, "x", 3])", Ints{1, 0, 3}, {{"R[1]", "Expected integer"}}),
      readsInto("VectorGivenObject", "{}", Ints{4}, Ints{4}, {{"R", "Expected array"}}),
      readsInto("VectorReadsElementsInPlace", R"([{"a": 5}])",
                std::vector<Pair>{Pair(1, "keep"), Pair(2, "gone")},
                std::vector<Pair>{Pair(5, "keep")}),
      reads("VectorOfRecordsLocations", R"([{"a": 5}, {"z": 1}])",
            std::vector<Pair>{Pair(5, ""), Pair(0, "")}, {{"R[1].z", "Unknown key"}}),
      readsInto("VectorOfBool", "[true, 5, false]", Bools{}, Bools{true, false, false},
                {{"R[1]", "Expected boolean value"}}),
      readsInto("VectorOfBoolKeepsElementOnError", R"([false, "x"])", Bools{true, true},
                Bools{false, true}, {{"R[1]", "Expected boolean value"}}),

      // Maps: keys byte for byte.
      reads("MapKeysAreExact", R"({"k": 1, "K": 2})", IntMap{{"K", 2}, {"k", 1}}),
      readsInto("MapKeepsUnnamedEntries", R"({"k": 1})", IntMap{{"old", 7}},
                IntMap{{"k", 1}, {"old", 7}}),
      reads("MapValueError", R"({"k": "x"})", IntMap{{"k", 0}}, {{"R[k]", "Expected integer"}}),
      reads("MapKeyIsNotEscaped", R"({"a.b[c]": "x"})", IntMap{{"a.b[c]", 0}},
            {{"R[a.b[c]]", "Expected integer"}}),
      readsInto("MapGivenArray", "[]", IntMap{{"k", 1}}, IntMap{{"k", 1}},
                {{"R", "Expected object"}}),

      // Sets.
      readsInto("SetReplacesContent", "[2, 1, 2]", std::set<int>{5}, std::set<int>{1, 2}),
      reads("SetElementError", R"([1, "x"])", std::set<int>{0, 1}, {{"R[1]", "Expected integer"}}),
      readsInto("SetGivenString", R"("x")", std::set<int>{5}, std::set<int>{5},
                {{"R", "Expected array"}}),
  };
}

// Holds no state; each case brings its own target and contexts, so the cases can run in any order.
class ReaderTable : public testing::TestWithParam<ReaderCase> {};

// An assertion that fails inside run() ends only that function, so anything added after the call
// would still be executed.
TEST_P(ReaderTable, Reads) { GetParam().run(); }

INSTANTIATE_TEST_SUITE_P(Json, ReaderTable, testing::ValuesIn(readerCases()),
                         [](const testing::TestParamInfo<ReaderCase>& info) {
                           // The name becomes part of the test's name, so it has to be unique in
                           // the table and made up of letters, digits and underscores, or gtest
                           // refuses it.
                           return info.param.name;
                         });

}  // namespace
}  // namespace reflection_test
