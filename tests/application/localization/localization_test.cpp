// Looking up user messages by locale: which catalogue is chosen, what a
// rejected or missing catalogue leads to, and how the product name is put in.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "localization/localization.h"
#include "support/logging/captured_log.h"

namespace {

using ::logging::testing::CapturedLog;
using ::logging::testing::parseLine;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The English text, with "<game>" still in it, serves as the lookup key. A miss therefore shows
// this same text with "<game>" replaced by "Verdane".
const std::string DOWNLOAD_GAME = "Unable to download <game>. Please try again later.";
const std::string UPDATE_NATIVE = "Unable to update the <game> Native Launcher.";
const std::string UNINSTALL_ID =
    "You are about to uninstall the Verdane Fellreach Launcher. Would you like to uninstall the "
    "game too? Your saved game data will not be removed.";
// The line feed has to come back in the result, although the lookup matches it as a blank. The
// product name is written out here, so no placeholder is replaced and the expected result equals
// the input.
const std::string UNINSTALL_TEXT =
    "You are about to uninstall the Verdane Fellreach Launcher. Would you like to uninstall the "
    "game too?\nYour saved game data will not be removed.";

// "[Severity file] message" for each line logged, so that a test sees
// severity, source and text at once.
std::vector<std::string> summaries(const CapturedLog& log) {
  std::vector<std::string> result;
  for (const std::string& line : log.lines()) {
    const auto parts = parseLine(line);
    // A line that parseLine cannot split is kept under its own prefix instead of being dropped, so
    // unexpected output makes the comparison fail.
    result.push_back(parts ? "[" + parts->severity + " " + parts->file + "] " + parts->message
                           : "not a log line: " + line);
  }
  return result;
}

// The log names the key as it was looked up: line feeds already turned into blanks, "<game>" not
// yet replaced. Callers pass the key in that form.
std::string missLine(const std::string& key) {
  return "[Error localization.cpp] No translation found for \"" + key + "\"";
}

// A store holding only the test's own files.
CatalogueStore storeOf(std::map<std::string, std::string> files) {
  // The map is captured by value, so the returned views point into the copy held by the lambda and
  // stay valid only as long as that copy lives. Names must match exactly, ".json" included.
  return [files](const std::string& name) -> std::optional<std::string_view> {
    const auto found = files.find(name);
    if (found == files.end()) return std::nullopt;
    return std::string_view(found->second);
  };
}

TEST(LocalizationTest, EnglishCatalogueGivesTheTextWithItsLineFeedAndLogsNothing) {
  CapturedLog log;
  const Localization localization("en-US");
  EXPECT_EQ(localization.localize(UNINSTALL_TEXT), UNINSTALL_TEXT);
  EXPECT_EQ(localization.localize(DOWNLOAD_GAME),
            "Unable to download Verdane. Please try again later.");
  // The text alone would not prove a hit, because a miss falls back to the same English. The empty
  // log does, since each miss is logged.
  EXPECT_THAT(summaries(log), IsEmpty());
}

struct MissingCase {
  std::string locale;
  // The name expected in the log, which is the locale with ".json" appended, even when the locale
  // is empty or already ends that way.
  std::string fileName;
};

// GoogleTest finds this overload through the namespace of its argument, so it must stay beside the
// type. The quotes make the empty name and the leading blank visible in a failure.
void PrintTo(const MissingCase& c, std::ostream* out) { *out << '"' << c.locale << '"'; }

class MissingLocaleTest : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingLocaleTest, NamesTheFileAndFallsBackToEnglish) {
  CapturedLog log;
  const Localization localization(GetParam().locale);
  EXPECT_EQ(localization.localize(UPDATE_NATIVE), "Unable to update the Verdane Native Launcher.");
  // Exactly two lines, in this order: the file that was not found, then the lookup that missed.
  // Having no catalogue does not silence the second one.
  EXPECT_THAT(summaries(log),
              ElementsAre("[Error localization.cpp] No locale matching [" + GetParam().fileName +
                              "] found.",
                          missLine(UPDATE_NATIVE)));
}

// The name is used exactly as given: no case folding, no trimming, no
// fallback to the language alone.
INSTANTIATE_TEST_SUITE_P(Names, MissingLocaleTest,
                         ::testing::Values(MissingCase{"en-us", "en-us.json"},
                                           MissingCase{"fr-BE", "fr-BE.json"},
                                           MissingCase{"", ".json"},
                                           MissingCase{"en", "en.json"},
                                           MissingCase{" en-US", " en-US.json"},
                                           MissingCase{"en-US.json", "en-US.json.json"}));

