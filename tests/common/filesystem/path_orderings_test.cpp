#include "filesystem/path_orderings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace brenik {
namespace filesystem {
namespace {

path makePath(const std::string& root, const std::vector<std::string>& parts) {
  return path(parts.begin(), parts.end(), root);
}

std::vector<std::string> unixyTexts(const std::vector<path>& paths) {
  std::vector<std::string> texts;
  for (const path& p : paths) texts.push_back(p.toUnixyPath());
  return texts;
}

template <typename Ordering>
std::vector<std::string> sortedTexts(std::vector<path> paths) {
  std::sort(paths.begin(), paths.end(), Ordering());
  return unixyTexts(paths);
}

TEST(PathOrderingsTest, SameFourPathsInEachOrder) {
  const std::vector<path> paths = {
      makePath("/", {"a", "c"}), makePath("", {"b"}),
      makePath("/", {"x", "b"}), makePath("/", {"a"})};
  EXPECT_EQ(sortedTexts<fast_path_compare>(paths),
            (std::vector<std::string>{"/a", "b", "/x/b", "/a/c"}));
  EXPECT_EQ(sortedTexts<shortest_path_first>(paths),
            (std::vector<std::string>{"b", "/a", "/a/c", "/x/b"}));
  EXPECT_EQ(sortedTexts<longest_path_first>(paths),
            (std::vector<std::string>{"/a/c", "/x/b", "b", "/a"}));
}

// Whether a goes before b under each ordering. For distinct paths the
// reverse question must give the opposite answer; for equal paths both are
// false.
struct PairCase {
  path a;
  path b;
  bool fast;
  bool shortest;
  bool longest;
};

TEST(PathOrderingsTest, Pairs) {
  const std::vector<PairCase> cases = {
      // Component count decides first, whatever the texts.
      {makePath("", {"zzz"}), makePath("", {"a", "a"}), true, true, false},
      {makePath("/", {"z"}), makePath("", {"a", "a"}), true, true, false},
      // Last component decides fast_path_compare; the first the others.
      {makePath("", {"a", "z"}), makePath("", {"b", "y"}), false, true, true},
      {makePath("", {"a", "b", "c"}), makePath("", {"z", "b", "c"}), true,
       true, true},
      {makePath("/", {"a"}), makePath("", {"b"}), true, false, false},
      // Prefix first; upper case before lower case.
      {makePath("", {"ab"}), makePath("", {"abc"}), true, true, true},
      {makePath("", {"x", "ab"}), makePath("", {"x", "abc"}), true, true,
       true},
      {makePath("", {"B"}), makePath("", {"a"}), true, true, true},
      // Bytes are unsigned: 0xC3 comes after 'z'.
      {makePath("", {"z"}), makePath("", {"\xC3\xA9"}), true, true, true},
      {makePath("", {"a", "\xC3"}), makePath("", {"b", "z"}), false, true,
       true},
      // Roots decide last; the empty root comes first.
      {makePath("", {"a"}), makePath("/", {"a"}), true, true, true},
      {makePath("/", {"x"}), makePath("C", {"x"}), true, true, true},
      {makePath("C", {}), makePath("CD", {}), true, true, true},
      {makePath("C", {"a"}), makePath("/", {"b"}), true, false, false},
      // Equal paths: neither goes first.
      {makePath("/", {"a", "b"}), makePath("/", {"a", "b"}), false, false,
       false},
      {path(), path(), false, false, false},
  };
  const fast_path_compare fast;
  const shortest_path_first shortest;
  const longest_path_first longest;
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.a.toAbstractPath() + " vs " + c.b.toAbstractPath());
    EXPECT_EQ(fast(c.a, c.b), c.fast);
    EXPECT_EQ(shortest(c.a, c.b), c.shortest);
    EXPECT_EQ(longest(c.a, c.b), c.longest);
    const bool distinct = c.a != c.b;
    EXPECT_EQ(fast(c.b, c.a), distinct && !c.fast);
    EXPECT_EQ(shortest(c.b, c.a), distinct && !c.shortest);
    EXPECT_EQ(longest(c.b, c.a), distinct && !c.longest);
  }
}

// Paths that differ only in their root or only in one component must stay
// apart, and equal values made by different parsers must collapse.
const std::vector<path>& keyedPaths() {
  static const std::vector<path> paths = {
      path::fromUnixyPath("/a/b"),    path::fromAbstractPath("///a//b"),
      path::fromWindowsPath("C:\\a\\b"), path::fromAbstractPath("/C/a/b"),
      path::fromUnixyPath("a/b"),     path::fromWindowsPath("a/./b"),
      path::fromUnixyPath("a/c"),     path::fromUnixyPath("b"),
      path(),                         path::fromUnixyPath("."),
  };
  return paths;
}

template <typename Ordering>
std::size_t distinctKeys() {
  const std::vector<path>& paths = keyedPaths();
  return std::set<path, Ordering>(paths.begin(), paths.end()).size();
}

TEST(PathOrderingsTest, SetsHoldEachPathOnce) {
  EXPECT_EQ(distinctKeys<fast_path_compare>(), 6u);
  EXPECT_EQ(distinctKeys<shortest_path_first>(), 6u);
  EXPECT_EQ(distinctKeys<longest_path_first>(), 6u);
}

TEST(PathOrderingsTest, FoldersForCreationAndRemoval) {
  const std::vector<path> folders = {
      makePath("", {"a", "b", "c"}), makePath("", {"a"}),
      makePath("", {"b"}), makePath("", {"a", "b"}),
      makePath("", {"a", "c"})};
  EXPECT_EQ(sortedTexts<shortest_path_first>(folders),
            (std::vector<std::string>{"a", "b", "a/b", "a/c", "a/b/c"}));
  EXPECT_EQ(sortedTexts<longest_path_first>(folders),
            (std::vector<std::string>{"a/b/c", "a/b", "a/c", "a", "b"}));
}

}  // namespace
}  // namespace filesystem
}  // namespace brenik
