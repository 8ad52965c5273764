// Which errors a refused manifest logs, and in which order.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ferrow/Manifests.h"
#include "reflection/JsonDocument.h"
#include "reflection/JsonParseContext.h"
#include "support/logging/captured_log.h"

namespace ferrow {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// The JSON library's own error text for `text`.
std::string parserError(const std::string& text) {
  reflection::json::ParseRootContext context([] { return std::string(); });
  reflection::json::valueFromString(text, context);
  EXPECT_THAT(context.getErrors(), SizeIs(1));
  return context.getErrors().empty() ? std::string() : context.getErrors().begin()->second;
}

class ManifestReadingTest : public ::testing::Test {
 protected:
  void SetUp() override { init(); }

  std::vector<std::string> messages() const {
    return logging::testing::severityAndMessages(log.lines());
  }

  logging::testing::CapturedLog log;
};

TEST_F(ManifestReadingTest, TextThatIsNotJsonLogsTheParserErrorAtTheRoot) {
  const std::string page = "<html><body>502 Bad Gateway</body></html>";
  EXPECT_FALSE(readProductManifest(page));
  // Nothing was parsed, so the null read as the document adds its own error.
  EXPECT_THAT(messages(),
              ElementsAre("Error Error parsing manifest: ProductManifest.json: " + parserError(page),
                          "Error Error parsing manifest: ProductManifest.json: Expected object"));
}

TEST_F(ManifestReadingTest, EmptyReleaseTextIsParsedAndRefused) {
  EXPECT_FALSE(readReleaseManifest(""));
  EXPECT_THAT(messages(),
              ElementsAre("Error Error parsing manifest: ProductManifest.json: " + parserError(""),
                          "Error Error parsing manifest: ProductManifest.json: Expected object"));
}

TEST_F(ManifestReadingTest, ErrorsAreLoggedByLocationAndMessageEachOnce) {
  // The two errors under "x" have one location and message: the entry
  // "x].downloads[y" is no object, and neither is the download "y" of "x".
  const std::string text = R"({"files": {
      "z": {"type": 1},
      "x].downloads[y": 5,
      "x": {"downloads": {"y": 5}, "Executable": 1, "executable": false},
      "a": {"target": []}
  }})";
  EXPECT_FALSE(readReleaseManifest(text));
  const std::string head = "Error Error parsing manifest: ProductManifest.json.files";
  EXPECT_THAT(messages(), ElementsAre(head + "[a].target: Expected string value",
                                      head + "[x].Executable: Expected boolean value",
                                      head + "[x].downloads[y]: Expected object",
                                      head + "[z].type: Expected enum name"));
}

TEST_F(ManifestReadingTest, ParserErrorComesFirstAndWhatWasParsedIsStillRead) {
  // Cut off after two complete members.
  const std::string text = R"({"b": 1, "a": [{"mode": 1}], )";
  EXPECT_FALSE(readProductManifest(text));
  const std::vector<std::string> logged = messages();
  ASSERT_THAT(logged, SizeIs(3));
  EXPECT_EQ(logged[0], "Error Error parsing manifest: ProductManifest.json: " + parserError(text));
  EXPECT_EQ(logged[1], "Error Error parsing manifest: ProductManifest.json[a][0].mode: Unknown key");
  EXPECT_EQ(logged[2], "Error Error parsing manifest: ProductManifest.json[b]: Expected array");
}

TEST_F(ManifestReadingTest, AcceptedDocumentLogsNothing) {
  const auto product = readProductManifest(R"({"b": [{}], "a": []})");
  ASSERT_TRUE(product);
  EXPECT_EQ(product->size(), 2u);
  EXPECT_THAT(messages(), IsEmpty());
}

// The plain part of a text read first must not decide the outcome: the
// whole text is read again by the general reader once a later entry is of
// a form the plain reading leaves to it.
TEST_F(ManifestReadingTest, LaterEntryOfAnotherFormIsReadWithTheWholeText) {
  const std::string entry = R"({"type": "File", "downloads": {"raw": {"sha1": "s", "size": 3,
      "url": "https:\/\/example.invalid\/x"}}})";
  const auto manifest = readReleaseManifest(R"({"files": {"a": {"type": "Directory"},
      "a/b": )" + entry + "}}");
  ASSERT_TRUE(manifest);
  const auto& files = manifest->files.get();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files.at("a").type.get(), SourceType::Directory);
  const Downloadable& raw = files.at("a/b").downloads.get().at("raw");
  EXPECT_EQ(raw.url.get(), "https://example.invalid/x");
  EXPECT_EQ(raw.size.get(), 3u);
  EXPECT_THAT(messages(), IsEmpty());
}

TEST_F(ManifestReadingTest, RefusedReleaseTextLogsTheGeneralReadersErrors) {
  EXPECT_FALSE(readReleaseManifest(R"({"files": {"a": {"type": "File", "Type": "Link"}}})"));
  EXPECT_THAT(messages(), ElementsAre("Error Error parsing manifest: ProductManifest.json.files[a]"
                                      ".type: Field has multiple values"));
}

}  // namespace
}  // namespace ferrow
