// The catalogues compiled into the executable: which locales exist, that
// each lists the same messages in the same order, and which of them each
// locale translates.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "localization/catalogue_store.h"
#include "localization/localization.h"
#include "support/logging/captured_log.h"

namespace {

using ::logging::testing::CapturedLog;

// Supplies both the expected file names and the parameters of CatalogueTest. A locale that is in
// neither of the two tables below, such as "af-ZA", is expected to have a catalogue that
// translates nothing, so a new locale may need an entry in one of them too.
const std::vector<std::string> LOCALES = {
    "af-ZA",  "ar-SA",  "ast-ES", "az-AZ",   "ba-RU",  "bar",    "be-BY",  "bg-BG",   "br-FR",
    "brb",    "bs-BA",  "ca-ES",  "cs-CZ",   "cy-GB",  "da-DK",  "de-AT",  "de-CH",   "de-DE",
    "el-GR",  "en-AU",  "en-CA",  "en-GB",   "en-NZ",  "en-PT",  "en-UD",  "en-US",   "enp",
    "enws",   "eo-UY",  "es-AR",  "es-CL",   "es-EC",  "es-ES",  "es-MX",  "es-UY",   "es-VE",
    "esan",   "et-EE",  "eu-ES",  "fa-IR",   "fi-FI",  "fil-PH", "fo-FO",  "fr-CA",   "fr-FR",
    "fra-DE", "fy-NL",  "ga-IE",  "gd-GB",   "gl-ES",  "got-DE", "gv-IM",  "haw-US",  "he-IL",
    "hi-IN",  "hr-HR",  "hu-HU",  "hy-AM",   "id-ID",  "ig-NG",  "io-EN",  "is-IS",   "isv",
    "it-IT",  "ja-JP",  "jbo-EN", "ka-GE",   "kab-KAB", "kk-KZ", "kn-IN",  "ko-KR",   "ksh",
    "kw-GB",  "la-LA",  "lb-LU",  "li-LI",   "lol-US", "lt-LT",  "lv-LV",  "mi-NZ",   "mk-MK",
    "mn-MN",  "moh-CA", "ms-MY",  "mt-MT",   "nds-DE", "nl-BE",  "nl-NL",  "nn-NO",   "no-NO",
    "nuk",    "oc-FR",  "oj-CA",  "ovd",     "pl-PL",  "pt-BR",  "pt-PT",  "qya-AA",  "ro-RO",
    "ru-RU",  "scn",    "se-NO",  "sk-SK",   "sl-SI",  "so-SO",  "sq-AL",  "sr-SP",   "sv-SE",
    "swg",    "sxu",    "szl",    "ta-IN",   "th-TH",  "tl-PH",  "tlh-AA", "tr-TR",   "tt-RU",
    "tzl-TZL", "uk-UA", "val-ES", "vec-IT",  "vi-VN",  "yi-DE",  "yo-NG",  "zh-CN",   "zh-TW"};

// Locales in which all 13 messages are translated. This set is consulted first, so a locale listed
// here must not also be in the partly translated ones, where its entry would be ignored.
const std::set<std::string> FULLY_TRANSLATED = {
    "ast-ES", "be-BY", "cs-CZ",  "cy-GB", "el-GR", "en-CA", "en-GB", "en-US", "eo-UY", "es-AR",
    "es-CL",  "es-EC", "es-ES",  "esan",  "et-EE", "fr-CA", "fr-FR", "gl-ES", "hi-IN", "hr-HR",
    "it-IT",  "ja-JP", "kk-KZ",  "kw-GB", "lol-US", "mn-MN", "nds-DE", "nl-NL", "nn-NO", "ovd",
    "pl-PL",  "pt-BR", "pt-PT",  "ru-RU", "sk-SK", "sv-SE", "uk-UA", "val-ES", "zh-CN"};

// Message numbers (from 1, in catalogue order) of the partly filled ones.
const std::map<std::string, std::set<int>> PARTLY_TRANSLATED = {
    {"ba-RU", {12, 13}},
    {"da-DK", {6, 11, 12, 13}},
    {"fil-PH", {1, 2, 4, 5, 6, 9, 13}},
    {"he-IL", {12, 13}},
    {"ms-MY", {11}},
    {"sr-SP", {1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13}},
    {"tt-RU", {1, 12, 13}},
    {"zh-TW", {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13}}};

// The ids in catalogue order, which are also the English texts except that
// the uninstall question breaks its line after "too?".
const std::array<std::string, 13> MESSAGE_IDS = {
    "Unable to download <game>. Please try again later.",
    "Unable to download the <game> Native Launcher.",
    "Unable to update the <game> Game Launcher.",
    "Unable to download the <game> Runtime Environment.",
    "Unable to update the <game> Runtime Environment.",
    "Unable to update the <game> Native Launcher.",
    "Unable to relaunch the Verdane bootstrap.",
    "Unable to start the <game> Runtime Environment. This is most likely caused by a corruption. "
    "Please try to reinstall <game>.",
    "Unable to start <game>, if you are running from a dmg, please drag to Applications and try "
    "again.",
    "Unable to initialize the network library.",
    "You are about to uninstall the Verdane Fellreach Launcher. Would you like to uninstall the "
    "game too? Your saved game data will not be removed.",
    "<game> Launcher Uninstaller",
    "<game> Launcher"};
// Counted from 1 like the numbers above, so it is element 10 of MESSAGE_IDS.
const int UNINSTALL_QUESTION = 11;

std::string asRequested(int number) {
  std::string text = MESSAGE_IDS[number - 1];
  // Offset 4 within "too? " is the space, which is swapped for a line feed without changing the
  // length. The catalogue's key has the space, the text passed to localize() has the line feed,
  // and the lookup has to bring the two together.
  if (number == UNINSTALL_QUESTION) text[text.find("too? ") + 4] = '\n';
  return text;
}

// Gives the complete set, the listed numbers, or nothing for a locale found in neither table.
std::set<int> expectedTranslated(const std::string& locale) {
  if (FULLY_TRANSLATED.count(locale)) return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  const auto partly = PARTLY_TRANSLATED.find(locale);
  return partly == PARTLY_TRANSLATED.end() ? std::set<int>{} : partly->second;
}

TEST(CompiledCataloguesTest, HoldExactlyOneFilePerLocale) {
  std::vector<std::string> expected;
  for (const std::string& locale : LOCALES) expected.push_back(locale + ".json");
  // The compiled names are expected in ascending order. Comparing whole lists also catches a
  // surplus or repeated file, not only a missing one.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(compiledCatalogueFileNames(), expected);
}

TEST(CompiledCataloguesTest, LookupIsByExactFileName) {
  EXPECT_TRUE(findCompiledCatalogue("en-US.json"));
  EXPECT_TRUE(findCompiledCatalogue("zh-TW.json"));
  EXPECT_TRUE(findCompiledCatalogue("af-ZA.json"));
  // Near misses that a loose or prefix comparison might accept: other case, no ending, a cut
  // ending, a trailing space. "a.json" sorts before the first name and "zz.json" after the last,
  // so a search in sorted order is also tried beyond both ends.
  for (const char* name : {"en-us.json", "en-US", "en-US.jso", "en-US.json ", "", "zz.json", "a.json"}) {
    EXPECT_FALSE(findCompiledCatalogue(name)) << '"' << name << '"';
  }
}

class CatalogueTest : public ::testing::TestWithParam<std::string> {};

TEST_P(CatalogueTest, ListsEveryMessageOnceInCatalogueOrder) {
  const auto bytes = findCompiledCatalogue(GetParam() + ".json");
  ASSERT_TRUE(bytes);
  const std::string text(*bytes);
  // Zero works as the start value because the opening brace comes before the first key, so each
  // key is found at 1 or later.
  std::size_t previous = 0;
  for (const std::string& id : MESSAGE_IDS) {
    // The quotes and the colon belong to the search text. Without them "<game> Launcher" would
    // also be found inside "<game> Launcher Uninstaller", and the check for a single occurrence
    // would fail.
    const std::string key = "\"" + id + "\":";
    const std::size_t position = text.find(key);
    // Stops the test here, as a missing key has no position to compare with the next one.
    ASSERT_NE(position, std::string::npos) << id;
    EXPECT_GT(position, previous) << id;
    EXPECT_EQ(text.find(key, position + 1), std::string::npos) << id;
    previous = position;
  }
}

// A message counts as translated exactly when looking it up logs no miss.
TEST_P(CatalogueTest, TranslatesExactlyTheMessagesItFills) {
  const Localization localization(GetParam());
  std::set<int> translated;
  for (int number = 1; number <= 13; ++number) {
    // A new capture for each message, so that a miss is counted for the message that caused it.
    CapturedLog log;
    const std::string shown = localization.localize(asRequested(number));
    // Has to hold for untranslated messages too: the placeholder is filled in even when the lookup
    // misses.
    EXPECT_EQ(shown.find("<game>"), std::string::npos) << shown;
    if (log.lines().empty()) translated.insert(number);
  }
  EXPECT_EQ(translated, expectedTranslated(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Locales, CatalogueTest, ::testing::ValuesIn(LOCALES),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so "pt-BR" becomes "pt_BR". The names must also stay distinct
                           // after the replacement.
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST(CompiledCataloguesTest, EnglishCatalogueHoldsTheEnglishTexts) {
  const Localization localization("en-US");
  for (int number = 1; number <= 13; ++number) {
    std::string english = asRequested(number);
    // Replaces one placeholder per round, 6 being the length of "<game>". It ends because the
    // inserted name contains no placeholder itself; message 8 takes two rounds.
    for (std::size_t at; (at = english.find("<game>")) != std::string::npos;) {
      english.replace(at, 6, "Verdane");
    }
    EXPECT_EQ(localization.localize(asRequested(number)), english) << number;
  }
}

TEST(CompiledCataloguesTest, TranslatedUninstallQuestionsBreakTheirLine) {
  for (const std::string& locale : LOCALES) {
    // Untranslated questions are left out, which keeps partly filled catalogues such as "ms-MY" in
    // the check and skips "he-IL", where message 11 is missing.
    if (!expectedTranslated(locale).count(UNINSTALL_QUESTION)) continue;
    const std::string shown = Localization(locale).localize(asRequested(UNINSTALL_QUESTION));
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1) << locale;
  }
}

}  // namespace
