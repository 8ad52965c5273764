/*
 * Checks the JSON written for described values as exact text, reads such text back, and tests how
 * broken text is reported. `written` registers a type, serializes the value through its TypeInfo
 * and prints it with `compact`. On the way back, valueFromString parses and the reader fills the
 * target, and both put their problems into a ParseRootContext as (location, message) pairs. The
 * parse tests therefore look into the context and do not expect exceptions.
 */
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include <limits>
#include <string>

#include "common/reflection/test_types.h"
#include "reflection/FromJson.h"
#include "reflection/JsonDocument.h"
#include "reflection/Registration.h"
#include "reflection/ToJson.h"

namespace reflection_test {
namespace {

using reflection::TypeInfo;
using reflection::json::ParseErrors;
using reflection::json::ParseRootContext;

std::string compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  // An empty indentation puts everything on one line. JsonCpp keeps the members of an object
  // sorted by name, so the text does not depend on the order of the fields.
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// The type must be registered before it is serialized; passing the value by its static type keeps
// the description and the address in step.
template <typename T>
std::string written(const T& value) {
  reflection::registerType<T>();
  return compact(reflection::json::serialize(TypeInfo::getMutable<T>(), &value));
}

Everything filledEverything() {
  Everything e;
  e.flag = true;
  // A char is written as a number, so this comes out as 65 and not as "A".
  e.letter = 'A';
  e.i8 = -5;
  e.u8 = 200;
  e.i16 = -300;
  e.u16 = 65535;
  // 2147483648 does not fit an int, so the smallest value is built from one that does.
  e.i32 = -2147483647 - 1;
  e.u32 = 4294967295u;
  e.i64 = std::numeric_limits<long long>::min();
  e.u64 = std::numeric_limits<unsigned long long>::max();
  // 2^40, or 1099511627776, would be lost if the size passed through 32 bits.
  e.size = 1ull << 40;
  e.f32 = 0.5f;
  e.f64 = -2.25;
  e.text = "quote \" and tab \t";
  e.color = Color::Blue;
  e.point.x = 1;
  e.pairs.push_back(Pair(1, "one"));
  e.pairs.push_back(Pair());
  e.bits = {true, false};
  e.groups["g"] = std::vector<Point>(1);
  e.tags = {"b", "a"};
  e.maybePoint = Point();
  // One empty entry, one with a name and one number without an enumerator, written as null, "Red"
  // and "INVALID".
  e.maybeColors = {std::nullopt, Color::Red, static_cast<Color>(42)};
  return e;
}

TEST(JsonWriter, WritesEveryKind) {
  // Members in byte order of names; the empty map `counts` and the empty
  // optional `note` are left out; an enum value without enumerator is
  // INVALID.
  EXPECT_EQ(
      written(filledEverything()),
      R"({"bits":[true,false],"color":"Blue","f32":0.5,"f64":-2.25,"flag":true,)"
      R"("groups":{"g":[{"x":0,"y":0}]},"i16":-300,"i32":-2147483648,)"
      R"("i64":-9223372036854775808,"i8":-5,"letter":65,"maybeColors":[null,"Red","INVALID"],)"
      R"("maybePoint":{"x":0,"y":0},"pairs":[{"a":1,"b":"one"},{"a":0,"b":""}],)"
      R"("point":{"x":1,"y":0},"size":1099511627776,"tags":["a","b"],)"
      R"("text":"quote \" and tab \t","u16":65535,"u32":4294967295,)"
      R"("u64":18446744073709551615,"u8":200})");
}

TEST(JsonWriter, LeavesOutNullFields) {
  Everything e;
  e.counts["k"] = 1;
  e.note = "n";
  const Json::Value value = reflection::json::serialize(TypeInfo::getMutable<Everything>(), &e);
  EXPECT_EQ(compact(value["counts"]), R"({"k":1})");
  EXPECT_EQ(value["note"], "n");
  EXPECT_FALSE(value.isMember("groups"));
  EXPECT_FALSE(value.isMember("maybePoint"));

  // A map whose values all write as null is null itself.
  EXPECT_EQ(written(std::map<std::string, std::optional<int>>{{"k", std::nullopt}}), "null");
  // In an array a null keeps its place, since dropping it would shift the elements behind it. An
  // empty vector is written as [], unlike an empty map, which counts as null.
  EXPECT_EQ(written(std::vector<std::optional<int>>(3)), "[null,null,null]");
  EXPECT_EQ(written(std::vector<int>()), "[]");
}

TEST(JsonWriter, NeverWritesAliasesAndWritesSuperclassFields) {
  Names names;
  names.current = 3;
  // Capital letters come before small ones in byte order. "LEGACY" is a field's own name here; the
  // alias that differs from it only in case does not appear.
  EXPECT_EQ(written(names), R"({"LEGACY":0,"Size":0,"current":3,"size":0})");

  registerDerived();
  Derived derived;
  derived.inherited = 1;
  derived.own = 2;
  EXPECT_EQ(written(derived), R"({"inherited":1,"own":2})");

  // The opaque member has no JSON form and is left out without a trace, so only `n` remains.
  WithOpaque opaque;
  EXPECT_EQ(written(opaque), R"({"n":0})");
}

TEST(JsonWriter, ReaderReadsWhatWriterWrote) {
  reflection::registerType<Everything>();
  const TypeInfo& type = TypeInfo::getMutable<Everything>();
  const Everything original = filledEverything();
  std::ostringstream text;
  text << reflection::json::serialize(type, &original);

  Everything copy;
  copy.counts["stale"] = 1;  // absent from the text, so kept
  ParseRootContext context([] { return std::string("copy"); });
  reflection::json::fromString(copy, type, text.str(), context);
  // "INVALID" is not the name of an enumerator, so this is the one value the reader cannot take
  // back.
  EXPECT_EQ(context.getErrors(), (ParseErrors{{"copy.maybeColors[2]", "Invalid enum value"}}));
  // Undoes the two known differences, the kept stale entry and the colour that could not be read.
  // After that both values must give the same text.
  copy.counts.get().clear();
  copy.maybeColors.get()[2] = static_cast<Color>(42);
  EXPECT_EQ(written(copy), written(original));
}

TEST(ValueFromString, RefusesDuplicateKeysOnly) {
  ParseRootContext duplicate([] { return std::string("doc"); });
  const Json::Value partial = reflection::json::valueFromString(R"({"a": 1, "a": 2})", duplicate);
  ASSERT_EQ(duplicate.getErrors().size(), 1u);
  const auto& [location, message] = *duplicate.getErrors().begin();
  // The error belongs to the text as a whole, so it is reported at the root; the position within
  // the text is part of the message.
  EXPECT_EQ(location, "doc");
  EXPECT_NE(message.find("Duplicate key: 'a'"), std::string::npos) << message;
  EXPECT_NE(message.find("Line 1, Column"), std::string::npos) << message;
  // Even after an error the caller gets a value, so it has to ask the context whether parsing
  // succeeded.
  EXPECT_TRUE(partial.isObject());

  ParseRootContext cased([] { return std::string("doc"); });
  // Keys are compared byte for byte here. Two spellings of one field are noticed only later, when
  // a record is read and reports "Field has multiple values".
  const Json::Value value = reflection::json::valueFromString(R"({"a": 1, "A": 2})", cased);
  EXPECT_FALSE(cased.hasErrors());
  EXPECT_EQ(value["A"], 2);
}

TEST(ValueFromString, AcceptsCommentsAndIgnoresTrailingText) {
  ParseRootContext context([] { return std::string("doc"); });
  EXPECT_EQ(reflection::json::valueFromString("// note\n{\"a\": /* one */ 1}", context)["a"], 1);
  // Parsing stops after the first complete value, so "1 and more" gives 1 without an error.
  EXPECT_EQ(reflection::json::valueFromString("1 and more", context), 1);
  EXPECT_FALSE(context.hasErrors());
}

TEST(ValueFromString, ReportsInsteadOfRaising) {
  // JsonCpp throws once nesting passes its stack limit, and valueFromString must turn that
  // exception into a single error.
  const std::string deep(5000, '[');
  ParseRootContext context([] { return std::string("doc"); });
  Json::Value value;
  EXPECT_NO_THROW(value = reflection::json::valueFromString(deep, context));
  EXPECT_EQ(context.getErrors().size(), 1u);

  ParseRootContext empty([] { return std::string("doc"); });
  // An empty text holds no value at all, so the result is null together with one error, unlike the
  // text "null", which is valid.
  EXPECT_TRUE(reflection::json::valueFromString("", empty).isNull());
  EXPECT_EQ(empty.getErrors().size(), 1u);
}

TEST(FromString, TextThatIsNotJsonGivesTwoRootErrors) {
  reflection::registerType<Pair>();
  Pair pair(3, "keep");
  ParseRootContext context([] { return std::string("doc"); });
  reflection::json::fromString(pair, TypeInfo::getMutable<Pair>(), "not json", context);
  // The parser reports its own error, and what it returns is then still read as a Pair, which adds
  // "Expected object". Callers must be ready for both errors at the same location.
  ASSERT_EQ(context.getErrors().size(), 2u);
  for (const auto& [location, message] : context.getErrors()) EXPECT_EQ(location, "doc");
  EXPECT_EQ(context.getErrors().count({"doc", "Expected object"}), 1u);
  EXPECT_TRUE(pair == Pair(3, "keep"));
}

}  // namespace
}  // namespace reflection_test
