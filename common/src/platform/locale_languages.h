// The user's preferred languages as POSIX systems state them: the locale
// environment variables, read the way gettext reads them.

#ifndef BRENIK_PLATFORM_LOCALE_LANGUAGES_H_
#define BRENIK_PLATFORM_LOCALE_LANGUAGES_H_

#include <string>
#include <string_view>
#include <vector>

namespace brenik {
namespace platform {

// The values of the variables that name languages; an empty value stands for
// an unset variable.
struct LocaleEnvironment {
  std::string language;    // LANGUAGE: a colon-separated list of preferences
  std::string lcAll;       // LC_ALL
  std::string lcMessages;  // LC_MESSAGES
  std::string lang;        // LANG
};

// The tag of one locale name language[_TERRITORY][.codeset][@modifier]:
// "<language>-<TERRITORY>" (language lowered, territory raised; the codeset
// and the modifier are dropped), or "<language>-(null)" without a territory.
// Empty for a name that states no language: "C", "POSIX" (with or without a
// codeset), and names whose language is not 1 to 8 ASCII letters or whose
// territory is not 1 to 8 ASCII letters or digits.
std::string languageTagOfLocaleName(std::string_view name);

// The tags of every LANGUAGE entry that gives one, in order (duplicates
// stay). When LANGUAGE gives none, the single tag of the first set variable
// of LC_ALL, LC_MESSAGES and LANG, if it gives one.
std::vector<std::string> preferredLanguageTags(const LocaleEnvironment& environment);

// The process's own LocaleEnvironment.
LocaleEnvironment currentLocaleEnvironment();

}  // namespace platform
}  // namespace brenik

#endif  // BRENIK_PLATFORM_LOCALE_LANGUAGES_H_
