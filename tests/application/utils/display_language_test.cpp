// Which locale the settings choose: the settings file's "locale", else the
// user's first preferred language, else "en-US". The choice shows in what
// the catalogue lookup logs for it.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "application/scratch_environment.h"
#include "support/logging/captured_log.h"
#include "utils/Settings.h"

namespace {

using ::logging::testing::CapturedLog;
using ::logging::testing::parseLine;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Builds Settings in a scratch environment and infers the chosen locale from the log, because a
// locale without a catalogue is named in a "No locale matching" line. Each test passes a settings
// document and a LANGUAGE value to buildSettings, which returns the logged messages together with
// the localized texts. The tests then check the order of preference, the fallback for unusable
// documents, and the English texts that remain when nothing is translated.
struct SettingsRun {
  std::vector<std::string> lines;  // messages of the log lines
  std::vector<std::string> fields; // the fourteen localized fields
};

// Builds settings with the settings file `document` (none when null) in the
// game data folder and the locale variable LANGUAGE set to `language`.
SettingsRun buildSettings(const char* document, const char* language) {
  // The environment comes first and lives until the function returns; the file and the variable
  // must both be in place before Settings is constructed below.
  brenik::test::ScratchEnvironment env;
  if (document) env.folder().write("data/verdane/launcher_settings.json", document);
  if (language) env.set("LANGUAGE", std::string(language));
  std::vector<std::string> args = {"/bin/bootstrap", "--nativeStartupPath",
                                   env.folder().root().toUnixyPath()};
  // Capturing starts just before the construction, so that lines from preparing the environment
  // stay out of the result.
  CapturedLog log;
  const Settings s(args);
  SettingsRun run;
  for (const std::string& line : log.lines()) {
    if (auto parts = parseLine(line)) run.lines.push_back(parts->message);
  }
  // The order matters to the callers: the expected list follows it, index 11 is the uninstall
  // question and the last element is the message box title.
  run.fields = {s.downloadFailedMessage,          s.nativeLauncherDownloadFailedMessage,
                s.gameLauncherUpdateFailedMessage, s.runtimeDownloadFailedMessage,
                s.javaLauncherUpdateFailedMessage, s.runtimeUpdateFailedMessage,
                s.nativeLauncherUpdateFailedMessage, s.relaunchFailedMessage,
                s.runtimeStartFailedMessage,       s.readOnlyLocationMessage,
                s.networkInitFailedMessage,        s.uninstallQuestion,
                s.uninstallerTitle,                s.messageBoxTitle};
  return run;
}

// For an empty locale this gives "[.json]", which is how an empty choice can be told from a
// fallback to the user's language.
std::string missingCatalogue(const std::string& locale) {
  return "No locale matching [" + locale + ".json] found.";
}

TEST(DisplayLanguageTest, ChosenLocale) {
  struct Case {
    const char* document;
    const char* language;
    std::string locale;
  };
  // "xx_YY:fr_FR" yields xx-YY: the first entry counts, and its underscore becomes a hyphen. A
  // locale from the file is used as written, including its case and trailing blank. A value that
  // is not a string, a missing key, an array, or a document with a comment, trailing content or a
  // repeated key falls back to the language. An empty string does not: it counts as a choice.
  const Case cases[] = {
      {nullptr, "xx_YY:fr_FR", "xx-YY"},
      {R"({"locale": "zz-ZZ"})", "xx_YY", "zz-ZZ"},
      {R"({"locale": "ZZ-zz "})", "xx_YY", "ZZ-zz "},  // unchanged
      {R"({"locale": 7})", "xx_YY", "xx-YY"},
      {R"({"locale": null})", "xx_YY", "xx-YY"},
      {"[1, 2]", "xx_YY", "xx-YY"},
      {R"({"other": "zz-ZZ"})", "xx_YY", "xx-YY"},
      {"{\"locale\": \"zz-ZZ\"} // mine", "xx_YY", "xx-YY"},
      {R"({"locale": "zz-ZZ"} {})", "xx_YY", "xx-YY"},
      {R"({"locale": "zz-ZZ", "locale": "zz-ZZ"})", "xx_YY", "xx-YY"},
      {R"({"locale": ""})", "xx_YY", ""},
  };
  for (const Case& c : cases) {
    const SettingsRun run = buildSettings(c.document, c.language);
    EXPECT_THAT(run.lines, Contains(missingCatalogue(c.locale))) << (c.document ? c.document : "-");
  }
}

TEST(DisplayLanguageTest, CatalogueOfTheFileBeatsTheUsersLanguage) {
  // de-DE has a catalogue without translations: no missing-catalogue line,
  // one line per untranslated message.
  const SettingsRun run = buildSettings(R"({"locale": "de-DE"})", "fr_FR");
  EXPECT_THAT(run.lines, Not(Contains(HasSubstr("No locale matching"))));
  // The lookup key still holds the <game> placeholder, so the product name is filled in only after
  // the lookup.
  EXPECT_THAT(run.lines, Contains("No translation found for \"<game> Launcher\""));
}

TEST(DisplayLanguageTest, WithoutFileAndLanguagesEnglishIsUsed) {
  const SettingsRun run = buildSettings(nullptr, nullptr);
  EXPECT_THAT(run.lines, Not(Contains(HasSubstr("No locale matching"))));
  // With en-US chosen no text is reported as untranslated, unlike the de-DE and empty-locale
  // cases.
  EXPECT_THAT(run.lines, Not(Contains(HasSubstr("No translation found"))));
  EXPECT_EQ(run.fields.back(), "Verdane Launcher");
}

TEST(DisplayLanguageTest, EmptyLocaleGivesEveryEnglishTextWithTheProductName) {
  // LANGUAGE is set here to show that the empty locale still wins over it.
  const SettingsRun run = buildSettings(R"({"locale": ""})", "fr_FR");
  // In the order of `fields`. The third and fifth texts are equal because the game launcher and
  // Java launcher messages read the same.
  const std::vector<std::string> expected = {
      "Unable to download Verdane. Please try again later.",
      "Unable to download the Verdane Native Launcher.",
      "Unable to update the Verdane Game Launcher.",
      "Unable to download the Verdane Runtime Environment.",
      "Unable to update the Verdane Game Launcher.",
      "Unable to update the Verdane Runtime Environment.",
      "Unable to update the Verdane Native Launcher.",
      "Unable to relaunch the Verdane bootstrap.",
      "Unable to start the Verdane Runtime Environment. This is most likely caused by a "
      "corruption. Please try to reinstall Verdane.",
      "Unable to start Verdane, if you are running from a dmg, please drag to Applications and "
      "try again.",
      "Unable to initialize the network library.",
      "You are about to uninstall the Verdane Fellreach Launcher. Would you like to uninstall "
      "the game too?\nYour saved game data will not be removed.",
      "Verdane Launcher Uninstaller",
      "Verdane Launcher",
  };
  EXPECT_EQ(run.fields, expected);
  // The lookups happen in field order; the uninstall question is looked up
  // with a blank for its line feed.
  std::vector<std::string> misses;
  for (const std::string& line : run.lines) {
    // Finding the text at position 0 is a prefix test; it leaves out the missing-catalogue line
    // that this run also logs.
    if (line.rfind("No translation found for ", 0) == 0) misses.push_back(line);
  }
  // One miss for each field, even for the two with equal texts. It is an ASSERT because the checks
  // below index into the list.
  ASSERT_EQ(misses.size(), 14u);
  EXPECT_EQ(misses.front(),
            "No translation found for \"Unable to download <game>. Please try again later.\"");
  EXPECT_EQ(misses[11],
            "No translation found for \"You are about to uninstall the Verdane Fellreach Launcher. "
            "Would you like to uninstall the game too? Your saved game data will not be removed.\"");
  EXPECT_EQ(misses.back(), "No translation found for \"<game> Launcher\"");
}

}  // namespace
