// The process-wide credits record from its first use on, and its JSON text.
// A binary of its own, so that no other test has merged into the record.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CreditTexts.h"
#include "Credits.h"

namespace {

Json::Value parsed(const std::string& text) {
  Json::CharReaderBuilder builder;
  Json::Value value;
  std::string errors;
  std::istringstream in(text);
  EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << errors;
  return value;
}

// The writer's default form, spelled out: tab indentation, " : " after a
// name, members in ascending name order, no line end after the last brace.
std::string expectedText(const Credits& credits) {
  std::string text = "{\n\t\"libraries\" : \n\t[\n";
  bool first = true;
  for (const LicenseInfo& entry : credits.libraries.get()) {
    if (!first) text += ",\n";
    first = false;
    text += "\t\t{\n";
    text += "\t\t\t\"license\" : " + Json::valueToQuotedString(entry.license.get().c_str()) + ",\n";
    text += "\t\t\t\"name\" : " + Json::valueToQuotedString(entry.name.get().c_str()) + ",\n";
    text += "\t\t\t\"url\" : " + Json::valueToQuotedString(entry.url.get().c_str()) + ",\n";
    text += "\t\t\t\"version\" : " + Json::valueToQuotedString(entry.version.get().c_str()) + "\n";
    text += "\t\t}";
  }
  return text + "\n\t]\n}";
}

TEST(CreditsFromFirstUseTest, HoldTheFourteenComponentsInDisplayOrder) {
  registerLicenseTypes();
  std::vector<std::pair<std::string, std::string>> credited;
  for (const LicenseInfo& entry : getCredits().libraries.get()) {
    credited.emplace_back(entry.name, entry.version);
    EXPECT_EQ(entry.url.get().rfind("https://", 0), 0u) << entry.url.get();
    EXPECT_FALSE(entry.license.get().empty()) << entry.name.get();
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"libhydrogen", "01c3ec04079f93b0f7b798ab7616ac483efea132"},
      {"Date", "2.4.1"},
      {"Base64", "920f926"},
      {"string_view lite", "1.1.0+ (d829530c)"},
      {"DebugBreak library", "5d620814"},
      {"UTF8-CPP", "2.3.4"},
      {"optional-lite", "3.1.1"},
      {"zlib", "1.2.11"},
      {"libcurl", "7.71.1"},
      {"Amalgamated version of jsoncpp", "1.8.4+ (2baad492)"},
      {"SHA-1 implementation in C++", "1.0"},
      {"Catch", "1.5.6"},
      {"cxxopts", "2.2.0"},
      {"lzma SDK", "1505"}};
  EXPECT_EQ(credited, expected);
  EXPECT_EQ(getCredits().libraries.get()[10].license.get(), "100% Public Domain");
}

TEST(CreditsFromFirstUseTest, SerializeInTheWritersDefaultForm) {
  const std::string text = getSerializedCredits();
  EXPECT_EQ(text, expectedText(getCredits()));
  // Line breaks of the licences are escapes, never raw line feeds inside a
  // value.
  EXPECT_NE(text.find("\\n"), std::string::npos);
  // The same content as the compiled-in text: the merge of the network
  // library's credits added nothing.
  EXPECT_EQ(parsed(text), parsed(COMMON_LICENSES));
  EXPECT_EQ(parsed(text)["libraries"].size(), 14u);
}

}  // namespace