TEST(LocalizationTest, CatalogueWithoutTranslationsLoadsSilentlyAndFallsBack) {
  CapturedLog log;
  const Localization localization("de-DE");
  EXPECT_EQ(localization.localize(DOWNLOAD_GAME),
            "Unable to download Verdane. Please try again later.");
  // Only the lookup is reported. The missing "No locale matching" line shows that the de-DE
  // catalogue was found and accepted, unlike in the cases above, which log two lines.
  EXPECT_THAT(summaries(log), ElementsAre(missLine(DOWNLOAD_GAME)));
}

TEST(LocalizationTest, PartlyFilledCatalogueTranslatesOnlyWhatItFills) {
  CapturedLog log;
  const Localization localization("da-DK");
  EXPECT_EQ(localization.localize(UPDATE_NATIVE), "Kan ikke opdatere Verdane Native Launcher.");
  EXPECT_EQ(localization.localize(DOWNLOAD_GAME),
            "Unable to download Verdane. Please try again later.");
  // One line for two lookups: the Danish text was a hit, and only the unfilled message fell back
  // to English.
  EXPECT_THAT(summaries(log), ElementsAre(missLine(DOWNLOAD_GAME)));
}

TEST(LocalizationTest, MissedMessageLogsBlanksForLineFeedsButKeepsThem) {
  CapturedLog log;
  const Localization localization("en-US");
  // Both line feeds, the trailing one included, become blanks in the logged key "Not a message ",
  // while the returned text keeps them.
  EXPECT_EQ(localization.localize("Not\na message\n"), "Not\na message\n");
  // Only line feeds are matched as blanks: a carriage return makes a miss.
  const std::string withReturn = "Unable to initialize the network library.\r";
  EXPECT_EQ(localization.localize(withReturn), withReturn);
  EXPECT_THAT(summaries(log), ElementsAre(missLine("Not a message "), missLine(withReturn)));
}

// The smallest useful shape: message ids under locale_data.messages, each with a list of
// translations. The placeholder stands in the id and in the translation, and is replaced only
// after the lookup.
const std::string GOOD_CATALOGUE = R"({
  "domain": "messages",
  "locale_data": {"messages": {"<game> Launcher": ["Lanceur <game>"]}}
})";

TEST(LocalizationTest, ReadsTheCatalogueOfItsOwnStore) {
  // The store is asked for the locale with ".json" appended, so the key in the map has to carry
  // the extension.
  const Localization localization("xx-XX", storeOf({{"xx-XX.json", GOOD_CATALOGUE}}));
  EXPECT_EQ(localization.localize("<game> Launcher"), "Lanceur Verdane");
}

TEST(LocalizationTest, StoreLookupIsCaseSensitive) {
  CapturedLog log;
  const Localization localization("XX-xx", storeOf({{"xx-XX.json", GOOD_CATALOGUE}}));
  EXPECT_EQ(localization.localize("<game> Launcher"), "Verdane Launcher");
  // Only the first line is compared, because the lookup that falls back to English logs its own
  // miss after it.
  EXPECT_EQ(summaries(log).front(), "[Error localization.cpp] No locale matching [XX-xx.json] found.");
}

struct BadCatalogue {
  // Used as the suffix of the test's name as well as in failure output, so it must be unique and
  // hold only letters, digits and underscores, as GoogleTest requires.
  std::string name;
  std::string text;
};

void PrintTo(const BadCatalogue& c, std::ostream* out) { *out << c.name; }

class BadCatalogueTest : public ::testing::TestWithParam<BadCatalogue> {};

// Each catalogue also holds a good translation of "<game> Launcher": it must
// not be used once anything else in the file is wrong.
TEST_P(BadCatalogueTest, IsIgnoredAsAWhole) {
  CapturedLog log;
  const Localization localization("xx-XX", storeOf({{"xx-XX.json", GetParam().text}}));
  // Using the good entry in spite of the problem would give "L Verdane", so this English text
  // shows that the whole file was dropped.
  EXPECT_EQ(localization.localize("<game> Launcher"), "Verdane Launcher");
  // The problems are logged at Debug, which the log never writes.
  EXPECT_THAT(summaries(log), ElementsAre(missLine("<game> Launcher")));
}

