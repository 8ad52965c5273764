/*
 * Turns a map of components and versions into one line of text and back, and takes that line out
 * of the environment. Writer and reader share isPlain, so a byte the writer leaves bare is one the
 * reader accepts bare. Separators inside a name or version are thus always escaped, which lets the
 * reader split first and unescape afterwards.
 */
#include "RelaunchMarker.h"

#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>

const char* const kRelaunchMarkerVariable = "BRENIK_RELAUNCHED_FOR";

namespace {

constexpr char kEntrySeparator = '&';
constexpr char kValueSeparator = '=';
constexpr char kEscape = '%';
constexpr const char* kHexDigits = "0123456789ABCDEF";

bool isPlain(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '.' || byte == '_' || byte == '~' ||
         byte == '-';
}

void appendEscaped(const std::string& text, std::string& out) {
  for (const char c : text) {
    // A plain char may be negative, and shifting it would then give a negative index into the
    // digits.
    const auto byte = static_cast<unsigned char>(c);
    if (isPlain(byte)) {
      out += c;
    } else {
      // For example "=" is byte 0x3D, so its halves 3 and 13 give "%3D".
      out += kEscape;
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0xF];
    }
  }
}

// 0-15, or -1 for a byte that is no hexadecimal digit.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> unescaped(const std::string& text) {
  std::string out;
  for (std::string::size_type i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (isPlain(static_cast<unsigned char>(c))) {
      out += c;
      continue;
    }
    // Both digits must lie inside the text: "%3D" passes with 2 < 3, while "%3" is rejected.
    if (c != kEscape || i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]);
    const int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    // With the loop's own increment this steps over all three characters.
    i += 2;
  }
  return out;
}

}  // namespace

std::string formatRelaunchMarker(const RelaunchMarker& marker) {
  std::string text;
  for (const auto& [component, version] : marker) {
    // Works even after an empty component, since an entry adds at least "=". The map {a: 1, b:
    // x=y} becomes "a=1&b=x%3Dy".
    if (!text.empty()) text += kEntrySeparator;
    appendEscaped(component, text);
    text += kValueSeparator;
    appendEscaped(version, text);
  }
  return text;
}

std::optional<RelaunchMarker> parseRelaunchMarker(const std::string& text) {
  RelaunchMarker marker;
  // Without this return the loop would see a single empty entry and reject the text.
  if (text.empty()) return marker;
  std::string::size_type start = 0;
  while (true) {
    const std::string::size_type end = text.find(kEntrySeparator, start);
    const std::string entry = text.substr(start, end == std::string::npos ? end : end - start);
    const std::string::size_type split = entry.find(kValueSeparator);
    if (split == std::string::npos) return std::nullopt;
    const std::optional<std::string> component = unescaped(entry.substr(0, split));
    // The split is at the first "=", so a second one falls into the version and is rejected there
    // as unescaped.
    const std::optional<std::string> version = unescaped(entry.substr(split + 1));
    if (!component || !version || component->empty()) return std::nullopt;
    if (!marker.emplace(*component, *version).second) return std::nullopt;
    if (end == std::string::npos) return marker;
    // After a trailing "&" this equals the text's length, and the next pass rejects the empty
    // entry.
    start = end + 1;
  }
}

RelaunchMarker takeRelaunchMarker() {
  const char* value = std::getenv(kRelaunchMarkerVariable);
  if (value == nullptr) return {};
  // Parsed before the removal, because `value` points into the environment.
  std::optional<RelaunchMarker> marker = parseRelaunchMarker(value);
  ::unsetenv(kRelaunchMarkerVariable);
  return marker.value_or(RelaunchMarker{});
}
