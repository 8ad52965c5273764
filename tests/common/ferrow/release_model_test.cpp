// Building the wanted release from release-manifest texts: what it holds,
// whether it is valid and what it writes to standard error.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "common/ferrow/manifest_text.h"
#include "ferrow/Manifests.h"
#include "ferrow/ReleaseModel.h"
#include "filesystem/path.h"
#include "reflection/EnumTypeInfo.h"
#include "support/filesystem/faulty_filesystem.h"
#include "support/filesystem/temp_dir.h"
#include "support/logging/captured_log.h"
#include "util/case_insensitive.h"

namespace ferrow {
namespace {

using brenik::filesystem::path;
using ferrow::testing::deepKeys;
using ferrow::testing::linkChain;
using ferrow::testing::releaseText;
using ferrow::testing::repeated;
using ferrow::testing::SHA_A;
using ferrow::testing::SHA_B;
using ferrow::testing::SHA_C;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// SHA_A, SHA_B and SHA_C written back as "$A", "$B" and "$C".
std::string shortSha(const std::string& sha1) {
  // The expected lines of the cases are compared as written and never go through manifestText, so
  // they hold "$A" literally and the digests have to be shortened to match. Any other digest is
  // returned in full and so shows up in a failed comparison.
  if (sha1 == SHA_A) return "$A";
  if (sha1 == SHA_B) return "$B";
  if (sha1 == SHA_C) return "$C";
  return sha1;
}

const char* compressionName(CompressionType c) {
  switch (c) {
    case CompressionType::Raw:
      return "Raw";
    case CompressionType::Lzma:
      return "Lzma";
    case CompressionType::Unknown:
      return "Unknown";
  }
  // Reached only by a value outside the enumerators above, such as one cast from a number.
  return "INVALID";
}

// One line per directory, file, link and content, sorted, so that a case
// states everything the release holds.
std::vector<std::string> describe(const release& r) {
  // Directories come from the release as they are, so the ancestors it added for a key appear as
  // lines of their own, and "dir ." stands for the component folder itself.
  std::vector<std::string> lines;
  for (const path& d : r.directories) lines.push_back("dir " + d.toUnixyPath());
  for (const auto& [p, f] : r.files) {
    lines.push_back("file " + p.toUnixyPath() + " " + shortSha(f.sha1) +
                    (f.executable ? " x " : " - ") + std::to_string(f.size));
  }
  for (const auto& [p, target] : r.links) {
    lines.push_back("link " + p.toUnixyPath() + " -> " + target.toUnixyPath());
  }
  for (const auto& [sha1, sources] : r.sources) {
    // A content is keyed by the sha1 of the raw download, while each source carries the sha1 of
    // what is downloaded from its own URL. "content $A: Lzma/2/$B/300/u/lzma" is thus content $A,
    // to be had from an Lzma download whose own digest is $B, with kind 2 and size 300.
    std::string line = "content " + shortSha(sha1) + ":";
    // The sources are written in the order the release holds them and are not sorted here, so a
    // comparison also checks which source comes first.
    for (const source_entry& s : sources) {
      line += " " + std::string(compressionName(s.compression)) + "/" + std::to_string(s.kind) + "/" +
              shortSha(s.sha1) + "/" + std::to_string(s.size) + "/" + s.url;
    }
    lines.push_back(line);
  }
  // Sorting whole lines puts content before dir, file and link. An expected list has to be in this
  // same order: withKept sorts its lines, but a list written out without it must already be
  // sorted.
  std::sort(lines.begin(), lines.end());
  return lines;
}

class ReleaseModelTest : public ::testing::Test {
 protected:
  void SetUp() override { init(); }

  // Builds from `text` and keeps what went to standard error.
  release build(const std::string& text) {
    ::testing::internal::CaptureStderr();
    // The capture encloses this one call, so diagnostics holds what this build wrote and replaces
    // the text of an earlier build. Check it before building again.
    release r = release::fromFerrowManifestContents(text);
    diagnostics = ::testing::internal::GetCapturedStderr();
    return r;
  }

