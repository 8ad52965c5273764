/*
 * Checks how locale names become language tags, and how four locale variables become an ordered
 * list of such tags. The first table covers single names, with an empty tag for a name that states
 * no language. The second covers the choice between the variables, which are passed in as a plain
 * struct, so the real environment is neither read nor changed.
 */
#include "platform/locale_languages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brenik {
namespace platform {
namespace {

TEST(LanguageTagTest, GivesLanguageAndRegionOfALocaleName) {
  struct Case {
    std::string name;
    std::string tag;
  };
  // The codeset after the dot and the modifier after "@" are dropped, and letter case is set
  // right: DE_de becomes de-DE. A region may be three digits, as in es_419. An underscore with
  // nothing on one side gives no tag at all.
  const Case cases[] = {
      {"de_DE.UTF-8", "de-DE"},
      {"en_US", "en-US"},
      {"sr_RS@latin", "sr-RS"},
      {"ca_ES.UTF-8@valencia", "ca-ES"},
      {"es_419.UTF-8", "es-419"},
      {"DE_de", "de-DE"},
      {"fil_PH", "fil-PH"},
      // No region: the tag carries the system's text for a missing value.
      {"de", "de-(null)"},
      {"pt.UTF-8", "pt-(null)"},
      // Names that state no language.
      {"C", ""},
      {"POSIX", ""},
      {"C.UTF-8", ""},
      {"C.utf8", ""},
      {"", ""},
      {"_US", ""},
      {"de_", ""},
      {"/usr/share/locale/custom", ""},
      {"de_DE_x", ""},
      {"d3_DE", ""},
      {"abcdefghi_DE", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(languageTagOfLocaleName(c.name), c.tag) << '"' << c.name << '"';
  }
}

TEST(PreferredLanguagesTest, ReadsTheVariablesInGettextOrder) {
  struct Case {
    const char* what;
    LocaleEnvironment environment;
    std::vector<std::string> tags;
  };
  // The four strings stand for LANGUAGE, LC_ALL, LC_MESSAGES and LANG. A LANGUAGE without a usable
  // entry falls through to the others. Among those, the first one that is not empty decides alone,
  // so LC_ALL=C gives an empty list even with LANG set to German.
  const Case cases[] = {
      {"nothing set", {}, {}},
      {"LANGUAGE list in order", {"en_US:de_DE", "", "", "fr_FR.UTF-8"}, {"en-US", "de-DE"}},
      {"duplicates stay", {"de_DE:en:de_DE", "", "", ""}, {"de-DE", "en-(null)", "de-DE"}},
      {"empty and C entries skipped", {"::C:it_IT::", "", "", ""}, {"it-IT"}},
      {"LANGUAGE giving nothing falls back", {"C", "", "", "de_DE.UTF-8"}, {"de-DE"}},
      {"LC_ALL first", {"", "fr_FR.UTF-8", "it_IT", "de_DE"}, {"fr-FR"}},
      {"then LC_MESSAGES", {"", "", "it_IT.UTF-8", "de_DE"}, {"it-IT"}},
      {"then LANG", {"", "", "", "de_DE.UTF-8"}, {"de-DE"}},
      {"LC_ALL=C hides LANG", {"", "C", "", "de_DE.UTF-8"}, {}},
      {"LANG=POSIX", {"", "", "", "POSIX"}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(preferredLanguageTags(c.environment), c.tags) << c.what;
  }
}

}  // namespace
}  // namespace platform
}  // namespace brenik
