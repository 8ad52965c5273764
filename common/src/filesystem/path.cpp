/*
 * Parses path text in three notations into one form, a root string plus a list of components, and
 * writes that form back out in any of them. The parsers share parseComponents, so empty and "."
 * segments never enter a parsed path, while ".." stays until lexically_normal cancels it. Joining,
 * comparing and cutting then work on whole components without looking at separators. All of it is
 * text work: the disk is not consulted, so symbolic links play no part in any result.
 */
#include "filesystem/path.h"

#include <utf8.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

namespace brenik {
namespace filesystem {

namespace {

// Two backslashes. fromWindowsPath stores this as the root and toWindowsPath recognises it there,
// so the two must use the same value.
const char kUncRoot[] = "\\\\";

bool isUnixySeparator(char c) { return c == '/'; }

bool isWindowsSeparator(char c) { return c == '/' || c == '\\'; }

// Appends to `out` every segment of text[start..] between separators,
// dropping "." segments. Empty segments never arise because runs of
// separators are skipped as a whole.
template <typename IsSeparator>
void parseComponents(const std::string& text, std::size_t start,
                     IsSeparator isSeparator,
                     std::vector<std::string>& out) {
  std::size_t pos = start;
  const std::size_t end = text.size();
  while (true) {
    while (pos < end && isSeparator(text[pos])) ++pos;
    if (pos >= end) return;
    std::size_t segmentEnd = pos;
    while (segmentEnd < end && !isSeparator(text[segmentEnd])) ++segmentEnd;
    // Only a segment that is exactly "." is dropped; ".." and names such as ".x" are kept.
    // "a//./b/" gives a and b.
    if (segmentEnd - pos != 1 || text[pos] != '.') {
      out.emplace_back(text, pos, segmentEnd - pos);
    }
    pos = segmentEnd;
  }
}

void appendJoined(const std::vector<std::string>& parts, char separator,
                  std::string& out) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out += separator;
    out += parts[i];
  }
}

// Each wide character counts as one UTF-16 code unit (its low 16 bits), so
// wide texts carry characters beyond the Basic Multilingual Plane as
// surrogate pairs even where wchar_t is 32 bits wide. Throws
// utf8::invalid_utf16 on an unpaired surrogate.
std::string wideToUtf8(const std::wstring& text) {
  std::u16string units;
  units.reserve(text.size());
  for (wchar_t c : text) {
    units.push_back(
        static_cast<char16_t>(static_cast<std::uint32_t>(c) & 0xFFFFu));
  }
  std::string out;
  // A lower bound, exact for ASCII: a unit yields at least one byte, and a surrogate pair (two
  // units) yields four.
  out.reserve(units.size());
  utf8::utf16to8(units.begin(), units.end(), std::back_inserter(out));
  return out;
}

int compareBytes(const std::string& a, const std::string& b) {
  // std::char_traits<char> compares as unsigned char, like memcmp.
  const int result = a.compare(b);
  // compare() promises only a sign, so the result is reduced to -1, 0 or 1.
  return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

}  // namespace

path::path(std::vector<std::string>::const_iterator first,
           std::vector<std::string>::const_iterator last,
           const std::string& root)
    : components(first, last), root(root) {}

path path::fromUnixyPath(const std::string& text) {
  path result;
  if (text.empty()) return result;
  std::size_t start = 0;
  if (text[0] == '/') {
    result.root = "/";
    start = 1;
  }
  parseComponents(text, start, isUnixySeparator, result.components);
  return result;
}

// The first segment of a text with a leading slash is the root's name, not a component: "/c/dir/f"
// gives root "c" with dir and f. A text that is just "/" or starts with "//" has the root "/"
// instead, which is how toAbstractPath's output for that root is read back.
path path::fromAbstractPath(const std::string& text) {
  path result;
  if (text.empty()) return result;
  if (text[0] != '/') {
    parseComponents(text, 0, isUnixySeparator, result.components);
    return result;
  }
  if (text.size() == 1 || text[1] == '/') {
    result.root = "/";
    parseComponents(text, 1, isUnixySeparator, result.components);
    return result;
  }
  std::size_t rootEnd = text.find('/', 1);
  if (rootEnd == std::string::npos) rootEnd = text.size();
  result.root.assign(text, 1, rootEnd - 1);
  parseComponents(text, rootEnd, isUnixySeparator, result.components);
  return result;
}

path path::fromWindowsPath(const std::string& text) {
  path result;
  if (text.empty()) return result;
  std::size_t start = 0;
  // Whatever byte stands before the colon becomes the root with its case kept, so "C:\x" and
  // "c:\x" compare unequal. "C:x" parses the same as "C:\x".
  if (text.size() >= 2 && text[1] == ':') {
    result.root.assign(1, text[0]);
    start = 2;
  } else if (text.size() >= 2 && text[0] == '\\' && text[1] == '\\') {
    result.root = kUncRoot;
    start = 2;
  }
  parseComponents(text, start, isWindowsSeparator, result.components);
  return result;
}

// The wide overloads convert first and parse afterwards. That cannot split a character, because
// bytes of multi-byte UTF-8 sequences never equal an ASCII separator.
path path::fromUnixyPath(const std::wstring& text) {
  return fromUnixyPath(wideToUtf8(text));
}

path path::fromAbstractPath(const std::wstring& text) {
  return fromAbstractPath(wideToUtf8(text));
}

path path::fromWindowsPath(const std::wstring& text) {
  return fromWindowsPath(wideToUtf8(text));
}

std::string path::toUnixyPath() const {
  std::string out;
  if (!root.empty()) {
    // Any root is written as a single slash, so a drive letter is lost here: "C:\a" comes out as
    // "/a".
    out += '/';
  } else if (components.empty()) {
    return ".";
  }
  appendJoined(components, '/', out);
  return out;
}

std::string path::toAbstractPath() const {
  std::string out;
  if (!root.empty()) {
    out += '/';
    out += root;
    if (!components.empty()) out += '/';
  }
  appendJoined(components, '/', out);
  return out;
}

std::string path::toWindowsPath() const {
  std::string out;
  if (root.empty()) {
    if (components.empty()) return ".";
  } else if (root == kUncRoot) {
    // This root already ends in a separator, so none is added before the first component.
    out += root;
  } else {
    out += root;
    out += ':';
    if (!components.empty()) out += '\\';
  }
  appendJoined(components, '\\', out);
  return out;
}

path path::operator/(const path& rhs) const {
  if (!rhs.root.empty()) return rhs;
  path result(*this);
  result.components.insert(result.components.end(), rhs.components.begin(),
                           rhs.components.end());
  return result;
}

path path::operator/(const std::string& s) const {
  return *this / fromUnixyPath(s);
}

path& path::operator/=(const std::string& s) {
  // Text is read here in the abstract notation, unlike operator/ with a string, which reads it as
  // unixy. Appending "/x/y" therefore replaces the path with root "x" and component y, where
  // operator/ would give root "/" with x and y.
  path rhs = fromAbstractPath(s);
  if (!rhs.root.empty()) {
    *this = std::move(rhs);
    return *this;
  }
  components.insert(components.end(),
                    std::make_move_iterator(rhs.components.begin()),
                    std::make_move_iterator(rhs.components.end()));
  return *this;
}

// Roots decide first, then components pairwise, then the shorter path comes first. A folder thus
// sorts before its contents, and "a/b" before "a-b", although plain text order would reverse the
// latter two.
int path::compare(const path& other) const noexcept {
  const int byRoot = compareBytes(root, other.root);
  if (byRoot != 0) return byRoot;
  const std::size_t common = std::min(components.size(),
                                      other.components.size());
  for (std::size_t i = 0; i < common; ++i) {
    const int byComponent = compareBytes(components[i], other.components[i]);
    if (byComponent != 0) return byComponent;
  }
  if (components.size() == other.components.size()) return 0;
  return components.size() < other.components.size() ? -1 : 1;
}

// A path with only a root yields the empty path, losing the root, whereas "/a" still yields "/".
path path::parent_path() const {
  if (components.empty()) return path();
  return path(components.begin(), components.end() - 1, root);
}

// Removing anything also removes the root, so the rest is relative: "/a/b/c" with n = 2 leaves
// "c". With n = 0 the root stays.
void path::erase_first_n(std::size_t n) {
  if (n == 0) return;
  root.clear();
  if (n >= components.size()) {
    components.clear();
  } else {
    components.erase(components.begin(),
                     components.begin() + static_cast<std::ptrdiff_t>(n));
  }
}

path path::lexically_normal() const {
  // A ".." cancels the last kept component unless that one is itself "..";
  // keeping the survivors on a stack gives the same result as erasing in
  // place and stepping back, in linear time.
  path result;
  result.root = root;
  for (const std::string& component : components) {
    if (component == ".") continue;
    if (component == ".." && !result.components.empty() &&
        result.components.back() != "..") {
      result.components.pop_back();
      continue;
    }
    result.components.push_back(component);
  }
  if (!result.root.empty()) {
    // Nothing lies above a root.
    auto firstKept = result.components.begin();
    while (firstKept != result.components.end() && *firstKept == "..") {
      ++firstKept;
    }
    // Surviving ".." components can only stand at the front, since one after a name would have
    // cancelled it. "/../a/../../b" leaves "..", "..", b on the stack and ends as "/b"; the
    // relative "a/../../b" ends as "../b".
    result.components.erase(result.components.begin(), firstKept);
  }
  return result;
}

// Splits at the last dot, as extension() does, so the two results joined give the name again:
// "a.tar.gz" is "a.tar" and ".gz". A dot in first place does not count, so ".profile" is all stem.
// Without components the root serves as the name.
std::string path::stem() const noexcept {
  const std::string& name = components.empty() ? root : components.back();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string path::extension() const noexcept {
  const std::string& name = components.empty() ? root : components.back();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::string();
  return name.substr(dot);
}

// All six operators rest on compare(), which keeps equality and ordering consistent with each
// other.
bool operator==(const path& a, const path& b) { return a.compare(b) == 0; }
bool operator!=(const path& a, const path& b) { return a.compare(b) != 0; }
bool operator<(const path& a, const path& b) { return a.compare(b) < 0; }
bool operator>(const path& a, const path& b) { return a.compare(b) > 0; }
bool operator<=(const path& a, const path& b) { return a.compare(b) <= 0; }
bool operator>=(const path& a, const path& b) { return a.compare(b) >= 0; }

std::ostream& operator<<(std::ostream& out, const path& p) {
  const std::string text = p.toUnixyPath();
  // The quotes only mark where a text with spaces begins and ends; quotes inside it are not
  // escaped, so the output is not meant to be parsed back.
  if (text.find(' ') == std::string::npos) return out << text;
  return out << '\'' << text << '\'';
}

}  // namespace filesystem
}  // namespace brenik
