/*
 * Turns the cache's text into a map of entries and back. Reading cuts the text at each newline,
 * and parseLine splits a line into path, hash and time, relying on wholeInteger to reject a
 * damaged time. Reading is all or nothing: one bad line discards the entries already gathered.
 * Writing walks the map once and appends to a single string.
 */
#include "ferrow/Sha1CacheFile.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>

namespace ferrow {
namespace {

using brenik::filesystem::file_time;
using brenik::filesystem::path;

// The blanks that a formatted read skips.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

std::string_view skipBlanks(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && isBlank(text[at])) ++at;
  // Blank or empty text leaves `at` equal to the size, which substr accepts, so the result is
  // empty.
  return text.substr(at);
}

// A signed decimal 64-bit integer that makes up all of `text`: an optional
// sign, then digits; empty on anything else or on overflow.
std::optional<std::int64_t> wholeInteger(std::string_view text) {
  // from_chars accepts a minus but no plus, so one plus is dropped here: "+5" gives 5. "+-5" keeps
  // its plus and is therefore rejected.
  if (text.size() >= 2 && text[0] == '+' && text[1] != '-') {
    text.remove_prefix(1);
  }
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

struct Line {
  std::string pathText;
  std::string hash;
  std::int64_t micros = 0;
};

std::optional<Line> parseLine(std::string_view line) {
  // The first separator counts, and blanks before it stay in the path: "a/b /#// 12ab 34" gives
  // path "a/b", hash "12ab" and time 34.
  const std::size_t separator = line.find(kSha1CacheSeparator);
  if (separator == std::string_view::npos) return std::nullopt;
  std::string_view rest =
      skipBlanks(line.substr(separator + kSha1CacheSeparator.size()));

  std::size_t hashEnd = 0;
  while (hashEnd < rest.size() && !isBlank(rest[hashEnd])) ++hashEnd;
  if (hashEnd == 0) return std::nullopt;
  Line parsed;
  parsed.pathText = std::string(line.substr(0, separator));
  parsed.hash = std::string(rest.substr(0, hashEnd));

  const std::optional<std::int64_t> micros =
      wholeInteger(skipBlanks(rest.substr(hashEnd)));
  if (!micros) return std::nullopt;
  parsed.micros = *micros;
  return parsed;
}

}  // namespace

bool parseSha1Cache(std::string_view text, Sha1CacheEntries& entries,
                    std::string& badLine) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A newline at the very end leaves empty text and ends the loop, whereas an empty line in
    // between reaches parseLine and fails.
    text = end == std::string_view::npos ? std::string_view()
                                         : text.substr(end + 1);
    std::optional<Line> parsed = parseLine(line);
    if (!parsed) {
      // This also drops entries the caller had put in the map before the call.
      entries.clear();
      badLine = std::string(line);
      return false;
    }
    // A file this program wrote lists its entries in map order, so the end
    // is the right hint and loading takes linear time.
    entries.insert_or_assign(
        entries.end(), path::fromAbstractPath(parsed->pathText),
        Sha1CacheEntries::mapped_type{
            std::move(parsed->hash),
            file_time(std::chrono::microseconds(parsed->micros))});
  }
  return true;
}

std::string formatSha1Cache(const Sha1CacheEntries& entries) {
  std::string text;
  for (const auto& [key, entry] : entries) {
    std::string keyText = key.toAbstractPath();
    if (keyText.find('\n') != std::string::npos) continue;
    text += keyText;
    text += kSha1CacheSeparator;
    text += entry.first;
    text += ' ';
    text += std::to_string(entry.second.time_since_epoch().count());
    text += '\n';
  }
  return text;
}

}  // namespace ferrow
