/*
 * Turns the locale variables into language tags. currentLocaleEnvironment copies the variables
 * once, and preferredLanguageTags works on that copy alone, passing each piece of the LANGUAGE
 * list to languageTagOfLocaleName. The single-locale variables are consulted only when the list
 * yields no tag. Letter tests and case changes are plain ASCII, so the process's own locale cannot
 * alter a result.
 */
#include "platform/locale_languages.h"

#include <cstdlib>
#include <utility>

namespace brenik {
namespace platform {
namespace {

constexpr std::size_t kMaxSubtagLength = 8;

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

template <typename Predicate>
bool isSubtag(std::string_view text, Predicate allowed) {
  if (text.empty() || text.size() > kMaxSubtagLength) return false;
  for (char c : text) {
    if (!allowed(c)) return false;
  }
  return true;
}

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

std::string languageTagOfLocaleName(std::string_view name) {
  // Without '.' or '@' the search gives npos and substr keeps the whole name; "en_US.UTF-8" is cut
  // to "en_US".
  const std::string_view base = name.substr(0, name.find_first_of(".@"));
  if (base == "C" || base == "POSIX") return std::string();

  const std::size_t separator = base.find('_');
  const std::string_view language = base.substr(0, separator);
  const bool hasTerritory = separator != std::string_view::npos;
  const std::string_view territory = hasTerritory ? base.substr(separator + 1) : std::string_view();

  // An empty name, or one starting with '_', ends here because isSubtag refuses empty text.
  if (!isSubtag(language, isAsciiLetter)) return std::string();
  if (hasTerritory &&
      !isSubtag(territory, [](char c) { return isAsciiLetter(c) || isAsciiDigit(c); })) {
    return std::string();
  }

  std::string tag;
  for (char c : language) tag.push_back(asciiLower(c));
  tag.push_back('-');
  if (!hasTerritory) return tag + "(null)";
  for (char c : territory) tag.push_back(asciiUpper(c));
  return tag;
}

std::vector<std::string> preferredLanguageTags(const LocaleEnvironment& environment) {
  std::vector<std::string> tags;
  std::string_view list = environment.language;
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    std::string tag = languageTagOfLocaleName(list.substr(0, colon));
    if (!tag.empty()) tags.push_back(std::move(tag));
    // The piece after the last colon ends the loop. In "de::fr" the middle piece is empty, gives
    // no tag and is skipped.
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
  if (!tags.empty()) return tags;

  for (const std::string* locale :
       {&environment.lcAll, &environment.lcMessages, &environment.lang}) {
    if (locale->empty()) continue;
    std::string tag = languageTagOfLocaleName(*locale);
    if (!tag.empty()) tags.push_back(std::move(tag));
    // The first non-empty variable decides even when it gives no tag: LC_ALL "C" with LANG "de_DE"
    // returns an empty list.
    break;
  }
  return tags;
}

LocaleEnvironment currentLocaleEnvironment() {
  LocaleEnvironment environment;
  environment.language = variable("LANGUAGE");
  environment.lcAll = variable("LC_ALL");
  environment.lcMessages = variable("LC_MESSAGES");
  environment.lang = variable("LANG");
  return environment;
}

}  // namespace platform
}  // namespace brenik