// Each case breaks one thing. SyntaxError lacks the last closing brace, and DuplicateMessageId is
// a repetition that many JSON parsers let pass. Leaving out "domain" is not among the problems:
// the next test translates from a catalogue without it.
INSTANTIATE_TEST_SUITE_P(
    Problems, BadCatalogueTest,
    ::testing::Values(
        BadCatalogue{"SyntaxError",
                     R"({"domain": "messages", "locale_data": {"messages": {"<game> Launcher": ["L <game>"]}})"},
        BadCatalogue{"DuplicateMessageId",
                     R"({"locale_data": {"messages": {"<game> Launcher": ["L <game>"], "<game> Launcher": ["M"]}}})"},
        BadCatalogue{"ExtraTopLevelMember",
                     R"({"domain": "messages", "language": "xx", "locale_data": {"messages": {"<game> Launcher": ["L <game>"]}}})"},
        BadCatalogue{"ExtraLocaleDataMember",
                     R"({"locale_data": {"messages": {"<game> Launcher": ["L <game>"]}, "": {}}})"},
        BadCatalogue{"HeaderEntryWithObjectValue",
                     R"({"locale_data": {"messages": {"": {"domain": "messages"}, "<game> Launcher": ["L <game>"]}}})"},
        BadCatalogue{"TranslationNotAString",
                     R"({"locale_data": {"messages": {"<game> Launcher": ["L <game>"], "x": [1]}}})"},
        BadCatalogue{"DomainNotAString",
                     R"({"domain": ["messages"], "locale_data": {"messages": {"<game> Launcher": ["L <game>"]}}})"},
        BadCatalogue{"RootIsAnArray",
                     R"([{"locale_data": {"messages": {"<game> Launcher": ["L <game>"]}}}])"}),
    [](const ::testing::TestParamInfo<BadCatalogue>& info) { return info.param.name; });

// Only the first entry of a list counts. "c" is a miss although "C" follows its empty first entry,
// and "d" gives "D" without looking at "E". Empty entries and lists do not spoil the catalogue, or
// "d" would miss too.
TEST(LocalizationTest, EmptyTranslationsAndEmptyListsNeverReplaceAMessage) {
  CapturedLog log;
  const Localization localization(
      "xx-XX", storeOf({{"xx-XX.json",
                         R"({"locale_data": {"messages": {"a": [""], "b": [], "c": ["", "C"], "d": ["D", "E"]}}})"}}));
  EXPECT_EQ(localization.localize("a"), "a");
  EXPECT_EQ(localization.localize("b"), "b");
  EXPECT_EQ(localization.localize("c"), "c");
  EXPECT_EQ(localization.localize("d"), "D");
  EXPECT_THAT(summaries(log), ElementsAre(missLine("a"), missLine("b"), missLine("c")));
}

struct PlaceholderCase {
  // Pasted unescaped into a JSON string by the test, so it must not contain a quote, a backslash
  // or a control character.
  std::string text;
  std::string shown;
};

void PrintTo(const PlaceholderCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class PlaceholderTest : public ::testing::TestWithParam<PlaceholderCase> {};

// The same rule holds for a translation and for a message shown untranslated.
TEST_P(PlaceholderTest, EveryPlaceholderBecomesTheProductName) {
  const PlaceholderCase& c = GetParam();
  const Localization localization(
      "xx-XX", storeOf({{"xx-XX.json", R"({"locale_data": {"messages": {"id": [")" + c.text + R"("]}}})"}}));
  // The catalogue translates "id" to the text, so this goes through a hit. The next call looks up
  // the text itself, which is no id in the catalogue, and so goes through the fallback.
  EXPECT_EQ(localization.localize("id"), c.shown);
  EXPECT_EQ(localization.localize(c.text), c.shown);
}

// In "<ga<game>me>" only the inner, complete placeholder is replaced, which gives "<gaVerdaneme>",
// and the broken start before it stays. An unfinished "<gam" at the end and other letter cases are
// left as they are.
INSTANTIATE_TEST_SUITE_P(Texts, PlaceholderTest,
                         ::testing::Values(PlaceholderCase{"<game><game>", "VerdaneVerdane"},
                                           PlaceholderCase{"<game> and <game>", "Verdane and Verdane"},
                                           PlaceholderCase{"<<game>>", "<Verdane>"},
                                           PlaceholderCase{"<ga<game>me>", "<gaVerdaneme>"},
                                           PlaceholderCase{"<gam", "<gam"},
                                           PlaceholderCase{"<GAME> <Game>", "<GAME> <Game>"},
                                           PlaceholderCase{"no name", "no name"}));

}  // namespace
