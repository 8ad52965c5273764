// The event and reply records: their JSON form and their registrations.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <json/writer.h>

#include "reflection/JsonDocument.h"
#include "reflection/JsonParseContext.h"
#include "reflection/StructInfo.h"
#include "reflection/ToJson.h"
#include "reflection/TypeInfo.h"
#include "utils/SentryBreadCrumbRecord.h"
#include "utils/SentryMessage.h"

namespace {

using ::reflection::StructInfo;
using ::reflection::TypeInfo;
using ::sentry::details::PostResponseBody;
using ::sentry::details::SentryBreadCrumb;
using ::sentry::details::SentryMessage;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using ::testing::SizeIs;

// Checks the records that make up a report and its reply, both as C++ objects and as the JSON that
// reflection makes of them. The tests build events and breadcrumbs, write them out through their
// registered type information and compare the whole text, so a change in field names, order or
// layout shows up here. Others cover the registrations themselves, the limit on breadcrumbs, the
// rules for tags, the reset between events and the reading of a reply. Times stamped by the
// records are checked by reading the system clock in whole seconds before and after.
long long nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The event as the client writes it into a report.
std::string written(const SentryMessage& event) {
  // The builder's default settings give the tabs and the " : " that the expected texts spell out.
  // The type information and the address must belong to the same record type, since the serializer
  // finds the fields through them.
  return Json::writeString(
      Json::StreamWriterBuilder(),
      reflection::json::serialize(TypeInfo::getMutable<SentryMessage>(),
                                  &event));
}

// The constructor stamps the current time, so the timestamp is overwritten afterwards to keep the
// expected text fixed.
SentryBreadCrumb crumb(const std::string& level, const std::string& category,
                       const std::string& message, long long timestamp) {
  SentryBreadCrumb record(level, category, "default");
  record.message = message;
  record.timestamp = timestamp;
  return record;
}

// Keeps the order of registration, which the caller compares as well as the names.
std::vector<std::string> fieldNames(const StructInfo& info) {
  std::vector<std::string> names;
  for (const auto& field : info.fields) names.push_back(field.name);
  return names;
}

// Being registered does not mean being written: message, breadcrumbs and extra are left out of a
// fresh event. Empty strings, a zero timestamp and an empty tag list are written all the same.
TEST(SentryMessage, FreshEventIsWrittenWithItsFixedMembersOnly) {
  EXPECT_EQ(written(SentryMessage()),
            "{\n"
            "\t\"culprit\" : \"\",\n"
            "\t\"event_id\" : \"\",\n"
            "\t\"platform\" : \"\",\n"
            "\t\"release\" : \"\",\n"
            "\t\"tags\" : [],\n"
            "\t\"timestamp\" : 0\n"
            "}");
}

// Object keys come out sorted, so culprit precedes release although release is registered first.
// Arrays keep the order of insertion, which is why os stays before arch. Breadcrumbs sit in an
// object under "values", and each tag is a pair of key and value.
TEST(SentryMessage, EventWithBreadCrumbsAndTagsIsWrittenInKeyOrder) {
  SentryMessage event;
  event.release = "launcher-bootstrap@1.0";
  event.event_id = "0123456789ab4def0123456789abcdef";
  event.culprit = "Foo(12)";
  event.timestamp = 1600000001;
  event.message = "Foo(12) Boom";
  EXPECT_TRUE(event.addTag("os", "macOS"));
  EXPECT_TRUE(event.addTag("arch", "x86_64"));
  event.addBreadCrumb(crumb("warning", "update", "first", 1600000000));
  event.addBreadCrumb(crumb("info", "file", "second", 1600000001));

  EXPECT_EQ(written(event),
            "{\n"
            "\t\"breadcrumbs\" : \n"
            "\t{\n"
            "\t\t\"values\" : \n"
            "\t\t[\n"
            "\t\t\t{\n"
            "\t\t\t\t\"category\" : \"update\",\n"
            "\t\t\t\t\"level\" : \"warning\",\n"
            "\t\t\t\t\"message\" : \"first\",\n"
            "\t\t\t\t\"timestamp\" : 1600000000,\n"
            "\t\t\t\t\"type\" : \"default\"\n"
            "\t\t\t},\n"
            "\t\t\t{\n"
            "\t\t\t\t\"category\" : \"file\",\n"
            "\t\t\t\t\"level\" : \"info\",\n"
            "\t\t\t\t\"message\" : \"second\",\n"
            "\t\t\t\t\"timestamp\" : 1600000001,\n"
            "\t\t\t\t\"type\" : \"default\"\n"
            "\t\t\t}\n"
            "\t\t]\n"
            "\t},\n"
            "\t\"culprit\" : \"Foo(12)\",\n"
            "\t\"event_id\" : \"0123456789ab4def0123456789abcdef\",\n"
            "\t\"message\" : \"Foo(12) Boom\",\n"
            "\t\"platform\" : \"\",\n"
            "\t\"release\" : \"launcher-bootstrap@1.0\",\n"
            "\t\"tags\" : \n"
            "\t[\n"
            "\t\t[\n"
            "\t\t\t\"os\",\n"
            "\t\t\t\"macOS\"\n"
            "\t\t],\n"
            "\t\t[\n"
            "\t\t\t\"arch\",\n"
            "\t\t\t\"x86_64\"\n"
            "\t\t]\n"
            "\t],\n"
            "\t\"timestamp\" : 1600000001\n"
            "}");
}

// Only the constructor with arguments reads the clock; a default record keeps timestamp 0.
TEST(SentryBreadCrumbRecord, DefaultsAndTheStampingConstructor) {
  const SentryBreadCrumb fresh;
  EXPECT_EQ(fresh.level, "info");
  EXPECT_EQ(fresh.timestamp, 0);
  EXPECT_EQ(fresh.message, "");
  EXPECT_EQ(fresh.category, "");
  EXPECT_EQ(fresh.type, "default");

  // Reading the clock on both sides lets the test pass even if the second changes while the record
  // is made.
  const long long before = nowSeconds();
  const SentryBreadCrumb made("error", "network", "default");
  const long long after = nowSeconds();
  EXPECT_EQ(made.level, "error");
  EXPECT_EQ(made.category, "network");
  EXPECT_EQ(made.message, "");
  EXPECT_GE(made.timestamp, before);
  EXPECT_LE(made.timestamp, after);
}

TEST(SentryMessage, RegistersItsFieldsOnceInDeclarationOrder) {
  // Registration is repeated and several records are built because neither may append the fields
  // again; a duplicate would make the exact lists below fail.
  sentry::details::registerTypes();
  sentry::details::registerTypes();
  SentryMessage more[3];
  (void)more;
  EXPECT_THAT(fieldNames(StructInfo::getMutable<SentryMessage>()),
              ElementsAre("release", "platform", "event_id", "culprit",
                          "timestamp", "message", "tags", "breadcrumbs",
                          "extra"));
  EXPECT_THAT(fieldNames(StructInfo::getMutable<SentryBreadCrumb>()),
              ElementsAre("level", "timestamp", "message", "category", "type"));
  EXPECT_THAT(fieldNames(StructInfo::getMutable<PostResponseBody>()),
              ElementsAre("id"));
}

TEST(SentryMessage, KeepsTheLastThreeHundredBreadCrumbsInOrderOfArrival) {
  SentryMessage event;
  // One more than the limit of 300. The add that pushes out the oldest still returns true.
  for (int i = 1; i <= 301; ++i) {
    EXPECT_TRUE(event.addBreadCrumb(
        crumb("info", "update", "crumb " + std::to_string(i), i)));
  }
  ASSERT_THAT(event.breadcrumbs, SizeIs(1));
  const auto& values = event.breadcrumbs.at("values");
  ASSERT_THAT(values, SizeIs(300));
  for (int i = 0; i < 300; ++i) {
    // Crumb 1 was dropped, so index 0 holds crumb 2 and index 299 holds crumb 301.
    EXPECT_EQ(values[i].message, "crumb " + std::to_string(i + 2));
  }
}

// A refused tag must leave nothing behind, so only the last pair is in the list.
TEST(SentryMessage, TagsNeedAKeyAndAValue) {
  SentryMessage event;
  EXPECT_FALSE(event.addTag("", "macOS"));
  EXPECT_FALSE(event.addTag("os", ""));
  EXPECT_TRUE(event.addTag("os", "macOS"));
  EXPECT_THAT(event.tags,
              ElementsAre(ElementsAre("os", "macOS")));
}

TEST(SentryMessage, NewEventKeepsBreadCrumbsAndTagsOnly) {
  SentryMessage event;
  event.addTag("os", "macOS");
  event.addBreadCrumb(crumb("info", "update", "kept", 5));
  event.culprit = "Foo(1)";
  event.message = "Foo(1) old";

  const long long before = nowSeconds();
  // The reset stamps the time, draws a new id and clears what belonged to the old event. The
  // message becomes an absent value, not an empty string.
  event.resetAsNewEvent();
  const std::string firstId = event.event_id;
  EXPECT_GE(event.timestamp, before);
  EXPECT_LE(event.timestamp, nowSeconds());
  EXPECT_EQ(event.culprit, "");
  EXPECT_FALSE(event.message.has_value());
  EXPECT_THAT(event.tags, SizeIs(1));
  ASSERT_THAT(event.breadcrumbs.at("values"), SizeIs(1));
  EXPECT_EQ(event.breadcrumbs.at("values")[0].message, "kept");

  // Each reset must give another id, or two reports would pass for the same event.
  event.resetAsNewEvent();
  EXPECT_NE(event.event_id, firstId);
}

TEST(SentryMessage, EventIdsAreRandomVersionFourHexDigits) {
  std::set<std::string> ids;
  for (int i = 0; i < 50; ++i) {
    const std::string id = sentry::details::generateId();
    // The whole id must match: 32 lowercase hex digits without dashes, the thirteenth being the
    // version 4, as in 0123456789ab4def0123456789abcdef.
    EXPECT_THAT(id, MatchesRegex("[0-9a-f]{12}4[0-9a-f]{19}"));
    ids.insert(id);
  }
  // The set merges equal ids, so a size of 50 means that no two were the same.
  EXPECT_THAT(ids, SizeIs(50));
}

// Each error pairs a path with a text. The path is the root name supplied by the context, here
// "reply", joined to the key by a dot, as in "reply.id". An unknown key is recorded like any other
// error; it is the reply handler that treats it as a mere warning.
TEST(PostResponseBody, ReadsAStringIdAndNamesWhatDoesNotFit) {
  struct Case {
    const char* reply;
    std::set<std::pair<std::string, std::string>> errors;
  };
  const Case cases[] = {
      {R"({"id": "abc"})", {}},
      {R"({"id": 5})", {{"reply.id", "Expected string value"}}},
      {R"({"id": "abc", "other": 1})", {{"reply.other", "Unknown key"}}},
  };
  for (const Case& c : cases) {
    // The context collects errors, so each case needs its own or it would see those of the case
    // before.
    reflection::json::ParseRootContext context(
        [] { return std::string("reply"); });
    PostResponseBody body;
    reflection::json::fromString(body, TypeInfo::getMutable<PostResponseBody>(),
                                 c.reply, context);
    std::set<std::pair<std::string, std::string>> errors(
        context.getErrors().begin(), context.getErrors().end());
    EXPECT_EQ(errors, c.errors) << c.reply;
  }
}

}  // namespace
