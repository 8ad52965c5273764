// The update solution between two releases: which operations, in which
// order, and which downloads.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/ferrow/manifest_text.h"
#include "ferrow/ReleaseModel.h"
#include "ferrow/UpdateSolution.h"
#include "filesystem/path.h"
#include "reflection/EnumTypeInfo.h"
#include "reflection/ReflectedEnum.h"

namespace ferrow {
namespace {

using brenik::filesystem::path;
using ferrow::testing::SHA_A;
using ferrow::testing::SHA_B;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Checks computeUpdateSolution with releases and results written as short text. build turns lines
// into a release, the solution between two of them is computed, and the describe functions turn
// its operations and downloads back into lines that must match in content and order. Digests are
// written as $A and expanded by longSha on the way in, then folded by shortSha and shortPath on
// the way out, where a direct child of STAGING prints as @A. Separate tests cover invalid
// releases, content names that are no plain file name, the fields of a download and the numbers of
// the operation kinds.
const path STAGING = path::fromUnixyPath("/var/staging");

// "$A", "$B", "$C" for the test digests, the text itself otherwise.
std::string shortSha(const std::string& sha1) {
  for (const char letter : {'A', 'B', 'C'}) {
    // A test digest is one letter forty times: for 'B' the sum 'a' + ('B' - 'A') gives 'b', so
    // forty times b prints as $B.
    if (sha1 == std::string(40, static_cast<char>('a' + (letter - 'A')))) {
      return std::string("$") + letter;
    }
  }
  return sha1;
}

std::string longSha(const std::string& text) { return testing::manifestText(text); }

// A staged content prints as "@A"; every other path in its Unix form.
std::string shortPath(const path& p) {
  // Comparing the component counts first limits the short form to direct children of STAGING and
  // makes sure that back() has a component to return.
  if (p.components.size() == STAGING.components.size() + 1 &&
      p.parent_path() == STAGING) {
    // Dropping the first character removes the $ of the short digest, so $A becomes @A.
    return "@" + shortSha(p.components.back()).substr(1);
  }
  return p.toUnixyPath();
}

// Builds a release from lines:
//   "d a/b"                a directory
//   "f a/x $A x 10"        a file: content, flag (x or -), size
//   "l a/l next/lib"       a link and its stored text
//   "s $A Lzma 300 2"      a source of content A: compression, size, kind
// The folder itself and the ancestors of every entry are added. A content
// named by no "s" line gets one Raw source of the file's size.
release build(const std::vector<std::string>& lines) {
  release r;
  r.directories.insert(path());
  // Starts from the parent and ends after inserting the empty path: a/c/d adds a/c, a and the
  // folder itself. Directories already present do no harm, so entries may share ancestors and come
  // in any order.
  auto addAncestors = [&r](path p) {
    while (!p.components.empty()) {
      p = p.parent_path();
      r.directories.insert(p);
    }
  };
  // Collects the contents of the "f" lines so that default sources can wait until all lines are
  // read, since an "s" line may follow the file it belongs to. When a content appears twice,
  // emplace keeps the first size.
  std::map<std::string, std::uint64_t> contentSizes;
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string what, name;
    in >> what >> name;
    if (what == "d") {
      r.directories.insert(path::fromUnixyPath(name));
      addAncestors(path::fromUnixyPath(name));
    } else if (what == "f") {
      std::string sha, flag;
      std::uint64_t size = 0;
      in >> sha >> flag >> size;
      // Any flag other than x gives a file that is not executable.
      r.files[path::fromUnixyPath(name)] = file_entry{longSha(sha), flag == "x", size};
      contentSizes.emplace(longSha(sha), size);
      addAncestors(path::fromUnixyPath(name));
    } else if (what == "l") {
      std::string target;
      in >> target;
      // The link text goes through path parsing, which drops "." but keeps "..": "../next/./lib"
      // comes back as "../next/lib" in the table.
      r.links[path::fromUnixyPath(name)] = path::fromUnixyPath(target);
      addAncestors(path::fromUnixyPath(name));
    } else if (what == "s") {
      std::string compression;
      source_entry s;
      in >> compression >> s.size >> s.kind;
      EXPECT_TRUE(reflection::fromString(compression, s.compression)) << line;
      // The download digest is the content digest with the compression appended, forty times a and
      // then Lzma for "s $A Lzma 300 2". It differs from the content's own digest, so a mix-up of
      // the two becomes visible.
      s.sha1 = longSha("$" + std::string(1, name[1]) + compression);
      s.url = "https://cdn.test/" + name.substr(1) + "/" + compression;
      r.sources[longSha(name)].insert(s);
    } else {
      ADD_FAILURE() << "bad line " << line;
    }
  }
  for (const auto& [sha, size] : contentSizes) {
    // One "s" line is enough to suppress the default, even if its kind cannot be downloaded. The
    // row "no download source still copies" depends on this.
    if (r.sources.count(sha) != 0) continue;
    r.sources[sha].insert(source_entry{SOURCE_KIND_DOWNLOAD, CompressionType::Raw, sha,
                                       "https://cdn.test/" + shortSha(sha).substr(1) + "/Raw",
                                       size});
  }
  return r;
}

// An enumerator's name as reflection knows it.
template <typename E>
std::string name(E value) {
  using Info = decltype(reflectionInfoOf(value));
  // Searches by value because an enumerator's number need not be its position; values and names
  // are parallel, so the index found in one serves the other.
  for (std::size_t i = 0; i < Info::count; ++i) {
    if (Info::values()[i] == value) return Info::namesInternal()[i];
  }
  return "INVALID";
}

// "Kind source target flag size", every field, so that a field left set where
// it must be empty shows.
std::vector<std::string> describe(const std::vector<update_operation>& ops) {
  std::vector<std::string> out;
  for (const update_operation& op : ops) {
    // An empty path prints as ".", so "SetPermissions . x x 4096" reads as no source, target x,
    // flag x and size 4096. The table expects 4096 wherever no file content is written or deleted.
    out.push_back(name(op.kind) + " " + shortPath(op.source) + " " + shortPath(op.target) + " " +
                  (op.executable ? "x" : "-") + " " + std::to_string(op.size));
  }
  return out;
}

// "Compression sha download_sha url size destination".
std::vector<std::string> describe(const std::vector<download_operation>& downloads) {
  std::vector<std::string> out;
  for (const download_operation& d : downloads) {
    // Prints the first letter of the digest and whatever follows its forty characters: forty times
    // a plus Lzma gives "aLzma", a plain digest just "a". substr(40) throws on a shorter text, so
    // the digests must have at least forty characters.
    out.push_back(name(d.compression) + " " + shortSha(d.sha1) + " " + d.download_sha1.substr(0, 1) +
                  d.download_sha1.substr(40) + " " + d.url + " " + std::to_string(d.size) + " " +
                  shortPath(d.destination));
  }
  return out;
}

// The two inputs use the line format of build, the two results that of the describe functions.
// Results are compared element by element, so the order of their lines counts.
struct solution_case {
  const char* name;
  std::vector<std::string> current;
  std::vector<std::string> wanted;
  std::vector<std::string> operations;
  std::vector<std::string> downloads;
};

// GoogleTest finds this function by argument-dependent lookup and uses it to print the parameter,
// so a failing row is shown by its name.
void PrintTo(const solution_case& c, std::ostream* os) { *os << c.name; }

class UpdateSolutionTable : public ::testing::TestWithParam<solution_case> {};

TEST_P(UpdateSolutionTable, GivesTheOperationsAndDownloads) {
  const solution_case& c = GetParam();
  const release current = build(c.current);
  const release wanted = build(c.wanted);
  const update_solution solution = computeUpdateSolution(STAGING, current, wanted);
  EXPECT_TRUE(solution.valid);
  EXPECT_THAT(describe(solution.operations), ElementsAreArray(c.operations));
  // With content A at 1000 bytes raw and 300 as Lzma, two files of that content expect a single
  // download of 300 bytes, and both become Decompress operations that carry the unpacked size
  // 1000.
  EXPECT_THAT(describe(solution.downloads), ElementsAreArray(c.downloads));
}

// Download SHA-1 texts print as their digit and compression: "aLzma" is the
// digest of the Lzma stream of content A ("aRaw" never occurs: a default Raw
// source carries the content's own SHA-1, printed "a").
const solution_case kCases[] = {
    {"equal releases",
     {"f a/x $A x 10", "l l a", "d e"},
     {"f a/x $A x 10", "l l a", "d e"},
     {},
     {}},
    {"flag only",
     {"f x $A - 10"},
     {"f x $A x 10"},
     {"SetPermissions . x x 4096"},
     {}},
    {"flag cleared",
     {"f x $A x 10"},
     {"f x $A - 10"},
     {"SetPermissions . x - 4096"},
     {}},
    {"content and flag",
     {"f x $A - 10"},
     {"f x $B x 20"},
     {"DeleteFile . x - 10", "CopyFile @B x x 20"},
     {"Raw $B b https://cdn.test/B/Raw 20 @B"}},
    {"size only",
     {"f x $A - 10"},
     {"f x $A - 99"},
     {},
     {}},
    {"one content at two paths",
     {},
     {"f q $A - 10", "f p $A x 10"},
     {"CopyFile @A p x 10", "CopyFile @A q - 10"},
     {"Raw $A a https://cdn.test/A/Raw 10 @A"}},
    {"moved file",
     {"f old $A - 10"},
     {"f new $A - 10"},
     {"DeleteFile . old - 10", "CopyFile @A new - 10"},
     {"Raw $A a https://cdn.test/A/Raw 10 @A"}},
    {"downloads in the order of their first file",
     {},
     {"f a $B - 20", "f b $A - 10", "f c $B - 20"},
     {"CopyFile @B a - 20", "CopyFile @A b - 10", "CopyFile @B c - 20"},
     {"Raw $B b https://cdn.test/B/Raw 20 @B", "Raw $A a https://cdn.test/A/Raw 10 @A"}},
    {"link target changed",
     {"l cur v1"},
     {"l cur v2"},
     {"DeleteFile . cur - 4096", "Mklink cur v2 - 4096"},
     {}},
    {"new link in a new folder",
     {},
     {"l lib/cur ../next/./lib"},
     {"Mkdir . lib - 4096", "Mklink lib/cur ../next/lib - 4096"},
     {}},
    {"nested folders created shallowest first",
     {},
     {"d b/a", "d a/c/d", "d b"},
     {"Mkdir . a - 4096", "Mkdir . b - 4096", "Mkdir . a/c - 4096", "Mkdir . b/a - 4096",
      "Mkdir . a/c/d - 4096"},
     {}},
    {"nested folders removed deepest first",
     {"d b/a", "d a/c/d", "d b"},
     {},
     {"Rmdir . a/c/d - 4096", "Rmdir . a/c - 4096", "Rmdir . b/a - 4096", "Rmdir . a - 4096",
      "Rmdir . b - 4096"},
     {}},
    {"file becomes a folder",
     {"f p $A - 10"},
     {"f p/q $B - 20"},
     {"DeleteFile . p - 10", "Mkdir . p - 4096", "CopyFile @B p/q - 20"},
     {"Raw $B b https://cdn.test/B/Raw 20 @B"}},
    {"folder becomes a file",
     {"f p/q $B - 20", "l p/l x"},
     {"f p $A x 10"},
     {"DeleteFile . p/q - 20", "DeleteFile . p/l - 4096", "Rmdir . p - 4096",
      "CopyFile @A p x 10"},
     {"Raw $A a https://cdn.test/A/Raw 10 @A"}},
    {"file becomes a link and a link a file",
     {"f p $A - 10", "l q x"},
     {"l p x", "f q $A - 10"},
     {"DeleteFile . p - 10", "DeleteFile . q - 4096", "CopyFile @A q - 10", "Mklink p x - 4096"},
     {"Raw $A a https://cdn.test/A/Raw 10 @A"}},
    {"every group in its place",
     {"f keep $A - 10", "f old/f $B - 20", "l old/l t", "f flag $C - 30", "l gone x"},
     {"f keep $A - 10", "f new/f $B - 20", "l new/l t", "f flag $C x 30"},
     {"DeleteFile . old/f - 20", "DeleteFile . gone - 4096", "DeleteFile . old/l - 4096",
      "Rmdir . old - 4096", "Mkdir . new - 4096", "CopyFile @B new/f - 20",
      "Mklink new/l t - 4096", "SetPermissions . flag x 4096"},
     {"Raw $B b https://cdn.test/B/Raw 20 @B"}},
    {"smaller Lzma wins over Raw",
     {},
     {"f p $A x 1000", "f q $A - 1000", "s $A Raw 1000 2", "s $A Lzma 300 2"},
     {"Decompress @A p x 1000", "Decompress @A q - 1000"},
     {"Lzma $A aLzma https://cdn.test/A/Lzma 300 @A"}},
    {"smaller Raw wins over Lzma",
     {},
     {"f p $A x 1000", "f q $A - 1000", "s $A Raw 1000 2", "s $A Lzma 2000 2"},
     {"CopyFile @A p x 1000", "CopyFile @A q - 1000"},
     {"Raw $A aRaw https://cdn.test/A/Raw 1000 @A"}},
    {"smallest source chosen even when its form is unknown",
     {},
     {"f p $A - 1000", "s $A Raw 1000 2", "s $A Unknown 50 2"},
     {"CopyFile @A p - 1000"},
     {"Unknown $A aUnknown https://cdn.test/A/Unknown 50 @A"}},
    {"sources of another kind are passed over",
     {},
     {"f p $A - 1000", "s $A Lzma 5 1", "s $A Raw 1000 2"},
     {"CopyFile @A p - 1000"},
     {"Raw $A aRaw https://cdn.test/A/Raw 1000 @A"}},
    {"no download source still copies",
     {},
     {"f p $A - 10", "f q $A - 10", "s $A Lzma 5 1"},
     {"CopyFile @A p - 10", "CopyFile @A q - 10"},
     {}},
};

// The row "every group in its place" fixes the order: file deletions, link deletions, Rmdir,
// Mkdir, file writes, links and then permissions. Within a group the order is by path, except that
// Rmdir goes deepest first and Mkdir shallowest first, so a/c and b/a are made after a and b but
// before a/c/d.
INSTANTIATE_TEST_SUITE_P(Cases, UpdateSolutionTable, ::testing::ValuesIn(kCases));

TEST(UpdateSolution, ContentWithoutAnySourceEntryStillCopies) {
  release wanted = build({"f p $A - 10"});
  // build has added a default source for A, which is dropped here. The solution stays valid and
  // still copies from @A, so a valid solution does not promise a download for each staged path it
  // names.
  wanted.sources.clear();
  const update_solution solution = computeUpdateSolution(STAGING, build({}), wanted);
  EXPECT_TRUE(solution.valid);
  EXPECT_THAT(describe(solution.operations), ElementsAreArray({"CopyFile @A p - 10"}));
  EXPECT_THAT(solution.downloads, IsEmpty());
}

TEST(UpdateSolution, InvalidInputGivesAnInvalidEmptySolution) {
  const release full = build({"f a/x $A x 10", "l l a"});
  // Apart from its flag this is an ordinary release, so the flag alone must cause the refusal.
  release broken = build({"f b $B - 20"});
  broken.valid = false;
  using pair = std::pair<const release*, const release*>;
  // The broken release is tried on either side, as both inputs have to be checked. Pointers avoid
  // copying the releases into the list.
  for (const auto& [current, wanted] : {pair{&broken, &full}, pair{&full, &broken}}) {
    const update_solution solution = computeUpdateSolution(STAGING, *current, *wanted);
    EXPECT_FALSE(solution.valid);
    EXPECT_THAT(solution.operations, IsEmpty());
    EXPECT_THAT(solution.downloads, IsEmpty());
  }
}

// A content SHA-1 names a file in the staging folder; one that would name
// anything else must not be written or read.
TEST(UpdateSolution, ContentNameOutsideTheStagingFolderGivesAnInvalidSolution) {
  for (const char* sha : {"../../etc/passwd", "..", ".", "/etc/passwd", "/x/y/z", "a/b", ""}) {
    // The file "ok" alone would give a copy and a download. One bad name must empty the whole
    // solution, not just leave out its own file.
    release wanted = build({"f ok $A - 10"});
    wanted.files[path::fromUnixyPath("bad")] = file_entry{sha, false, 10};
    // The bad content gets a download source, so its name remains the only reason to refuse.
    wanted.sources[sha].insert(
        source_entry{SOURCE_KIND_DOWNLOAD, CompressionType::Raw, sha, "https://cdn.test/x", 10});
    const update_solution solution = computeUpdateSolution(STAGING, build({}), wanted);
    EXPECT_FALSE(solution.valid) << sha;
    EXPECT_THAT(solution.operations, IsEmpty()) << sha;
    EXPECT_THAT(solution.downloads, IsEmpty()) << sha;
  }
}

TEST(DownloadOperation, CarriesTheContentSha1AndTheFetchedForm) {
  // File and source differ in digest and size, so the checks show where a field comes from: sha1
  // from the file, while download_sha1, url and the size 300 come from the source.
  const file_entry file{SHA_A, true, 1000};
  const source_entry lzma{SOURCE_KIND_DOWNLOAD, CompressionType::Lzma, SHA_B, "https://x/l", 300};
  const download_operation d(file, lzma, STAGING / SHA_A);
  EXPECT_EQ(d.compression, CompressionType::Lzma);
  EXPECT_EQ(d.sha1, SHA_A);
  EXPECT_EQ(d.download_sha1, SHA_B);
  EXPECT_EQ(d.url, "https://x/l");
  EXPECT_EQ(d.size, 300u);
  EXPECT_EQ(d.destination, STAGING / SHA_A);
}

TEST(UpdateOperation, KindsHaveTheirWireValues) {
  // The numbers are spelled out so that inserting or reordering enumerators, which would shift
  // implicit values, fails here.
  const std::vector<std::pair<update_operation_type, int>> values = {
      {update_operation_type::CopyFile, 0},     {update_operation_type::DeleteFile, 1},
      {update_operation_type::Mklink, 2},       {update_operation_type::Mkdir, 3},
      {update_operation_type::Rmdir, 4},        {update_operation_type::SetPermissions, 5},
      {update_operation_type::Decompress, 6}};
  for (const auto& [kind, value] : values) {
    EXPECT_EQ(static_cast<int>(kind), value) << name(kind);
  }
  EXPECT_EQ(hash_of_empty_string, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

}  // namespace
}  // namespace ferrow