  // There are two separate channels: refused entries of a manifest that parses are reported on
  // standard error and end up in diagnostics, while text that cannot be parsed is reported through
  // the logger and ends up here.
  logging::testing::CapturedLog log;
  std::string diagnostics;
};

// Only members goes through releaseText, so only there do "'" and "$A" get replaced. diagnostics
// must equal the whole of standard error, message order and line ends included, and content must
// equal the result of describe.
struct Case {
  const char* name;
  std::string members;  // of the "files" object
  bool valid;
  std::string diagnostics;
  std::vector<std::string> content;
};

// GoogleTest finds this overload by the argument's namespace and uses it to print the parameter;
// without it, it would fall back to dumping the bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// A file that stays in every release below, whatever else is refused.
const std::string KEPT =
    "'kept/file': {'downloads': {'raw': {'sha1': '$C', 'size': 5, 'url': 'u/c'}}}";
// What describe gives for KEPT, in its sorted order. "dir kept" is there because a file brings in
// its parent folder. "dir ." is left out, since it depends on the case; see withKept.
const std::vector<std::string> KEPT_CONTENT = {"content $C: Raw/2/$C/5/u/c", "dir kept",
                                               "file kept/file $C - 5"};

// Adds the lines of KEPT to those of the entry under test. `folder` is true for the valid cases: a
// valid release also holds the component folder as "dir .", while an invalid one lacks it unless a
// key named it. The result is sorted again because describe returns sorted lines.
std::vector<std::string> withKept(std::vector<std::string> lines, bool folder) {
  lines.insert(lines.end(), KEPT_CONTENT.begin(), KEPT_CONTENT.end());
  if (folder) lines.push_back("dir .");
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string entry(const std::string& key, const std::string& body) {
  return "'" + key + "': {" + body + "}, " + KEPT;
}

// `lines` with "dir " lines for the folders `component`, `component`/`component`,
// and so on, `count` deep.
std::vector<std::string> withFolders(std::vector<std::string> lines, const std::string& component,
                                     std::size_t count) {
  // Depth starts at 1, so "a" with a count of 2 adds "dir a" and "dir a/a". The lines are appended
  // unsorted, which withKept puts right afterwards.
  for (std::size_t depth = 1; depth <= count; ++depth) {
    lines.push_back("dir " + repeated(component, depth));
  }
  return lines;
}

// The body of an entry without its braces, for entry() or for use between braces of its own. Its
// size and URL return in the expected lines as "Raw/2/$A/1000/u/raw", so a change here means
// changing those too.
const std::string RAW_A = "'downloads': {'raw': {'sha1': '$A', 'size': 1000, 'url': 'u/raw'}}";

// A refused entry makes the release invalid without emptying it, so every invalid case still
// expects the lines of KEPT. An entry refused on its own account leaves nothing behind, not even
// its folders: the absolute target of lib/cur gives no "dir lib". Where the fault lies between two
// entries, as with a target that leaves through another link or a file below a link, both stay in
// content and only valid turns false. Of several keys that name one path, the first is kept.
std::vector<Case> cases() {
  // Two sources of equal size and kind count as one. With raw and lzma both at 300 bytes, lzma
  // comes first by name and is the one kept, yet the file line still names $A, taken from raw.
  // Link targets are judged from the link's own folder: a/b/l may climb "../../c", but for lib/cur
  // "../../x" is one step too many. "$Ag" expands to 41 characters. 4096 times "a" joined by "/"
  // is 8,191 bytes and also too many components, and the message shows that length is checked
  // first; 257 components are only 513 bytes.
  return {
      {"EmptyManifestHoldsOnlyTheFolder", "", true, "", {"dir ."}},
      {"RawAndLzmaSmallestFirst",
       entry("bin/tool", "'executable': true, 'downloads': {"
                         "'raw': {'sha1': '$A', 'size': 1000, 'url': 'u/raw'},"
                         "'lzma': {'sha1': '$B', 'size': 300, 'url': 'u/lzma'}}"),
       true, "",
       withKept({"content $A: Lzma/2/$B/300/u/lzma Raw/2/$A/1000/u/raw", "dir bin",
                 "file bin/tool $A x 1000"},
                true)},
      {"EqualSizesKeepTheFirstInNameOrder",
       entry("bin/tool", "'downloads': {"
                         "'raw': {'sha1': '$A', 'size': 300, 'url': 'u/raw'},"
                         "'lzma': {'sha1': '$B', 'size': 300, 'url': 'u/lzma'}}"),
       true, "",
       withKept({"content $A: Lzma/2/$B/300/u/lzma", "dir bin", "file bin/tool $A - 300"}, true)},
      {"RawWithoutUrlStillNamesTheContent",
       entry("bin/tool", "'downloads': {"
                         "'raw': {'sha1': '$A', 'size': 1000, 'url': ''},"
                         "'lzma': {'sha1': '$B', 'size': 300, 'url': 'u/lzma'}}"),
       true, "ignoring raw source of bin/tool without an URL...\n",
       withKept({"content $A: Lzma/2/$B/300/u/lzma", "dir bin", "file bin/tool $A - 1000"}, true)},
      {"UpperCaseRawIsNoRawDownload",
       entry("bin/tool", "'downloads': {"
                         "'RAW': {'sha1': '$A', 'size': 1000, 'url': 'u/raw'},"
                         "'lzma': {'sha1': '$B', 'size': 300, 'url': 'u/lzma'}}"),
       false, "File bin/tool has no raw download entry.\n", withKept({}, false)},
      {"OtherNamesMatchIgnoringCaseOrCountAsUnknown",
       entry("f", "'downloads': {"
                  "'raw': {'sha1': '$A', 'size': 9, 'url': 'u/raw'},"
                  "'LZMA': {'sha1': '$B', 'size': 3, 'url': 'u/lzma'},"
                  "'zstd': {'sha1': '$C', 'size': 5, 'url': 'u/zstd'}}"),
       true, "",
       withKept({"content $A: Lzma/2/$B/3/u/lzma Unknown/2/$C/5/u/zstd Raw/2/$A/9/u/raw",
                 "file f $A - 9"},
                true)},
      {"NoDownloadWithUrl", entry("f", "'downloads': {'raw': {'sha1': '$A', 'size': 9}}"), false,
       "ignoring raw source of f without an URL...\nfile f, has no downloads... it's pure bad.\n",
       withKept({}, false)},
      {"KeysNamingOnePathCollide",
       "'a//b': {'type': 'Directory'}, 'a/b': {" + RAW_A + "}, " + KEPT, false,
       "we already have this path... a/b\n", withKept({"dir a", "dir a/b"}, false)},
      {"LaterSpellingsOfAPathCollide",
       "'a/b': {'type': 'Directory'}, 'a/b/': {" + RAW_A + "}, './c': {'type': 'Directory'}, "
       "'c': {" + RAW_A + "}, 'c/': {'type': 'Directory'}, 'c/./d': {'type': 'Directory'}, "
       "'c/d': {'type': 'Directory'}, " + KEPT, false,
       "we already have this path... a/b\nwe already have this path... c\n"
       "we already have this path... c\nwe already have this path... c/d\n",
       withKept({"dir a", "dir a/b", "dir c", "dir c/d"}, false)},
      {"SpellingsOfTheFolderItselfCollide",
       "'': {'type': 'Directory'}, '.': {'type': 'Directory'}, " + KEPT, false,
       "we already have this path... .\n", withKept({"dir ."}, false)},
      {"DirectoryAddsItsAncestors", entry("x/y/z", "'type': 'directory'"), true, "",
       withKept({"dir x", "dir x/y", "dir x/y/z"}, true)},
      {"LinkKeepsItsTargetUnresolved", entry("lib/cur", "'type': 'Link', 'target': 'next/lib'"),
       true, "", withKept({"dir lib", "link lib/cur -> next/lib"}, true)},
      {"LinkMayClimbWithinTheFolder", entry("a/b/l", "'type': 'LINK', 'target': '../../c'"), true,
       "", withKept({"dir a", "dir a/b", "link a/b/l -> ../../c"}, true)},
      {"LinkWithEmptyTarget", entry("lib/cur", "'type': 'Link', 'target': ''"), false,
       "symlink lib/cur target is empty...\n", withKept({}, false)},
      {"LinkWithoutTarget", entry("lib/cur", "'type': 'Link', 'target': null"), false,
       "symlink lib/cur target is empty...\n", withKept({}, false)},
      {"ParentComponentRefusedSilently", entry("a/../b", RAW_A), false, "", withKept({}, false)},
      {"RootedPathRefusedSilently", entry("/etc/passwd", RAW_A), false, "", withKept({}, false)},
      {"SameContentSharesItsSources",
       "'a': {'downloads': {'raw': {'sha1': '$A', 'size': 7, 'url': 'u/1'}}},"
       "'b': {'downloads': {'raw': {'sha1': '$A', 'size': 7, 'url': 'u/2'},"
       "                    'lzma': {'sha1': '$B', 'size': 2, 'url': 'u/3'}}}",
       true, "",
       {"content $A: Lzma/2/$B/2/u/3 Raw/2/$A/7/u/1", "dir .", "file a $A - 7", "file b $A - 7"}},
      {"FileMayAlsoBeAnAncestor",
       "'a': {" + RAW_A + "}, 'a/b': {'downloads': {'raw': {'sha1': '$B', 'size': 1, 'url': 'u'}}}",
       true, "",
       {"content $A: Raw/2/$A/1000/u/raw", "content $B: Raw/2/$B/1/u", "dir .", "dir a",
        "file a $A - 1000", "file a/b $B - 1"}},

      // Outside input that would reach the disk.
      {"Sha1ThatClimbsOutOfStaging",
       entry("f", "'downloads': {'raw': {'sha1': '../../x', 'size': 1, 'url': 'u'}}"), false,
       "file f has a malformed sha1 in its raw download...\n", withKept({}, false)},
      {"UpperCaseSha1",
       entry("f", "'downloads': {'raw': {'sha1': '" + std::string(40, 'A') +
                      "', 'size': 1, 'url': 'u'}}"),
       false, "file f has a malformed sha1 in its raw download...\n", withKept({}, false)},
      {"ShortSha1OfRawWithoutUrl",
       entry("f", "'downloads': {'raw': {'sha1': '" + std::string(39, 'a') +
                      "', 'size': 1},  'lzma': {'sha1': '$B', 'size': 1, 'url': 'u'}}"),
       false, "file f has a malformed sha1 in its raw download...\n", withKept({}, false)},
      {"MalformedSha1OfACompressedDownload",
       entry("f", "'downloads': {'raw': {'sha1': '$A', 'size': 1, 'url': 'u'},"
                  "'lzma': {'sha1': '$Ag', 'size': 1, 'url': 'v'}}"),
       false, "file f has a malformed sha1 in its lzma download...\n", withKept({}, false)},
      {"UnusedDownloadsSha1IsNotLookedAt",
       entry("f", "'downloads': {'raw': {'sha1': '$A', 'size': 1, 'url': 'u'},"
                  "'lzma': {'sha1': 'junk', 'size': 1}}"),
       true, "ignoring lzma source of f without an URL...\n",
       withKept({"content $A: Raw/2/$A/1/u", "file f $A - 1"}, true)},
      {"AbsoluteLinkTarget", entry("lib/cur", "'type': 'Link', 'target': '/etc'"), false,
       "symlink lib/cur target /etc is absolute...\n", withKept({}, false)},
      {"LinkTargetLeavingTheFolder", entry("lib/cur", "'type': 'Link', 'target': '../../x'"),
       false, "symlink lib/cur target ../../x leaves the component folder...\n",
       withKept({}, false)},
      {"LinkTargetLeavingAfterDescending",
       entry("cur", "'type': 'Link', 'target': 'a/../../x'"), false,
       "symlink cur target a/../../x leaves the component folder...\n", withKept({}, false)},
      {"LinkTargetThroughAnotherLink",
       "'a/up': {'type': 'Link', 'target': '..'}, 'b': {'type': 'Link', 'target': 'a/up/..'}, " +
           KEPT,
       false,
       "symlink b target a/up/.. leaves the component folder through another symlink...\n",
       withKept({"dir a", "link a/up -> ..", "link b -> a/up/.."}, false)},
      {"LinkLoopIsRefused",
       "'x': {'type': 'Link', 'target': 'y/z'}, 'y': {'type': 'Link', 'target': 'x'}, " + KEPT,
       false, "symlink x target y/z leaves the component folder through another symlink...\n",
       withKept({"link x -> y/z", "link y -> x"}, false)},
      {"FrameworkLinksThroughLinksStayInside",
       "'F/Versions/Current': {'type': 'Link', 'target': 'A'}, "
       "'F/Core': {'type': 'Link', 'target': 'Versions/Current/Core'}, "
       "'F/Versions/A/Core': {" + RAW_A + "}, " + KEPT,
       true, "",
       withKept({"content $A: Raw/2/$A/1000/u/raw", "dir F", "dir F/Versions", "dir F/Versions/A",
                 "file F/Versions/A/Core $A - 1000", "link F/Core -> Versions/Current/Core",
                 "link F/Versions/Current -> A"},
                true)},
      {"LinkToALinkItselfIsKept",
       "'up': {'type': 'Link', 'target': 'kept'}, 'b': {'type': 'Link', 'target': 'up'}, " + KEPT,
       true, "", withKept({"link b -> up", "link up -> kept"}, true)},
      {"FileBelowALink",
       "'out': {'type': 'Link', 'target': 'kept'}, 'out/f': {" + RAW_A + "}, " + KEPT, false,
       "refusing out/f below the symlink out...\n",
       withKept({"content $A: Raw/2/$A/1000/u/raw", "dir out", "file out/f $A - 1000",
                 "link out -> kept"},
                false)},
      {"LinkTargetWithNul", entry("cur", "'type': 'Link', 'target': 'a\\u0000/../..'"), false,
       "symlink cur target a\\0/../.. holds a NUL byte...\n", withKept({}, false)},
      {"LinkNamingTheFolder", entry(".", "'type': 'Link', 'target': 'x'"), false,
       "refusing symlink . naming the component folder itself...\n", withKept({}, false)},
      {"FileNamingTheFolder", entry("./", RAW_A), false,
       "refusing file . naming the component folder itself...\n", withKept({}, false)},
      {"EmptyFileKey", entry("", RAW_A), false,
       "refusing file . naming the component folder itself...\n", withKept({}, false)},
      {"DirectoryNamingTheFolderIsHarmless", entry(".", "'type': 'Directory'"), true, "",
       withKept({}, true)},
      {"ParentComponentHiddenBehindNul", entry("..\\u0000", RAW_A), false,
       "refusing path ..\\0 holding a NUL byte...\n", withKept({}, false)},

      // Keys whose folders alone would take memory out of all proportion.
      {"KeyOf4096BytesIsKept", entry(std::string(4096, 'x'), "'type': 'Directory'"), true, "",
       withKept({"dir " + std::string(4096, 'x')}, true)},
      {"KeyOf4097BytesIsRefused", entry(std::string(4097, 'x'), "'type': 'Directory'"), false,
       "refusing path " + std::string(4097, 'x') + " longer than 4096 bytes...\n",
       withKept({}, false)},
      {"EightKilobyteKeyIsRefused", entry(repeated("a", 4096), "'type': 'Directory'"), false,
       "refusing path " + repeated("a", 4096) + " longer than 4096 bytes...\n",
       withKept({}, false)},
      {"KeyOf256ComponentsIsKept", entry(repeated("a", 256), RAW_A), true, "",
       withKept(withFolders({"content $A: Raw/2/$A/1000/u/raw",
                             "file " + repeated("a", 256) + " $A - 1000"},
                            "a", 255),
                true)},
      {"KeyOf257ComponentsIsRefused", entry(repeated("a", 257), RAW_A), false,
       "refusing path " + repeated("a", 257) + " of more than 256 components...\n",
       withKept({}, false)},
  };
}

// The parameter comes in through WithParamInterface rather than TestWithParam, because
// ReleaseModelTest already derives from ::testing::Test and a second such base would make the
// fixture ambiguous.
class ReleaseModelCases : public ReleaseModelTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ReleaseModelCases, BuildsTheRelease) {
  const Case& c = GetParam();
  // releaseText wraps the members in the "files" object and expands the shorthand, so the cases go
  // through the JSON reader as well as the building of the release.
  const release r = build(releaseText(c.members));
  EXPECT_EQ(r.valid, c.valid);
  EXPECT_EQ(diagnostics, c.diagnostics);
  EXPECT_EQ(describe(r), c.content);
  // Even the cases with refused entries leave the log empty, since their messages go to standard
  // error.
  EXPECT_THAT(log.lines(), IsEmpty());
}

// The name of a case becomes part of the test's name, so it must be unique in the list and consist
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Manifests, ReleaseModelCases, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Like Case, but without content: these cases are about whether the links are accepted, which link
// is named and whether long chains are decided in reasonable time.
struct LinkCase {
  const char* name;
  std::string members;  // of the "files" object
  bool valid;
  std::string diagnostics;
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

// The end of the message, to be put after "symlink <link> target <text>". A case expects it once
// even where several links are at fault: with A and B passing through each other, only A is named.
const std::string THROUGH_ANOTHER = " leaves the component folder through another symlink...\n";

std::vector<LinkCase> linkCases() {
  // Every target below passes through the next link three times over, so a
  // walk that follows each pass again does 3^n steps for n links.
  std::string chainsOf40;
  for (int chain = 0; chain < 50; ++chain) {
    if (chain > 0) chainsOf40 += ", ";
    // The "L" keeps the chain number apart from the link number. Without it, link 10 of chain 1
    // and link 0 of chain 11 would both be called C110 and the chains would run into each other.
    // Fifty chains of 40 links make the 2,000 links of the case below.
    chainsOf40 += linkChain("C" + std::to_string(chain) + "L", 40, "@/../@/../@");
  }
  // The limit is on links nested in one another. In a chain of 41, the target of L0 leads through
  // the other 40 and is accepted; with 42 it leads through 41 and is refused. Passing the same
  // link repeatedly does not add up, or 18 links with three passes each would already fail. A link
  // named as the last component of a target is not followed, so A and B pointing plainly at each
  // other are accepted, while "B/x" has to pass through B and never ends.
  return {
      {"ChainOf41Links", linkChain("L", 41, "@/x"), true, ""},
      {"ChainOf42Links", linkChain("L", 42, "@/x"), false,
       "symlink L0 target L1/x" + THROUGH_ANOTHER},
      // The links near the end of the chain are walked first, from short
      // walks, and met again from the long one.
      {"ChainOf41LinksEndFirst", linkChain("L", 41, "@/x", true), true, ""},
      {"ChainOf42LinksEndFirst", linkChain("L", 42, "@/x", true), false,
       "symlink L42 target L41/x" + THROUGH_ANOTHER},
      {"CycleThroughBothTargets",
       "'A': {'type': 'Link', 'target': 'B/x'}, 'B': {'type': 'Link', 'target': 'A/x'}", false,
       "symlink A target B/x" + THROUGH_ANOTHER},
      {"PlainCycleIsLeftToTheDisk",
       "'A': {'type': 'Link', 'target': 'B'}, 'B': {'type': 'Link', 'target': 'A'}", true, ""},
      {"EighteenLinksEachPassingThroughTheNextThrice", linkChain("L", 18, "@/../@/../@"), true,
       ""},
      {"TwoThousandLinksEachPassingThroughTheNextThrice", chainsOf40, true, ""},
      {"ChainPassingThroughTheNextThriceEndsAt41",
       linkChain("L", 41, "@/../@/../@") + ", " + linkChain("M", 42, "@/../@/../@"), false,
       "symlink M0 target M1/../M1/../M1" + THROUGH_ANOTHER},
      {"EscapeAtTheEndOfALongChain",
       linkChain("L", 30, "@/../@/../@") + ", 'L30': {'type': 'Link', 'target': 'a/up/..'}, "
       "'a/up': {'type': 'Link', 'target': '..'}",
       false, "symlink L0 target L1/../L1/../L1" + THROUGH_ANOTHER},
  };
}

class ReleaseModelLinkCases : public ReleaseModelTest,
                              public ::testing::WithParamInterface<LinkCase> {};

TEST_P(ReleaseModelLinkCases, DecidesTheLinks) {
  const LinkCase& c = GetParam();
  // Standard error is captured inside build, so diagnostics belongs to this case alone.
  const release r = build(releaseText(c.members));
  EXPECT_EQ(r.valid, c.valid);
  EXPECT_EQ(diagnostics, c.diagnostics);
}

INSTANTIATE_TEST_SUITE_P(Manifests, ReleaseModelLinkCases, ::testing::ValuesIn(linkCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// What the release's folders take: their component bytes and a string
// object per component.
std::uint64_t folderBytes(const release& r) {
  std::uint64_t bytes = 0;
  for (const path& d : r.directories) {
    for (const std::string& component : d.components) {
      // The string object is counted along with its bytes because short components cost more in
      // objects than in text. Every directory holds its full path, so an ancestor's components are
      // counted again in each folder below it: a key with 250 components of its own accounts for 1
      // + 2 + ... + 250 = 31,375 of them.
      bytes += component.size() + sizeof(std::string);
    }
  }
  return bytes;
}

TEST_F(ReleaseModelTest, FoldersOfManyDeepKeysAreBoundedByTheManifestsSize) {
  // 1,000 keys of 4,000 bytes, 250 components each, none sharing a folder:
  // 1.5 GB of folders if every ancestor were kept.
  const std::string members = deepKeys(1000) + ", 'top': {" + RAW_A + "}";
  const std::string text = releaseText(members);
  const release r = build(text);

  EXPECT_FALSE(r.valid);
  // The expression has to match the whole of standard error, so exactly one message is allowed,
  // however many keys are refused past the limit.
  EXPECT_THAT(diagnostics,
              ::testing::MatchesRegex("refusing path k[0-9]+/[c/]+ whose folders pass the limit "
                                      "of [0-9]+ bytes for this manifest...\n"));
  // The text is about 4 MB, which makes the bound about 68 MB. With string objects of 32 bytes,
  // the folders of one key take about 1.47 MB, so fewer than 50 of the 1,000 keys can have been
  // kept.
  EXPECT_LE(folderBytes(r), 17 * text.size());
  // Keys taken before the limit was reached, and those that need no new
  // folder, stay.
  EXPECT_EQ(r.files.count(path::fromUnixyPath("top")), 1u);
  // Must be spelled as deepKeys writes key 0: "k", 14 digits, then 249 components. The padding
  // with zeros makes name order agree with number order, so this key comes ahead of the others.
  const std::string firstKey = "k00000000000000/" + repeated(std::string(15, 'c'), 249);
  EXPECT_EQ(r.directories.count(path::fromUnixyPath(firstKey)), 1u);
}

TEST_F(ReleaseModelTest, UnknownTypeValueIsRefusedSilentlyAndTheRestKept) {
  ReleaseManifest manifest;
  SourceEntry odd;
  // The manifest is put together from objects so that type can hold a number cast into the
  // enumeration, which is neither a file, a directory nor a link.
  odd.type = static_cast<SourceType>(7);
  SourceEntry directory;
  directory.type = SourceType::Directory;
  manifest.files.get()["odd"] = odd;
  manifest.files.get()["dir"] = directory;
  ::testing::internal::CaptureStderr();
  const release r = release::fromFerrowManifest(manifest, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(r.valid);
  // The first "dir" is describe's prefix and the second the folder's name. The release is invalid,
  // so there is no "dir ." line.
  EXPECT_THAT(describe(r), ElementsAre("dir dir"));
}

TEST_F(ReleaseModelTest, TextThatIsNotJsonGivesAnEmptyInvalidRelease) {
  const release r = build("<html>502 Bad Gateway</html>");
  EXPECT_FALSE(r.valid);
  EXPECT_THAT(describe(r), IsEmpty());
  // Here the channels are the reverse of the refused entries: standard error stays empty and the
  // logger has the message.
  EXPECT_EQ(diagnostics, "");
  ASSERT_FALSE(log.lines().empty());
}

TEST_F(ReleaseModelTest, RefusedDocumentGivesAnEmptyInvalidRelease) {
  // Well-formed JSON, but one member the schema does not know.
  const release r = build(releaseText("'a': {" + RAW_A + ", 'mode': 493}"));
  // A document refused as a whole leaves nothing, unlike a refused entry, which leaves the others
  // in place. The file "a" would be fine without the additional member.
  EXPECT_FALSE(r.valid);
  EXPECT_THAT(describe(r), IsEmpty());
}

TEST(CompressionTypeTest, NamesParseIgnoringCaseAndUnknownNamesChangeNothing) {
  struct Name {
    const char* text;
    bool matched;
    CompressionType value;
  };
  // Blanks are not trimmed, so "raw " matches nothing. "unknown" is a name like the others, but
  // fromString does not fall back to it: the Unknown that the "zstd" download gets in cases() is
  // settled outside this call.
  for (const Name& n : {Name{"raw", true, CompressionType::Raw},
                        Name{"RAW", true, CompressionType::Raw},
                        Name{"Lzma", true, CompressionType::Lzma},
                        Name{"unknown", true, CompressionType::Unknown},
                        Name{"xz", false, CompressionType::Lzma},
                        Name{"raw ", false, CompressionType::Lzma},
                        Name{"", false, CompressionType::Lzma}}) {
    // Set anew for each name, so that after a failed match the value still being Lzma shows that
    // fromString left it alone.
    CompressionType value = CompressionType::Lzma;
    // The extra parentheses are needed because the macro would otherwise take the comma between
    // the template arguments as one between its own.
    EXPECT_EQ((reflection::fromString<CompressionType, util::CaseInsensitiveCompare>(n.text,
                                                                                      value)),
              n.matched)
        << n.text;
    EXPECT_EQ(value, n.value) << n.text;
  }
}

TEST(SourceEntrySortingTest, OrdersBySizeThenKindOnly) {
  // small has "z" for its texts and large has "a", so an ordering that looked at the texts before
  // the size would fail the first check.
  source_entry small{2, CompressionType::Raw, "z", "z", 1};
  source_entry large{2, CompressionType::Raw, "a", "a", 2};
  source_entry otherKind{3, CompressionType::Raw, "a", "a", 1};
  source_entry sameButCompression{2, CompressionType::Lzma, "b", "b", 1};
  const source_entry_sorting less;
  EXPECT_TRUE(less(small, large));
  EXPECT_FALSE(less(large, small));
  EXPECT_TRUE(less(small, otherKind));
  // Neither is less than the other, so a container with this ordering takes them for the same
  // source and keeps the one inserted first, although compression, sha1 and URL differ.
  EXPECT_FALSE(less(small, sameButCompression));
  EXPECT_FALSE(less(sameButCompression, small));
  // Sizes above 2^63 compare as unsigned numbers.
  source_entry huge{2, CompressionType::Raw, "h", "h", 1ull << 63};
  // As a signed number this size would be negative and come before 2.
  EXPECT_TRUE(less(large, huge));
}

// Works on files in a temporary folder and captures neither the log nor standard error; the cases
// look at the release, the error code and the open handles.
class ReleaseManifestFileTest : public brenik::test::temp_dir_test {
 protected:
  void SetUp() override { init(); }
};

TEST_F(ReleaseManifestFileTest, ReadsTheWholeFile) {
  tmp.write("release.json", releaseText("'bin/tool': {" + RAW_A + "}"));
  // Starts as an error, so that the check below shows that success clears it.
  std::error_code ec = std::make_error_code(std::errc::io_error);
  brenik::test::faulty_filesystem fs;
  const release r = release::fromFerrowManifestFile(fs, tmp / "release.json", ec);
  EXPECT_FALSE(ec);
  EXPECT_TRUE(r.valid);
  EXPECT_THAT(describe(r), ElementsAre("content $A: Raw/2/$A/1000/u/raw", "dir .", "dir bin",
                                       "file bin/tool $A - 1000"));
}

TEST_F(ReleaseManifestFileTest, FailuresGiveAnEmptyInvalidRelease) {
  tmp.write("release.json", releaseText("'bin/tool': {" + RAW_A + "}"));
  // Writing a file inside it is what makes "folder" a directory, which the first failure then
  // tries to read as a manifest.
  tmp.write("folder/inside", "x");
  // `op` counts only when `error` is not 0; the entries without a fault fail because of what is on
  // the disk.
  struct Failure {
    const char* name;
    std::string file;
    brenik::test::fs_operation op;
    int error;  // 0: no fault injected
    int expected;
  };
  // Reading a directory gives an invalid release with no error code, so a caller has to check
  // valid and cannot rely on ec alone. The other entries expect the system's error number to come
  // through unchanged.
  const std::vector<Failure> failures = {
      {"folder", "folder", brenik::test::fs_operation::file_size, 0, 0},
      {"missing", "absent.json", brenik::test::fs_operation::file_size, 0, ENOENT},
      {"size", "release.json", brenik::test::fs_operation::file_size, EACCES, EACCES},
      {"open", "release.json", brenik::test::fs_operation::open_file, EMFILE, EMFILE},
      {"read", "release.json", brenik::test::fs_operation::read_file, EIO, EIO},
  };
  for (const Failure& f : failures) {
    // A new one for each entry, so that a fault set for one does not carry over into the next.
    brenik::test::faulty_filesystem fs;
    if (f.error != 0) fs.fail(f.op, brenik::test::faulty_filesystem::any_path(), f.error);
    std::error_code ec;
    const release r = release::fromFerrowManifestFile(fs, tmp / f.file, ec);
    EXPECT_FALSE(r.valid) << f.name;
    EXPECT_THAT(describe(r), IsEmpty()) << f.name;
    EXPECT_EQ(ec.value(), f.expected) << f.name;
    // Matters most for the read fault, which strikes once the file is open: the handle has to be
    // closed on that way out too.
    EXPECT_EQ(fs.open_handles(), 0u) << f.name;
  }
}

}  // namespace
}  // namespace ferrow
