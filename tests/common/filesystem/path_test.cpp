/*
 * Checks how path values are read from text, written back, joined, ordered and cut down, with
 * tables of cases. Text goes through one of three parsers into a root and a list of components,
 * and from there into three written forms; checkParseCases runs that route for every row and also
 * reads the abstract form back. The remaining tests build their values with makePath, which uses
 * no parser, so a parsing error cannot distort what they expect. Rows carry their text into
 * SCOPED_TRACE, so a failure names the row it came from.
 */
#include "filesystem/path.h"

#include <gtest/gtest.h>
#include <utf8.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace brenik {
namespace filesystem {
namespace {

// Builds the expected value field by field, independently of any parser.
path makePath(const std::string& root, const std::vector<std::string>& parts) {
  // The range constructor stores the parts unfiltered, so a case can hold components such as "."
  // that the parsers drop.
  return path(parts.begin(), parts.end(), root);
}

// Two backslash characters once the escapes are read. This is the root of a path such as
// \\server\share, whose server and share are ordinary components.
const char kUnc[] = "\\\\";

// Compares the two fields directly instead of using operator==, so these checks do not depend on
// path::compare, which has its own test.
void expectFields(const path& actual, const std::string& root,
                  const std::vector<std::string>& components) {
  EXPECT_EQ(actual.root, root);
  EXPECT_EQ(actual.components, components);
}

// One parser case: the text, the value it must give, and that value's three
// written texts.
struct ParseCase {
  std::string text;
  std::string root;
  std::vector<std::string> components;
  // Whatever the root is called, it is written as a bare "/", so the root "C" with Users and x
  // gives "/Users/x". The empty path is written ".".
  std::string unixy;
  // The root is written after a "/" of its own, so the root "/" gives "//" and "C" gives "/C". A
  // text without a leading slash has no root.
  std::string abstract;
  // The root is followed by a colon, even when it is "/", which gives "/:". The exception is kUnc,
  // which stands directly before the first component.
  std::string windows;
};

using Parser = path (*)(const std::string&);

// Each parser is overloaded for std::string and std::wstring; the Parser type of this parameter
// selects the std::string one when a test passes just the name.
void checkParseCases(Parser parse, const std::vector<ParseCase>& cases) {
  for (const ParseCase& c : cases) {
    SCOPED_TRACE("text: \"" + c.text + "\"");
    const path p = parse(c.text);
    expectFields(p, c.root, c.components);
    EXPECT_EQ(p.toUnixyPath(), c.unixy);
    EXPECT_EQ(p.toAbstractPath(), c.abstract);
    EXPECT_EQ(p.toWindowsPath(), c.windows);
    // The abstract text is the storage form: it must read back unchanged.
    expectFields(path::fromAbstractPath(p.toAbstractPath()), c.root,
                 c.components);
  }
}

// With no root and no components, the two forms meant for a system write ".", which still names a
// folder, while the abstract form stays empty.
TEST(PathTest, DefaultIsEmptyPath) {
  const path p;
  expectFields(p, "", {});
  EXPECT_EQ(p.toUnixyPath(), ".");
  EXPECT_EQ(p.toAbstractPath(), "");
  EXPECT_EQ(p.toWindowsPath(), ".");
}

TEST(PathTest, RangeConstructorKeepsEverything) {
  const std::vector<std::string> parts = {"x", "", ".", "a/b", "y"};
  // Shifting both iterators leaves out "x" and "y", so the result shows that the range bounds are
  // respected. The empty part, "." and "a/b" must survive as single components, because this
  // constructor neither splits nor filters.
  const path p(parts.begin() + 1, parts.end() - 1, "R");
  expectFields(p, "R", {"", ".", "a/b"});
}

// Empty and "." components disappear while ".." stays, since cancelling it is the work of
// lexically_normal. "/usr//local/./bin/" therefore splits into usr, "", local, ".", bin, "" and
// keeps usr, local and bin. However many slashes lead the text, the root is "/".
TEST(PathTest, FromUnixyPath) {
  checkParseCases(path::fromUnixyPath, {
      {"", "", {}, ".", "", "."},
      {"/usr//local/./bin/", "/", {"usr", "local", "bin"},
       "/usr/local/bin", "///usr/local/bin", R"(/:\usr\local\bin)"},
      {"a/../b", "", {"a", "..", "b"}, "a/../b", "a/../b", R"(a\..\b)"},
      {"/", "/", {}, "/", "//", "/:"},
      {"/.", "/", {}, "/", "//", "/:"},
      {".", "", {}, ".", "", "."},
      {"./", "", {}, ".", "", "."},
      {"..", "", {".."}, "..", "..", ".."},
      {".hidden/..x/x.", "", {".hidden", "..x", "x."},
       ".hidden/..x/x.", ".hidden/..x/x.", R"(.hidden\..x\x.)"},
      // A backslash is an ordinary character in unixy text.
      {R"(C:\Temp\x)", "", {R"(C:\Temp\x)"},
       R"(C:\Temp\x)", R"(C:\Temp\x)", R"(C:\Temp\x)"},
      {R"(\\srv/share)", "", {R"(\\srv)", "share"},
       R"(\\srv/share)", R"(\\srv/share)", R"(\\srv\share)"},
      {"//a", "/", {"a"}, "/a", "///a", R"(/:\a)"},
  });
}

// The leading slashes decide the root. After one slash, the text up to the next slash is the root,
// so "/C/Users/x" has the root "C"; a second slash right behind the first makes the root "/", as
// in "///usr/bin". A lone "/" also reads as the root "/", although it is written back as "//".
TEST(PathTest, FromAbstractPath) {
  checkParseCases(path::fromAbstractPath, {
      {"", "", {}, ".", "", "."},
      {"///usr/bin", "/", {"usr", "bin"},
       "/usr/bin", "///usr/bin", R"(/:\usr\bin)"},
      {"//", "/", {}, "/", "//", "/:"},
      {"/", "/", {}, "/", "//", "/:"},
      {"/C/Users/x", "C", {"Users", "x"},
       "/Users/x", "/C/Users/x", R"(C:\Users\x)"},
      {R"(/\\/server/share)", kUnc, {"server", "share"},
       "/server/share", R"(/\\/server/share)", R"(\\server\share)"},
      // A single leading "/" names a root, it is not the POSIX root.
      {"/usr/bin", "usr", {"bin"}, "/bin", "/usr/bin", R"(usr:\bin)"},
      {"/usr", "usr", {}, "/", "/usr", "usr:"},
      {"/C/", "C", {}, "/", "/C", "C:"},
      {"a//b/./c", "", {"a", "b", "c"}, "a/b/c", "a/b/c", R"(a\b\c)"},
      {"./..", "", {".."}, "..", "..", ".."},
      {R"(/my root/a\b)", "my root", {R"(a\b)"},
       R"(/a\b)", R"(/my root/a\b)", R"(my root:\a\b)"},
  });
}

// Both slashes separate components here. Text before the colon becomes the root without its colon,
// and "C:rel\x" gets the same value as "C:\rel\x", so the drive-relative meaning is not kept. Two
// leading backslashes give kUnc.
TEST(PathTest, FromWindowsPath) {
  checkParseCases(path::fromWindowsPath, {
      {"", "", {}, ".", "", "."},
      {R"(C:\Users\x\)", "C", {"Users", "x"},
       "/Users/x", "/C/Users/x", R"(C:\Users\x)"},
      {"C:/a/./b", "C", {"a", "b"}, "/a/b", "/C/a/b", R"(C:\a\b)"},
      {R"(C:rel\x)", "C", {"rel", "x"}, "/rel/x", "/C/rel/x", R"(C:\rel\x)"},
      {"C:", "C", {}, "/", "/C", "C:"},
      {R"(\\server\share\dir)", kUnc, {"server", "share", "dir"},
       "/server/share/dir", R"(/\\/server/share/dir)",
       R"(\\server\share\dir)"},
      {R"(\\)", kUnc, {}, "/", R"(/\\)", R"(\\)"},
      // One leading separator does not anchor a Windows path.
      {R"(\Windows\System32)", "", {"Windows", "System32"},
       "Windows/System32", "Windows/System32", R"(Windows\System32)"},
      {"/x", "", {"x"}, "x", "x", "x"},
      {R"(a\..\b)", "", {"a", "..", "b"}, "a/../b", "a/../b", R"(a\..\b)"},
      {R"(.\/.\)", "", {}, ".", "", "."},
      {"a", "", {"a"}, "a", "a", "a"},
  });
}

TEST(PathTest, WideParsersConvertUtf16ToUtf8) {
  // "café" and U+1F600 given as a surrogate pair.
  const std::wstring wide = {L'/', L'c', L'a', L'f', wchar_t(0xE9), L'/',
                             wchar_t(0xD83D), wchar_t(0xDE00)};
  // The pair D83D DE00 joins to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes four UTF-8
  // bytes; U+00E9 takes two.
  const std::vector<std::string> expected = {"caf\xC3\xA9",
                                             "\xF0\x9F\x98\x80"};
  expectFields(path::fromUnixyPath(wide), "/", expected);
  // wide already begins with a slash, so the added one makes two, which the abstract parser needs
  // to see the root "/". With a single slash the root would be "café".
  expectFields(path::fromAbstractPath(L"/" + wide), "/", expected);

  std::wstring windows = L"D:";
  // The text is now "D:/café/" and the last character, so the drive is followed by a separator.
  windows += wide;
  expectFields(path::fromWindowsPath(windows), "D", expected);
  expectFields(path::fromWindowsPath(std::wstring(L"\\\\srv\\sh")), kUnc,
               {"srv", "sh"});
  expectFields(path::fromUnixyPath(std::wstring()), "", {});
}

TEST(PathTest, WideCharactersCountAsTheirLow16Bits) {
  // A wide character above 0xFFFF is taken as one UTF-16 unit: 0x1F600
  // reads as U+F600.
  const std::wstring wide = {wchar_t(0x1F600)};
  // U+F600 lies below 0x10000 and takes three UTF-8 bytes, EF 98 80, not the four that U+1F600
  // would need.
  expectFields(path::fromUnixyPath(wide), "", {"\xEF\x98\x80"});
}

// A lone surrogate has no UTF-8 form. All three parsers let the utf8 library's exception through
// rather than put in a replacement character, so callers with wide text must expect it.
TEST(PathTest, WideParsersThrowOnUnpairedSurrogates) {
  const std::vector<std::wstring> bad = {
      {L'a', wchar_t(0xDC00), L'b'},           // trail without lead
      {L'a', wchar_t(0xD800)},                 // lead at the end
      {wchar_t(0xD800), L'/', L'b'},           // lead before a non-trail
      {wchar_t(0xD800), wchar_t(0xD800), wchar_t(0xDC00)},  // lead, lead
  };
  for (const std::wstring& text : bad) {
    SCOPED_TRACE(static_cast<int>(text.size()));
    EXPECT_THROW(path::fromUnixyPath(text), utf8::invalid_utf16);
    EXPECT_THROW(path::fromAbstractPath(text), utf8::invalid_utf16);
    EXPECT_THROW(path::fromWindowsPath(text), utf8::invalid_utf16);
  }
}

TEST(PathTest, Joining) {
  struct Case {
    std::string text;
    // The text is read as unixy: "/C/Users" has the root "/" and the components C and Users. An
    // operand with a root replaces the left side instead of extending it.
    path slash;        // operator/(text)
    // The text is read as abstract: "/etc" is the root "etc" with no components, so the result
    // differs from operator/. Texts without a leading slash give the same value both ways.
    path slashAssign;  // operator/=(text)
  };
  const path opt = makePath("/", {"opt"});
  const std::vector<Case> cases = {
      {"lib/x", makePath("/", {"opt", "lib", "x"}),
       makePath("/", {"opt", "lib", "x"})},
      {"/etc", makePath("/", {"etc"}), makePath("etc", {})},
      {"///etc", makePath("/", {"etc"}), makePath("/", {"etc"})},
      {"..", makePath("/", {"opt", ".."}), makePath("/", {"opt", ".."})},
      {".", opt, opt},
      {"", opt, opt},
      {"a/b", makePath("/", {"opt", "a", "b"}),
       makePath("/", {"opt", "a", "b"})},
      {"/C/Users", makePath("/", {"C", "Users"}), makePath("C", {"Users"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text: \"" + c.text + "\"");
    const path joined = opt / c.text;
    EXPECT_EQ(joined.root, c.slash.root);
    EXPECT_EQ(joined.components, c.slash.components);

    path inPlace = opt;
    path& self = (inPlace /= c.text);
    // The operator must return its left operand itself, not a copy, so that calls can be chained.
    EXPECT_EQ(&self, &inPlace);
    EXPECT_EQ(inPlace.root, c.slashAssign.root);
    EXPECT_EQ(inPlace.components, c.slashAssign.components);
  }
  // The operand stays as it was.
  expectFields(opt, "/", {"opt"});
}

// A right side without a root is appended and keeps the left root; one with a root, here kUnc,
// replaces everything. The empty path changes nothing on either side.
TEST(PathTest, JoiningPaths) {
  const path base = makePath("C", {"a"});
  expectFields(base / makePath("", {"b", "c"}), "C", {"a", "b", "c"});
  expectFields(base / makePath(kUnc, {"srv"}), kUnc, {"srv"});
  expectFields(base / path(), "C", {"a"});
  expectFields(path() / makePath("", {"b"}), "", {"b"});
  expectFields(base, "C", {"a"});
}

// Roots are compared first, so z/z sorts before /a because "" is less than "/". Only equal roots
// lead on to the components, taken one by one, where a path that is a prefix of the other is the
// smaller.
TEST(PathTest, Compare) {
  struct Case {
    path a;
    path b;
    // The exact result, not just its sign: compare must return -1, 0 or 1, and the swapped call
    // must return the negated value.
    int expected;
  };
  const std::vector<Case> cases = {
      {path(), makePath("/", {}), -1},
      {makePath("", {"a"}), makePath("", {"a"}), 0},
      {makePath("", {"b"}), makePath("", {"a", "z"}), 1},
      {makePath("", {"a"}), makePath("", {"a", "b"}), -1},
      {makePath("", {"A"}), makePath("", {"a"}), -1},
      {makePath("", {"ab"}), makePath("", {"abc"}), -1},
      {makePath("", {"z", "z"}), makePath("/", {"a"}), -1},
      {makePath("/", {"z"}), makePath("C", {"a"}), -1},
      {makePath("C", {}), makePath("CD", {}), -1},
      {makePath("/", {"x", "b"}), makePath("/", {"x", "a"}), 1},
      // Bytes count as unsigned: 0xC3 (start of "é") comes after 'z'.
      {makePath("", {"caf\xC3\xA9"}), makePath("", {"cafz"}), 1},
      {makePath("\xC3", {}), makePath("z", {}), 1},
      {makePath("/", {"a", "b"}), makePath("/", {"a", "b"}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.toAbstractPath() + " vs " + c.b.toAbstractPath());
    EXPECT_EQ(c.a.compare(c.b), c.expected);
    EXPECT_EQ(c.b.compare(c.a), -c.expected);
    EXPECT_EQ(c.a == c.b, c.expected == 0);
    EXPECT_EQ(c.a != c.b, c.expected != 0);
    EXPECT_EQ(c.a < c.b, c.expected < 0);
    EXPECT_EQ(c.a > c.b, c.expected > 0);
    EXPECT_EQ(c.a <= c.b, c.expected <= 0);
    EXPECT_EQ(c.a >= c.b, c.expected >= 0);
  }
}

TEST(PathTest, SetOrdersByCompareAndHoldsEachPathOnce) {
  // Eight texts but six values: "/a/b" equals "///a//b/", and "C:\a" equals "/C/a". Paths without
  // a root come first, with "B" (0x42) before "a/z" (0x61), then the root "/", then "C".
  std::set<path> paths = {
      path::fromUnixyPath("/a/b"),   path::fromAbstractPath("///a//b/"),
      path::fromUnixyPath("b"),      path::fromUnixyPath("a/z"),
      path::fromWindowsPath("C:\\a"), path::fromUnixyPath("/a"),
      path::fromUnixyPath("B"),      path::fromAbstractPath("/C/a"),
  };
  std::vector<std::string> order;
  for (const path& p : paths) order.push_back(p.toAbstractPath());
  EXPECT_EQ(order, (std::vector<std::string>{"B", "a/z", "b", "///a",
                                             "///a/b", "/C/a"}));
}

// The last component goes first; once there is none, the root goes, and the empty path is its own
// parent. A trailing ".." is dropped like any name, so a/.. gives a.
TEST(PathTest, ParentPath) {
  struct Case {
    path input;
    path expected;
  };
  const std::vector<Case> cases = {
      {makePath("/", {"a"}), makePath("/", {})},
      {makePath("/", {}), path()},
      {makePath("", {"a"}), path()},
      {path(), path()},
      {makePath("C", {"a", "b", "c"}), makePath("C", {"a", "b"})},
      {makePath(kUnc, {"srv", "share"}), makePath(kUnc, {"srv"})},
      {makePath("", {"a", ".."}), makePath("", {"a"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.toAbstractPath());
    const path parent = c.input.parent_path();
    expectFields(parent, c.expected.root, c.expected.components);
  }
  EXPECT_EQ(makePath("/", {}).parent_path().toUnixyPath(), ".");
}

// The root is not counted but leaves together with the first component: /a/b/c with n = 1 becomes
// the rootless b/c. Zero changes nothing, and an n beyond the number of components gives the empty
// path.
TEST(PathTest, EraseFirstN) {
  struct Case {
    path input;
    std::size_t n;
    path expected;
  };
  const path abc = makePath("/", {"a", "b", "c"});
  const std::vector<Case> cases = {
      {abc, 0, abc},
      {abc, 1, makePath("", {"b", "c"})},
      {abc, 2, makePath("", {"c"})},
      {abc, 3, path()},
      {abc, 5, path()},
      {makePath("/", {}), 0, makePath("/", {})},
      {makePath("/", {}), 1, path()},
      {makePath("", {"x", "y"}), 1, makePath("", {"y"})},
      {path(), 2, path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.toAbstractPath() + " n=" + std::to_string(c.n));
    path p = c.input;
    p.erase_first_n(c.n);
    expectFields(p, c.expected.root, c.expected.components);
  }
}

// A ".." removes the ordinary component before it. With nothing to remove it is dropped under a
// root, but kept without one, since it then still means the folder above. For a/b/../../c/.. the
// list goes a b, a, empty, c, empty.
TEST(PathTest, LexicallyNormal) {
  struct Case {
    path input;
    path expected;
  };
  const std::vector<Case> cases = {
      {makePath("", {"a", "b", "..", "..", "c", ".."}), path()},
      {makePath("", {"..", "a", ".."}), makePath("", {".."})},
      {makePath("", {"a", "b", "..", "..", ".."}), makePath("", {".."})},
      {makePath("", {"..", "..", "a"}), makePath("", {"..", "..", "a"})},
      {makePath("/", {"..", "x"}), makePath("/", {"x"})},
      {makePath("/", {"a", "..", ".."}), makePath("/", {})},
      {makePath("/", {"..", "..", "a", "..", "b"}), makePath("/", {"b"})},
      {makePath("C", {"..", "x", "y", ".."}), makePath("C", {"x"})},
      {makePath("", {"a", ".", "b"}), makePath("", {"a", "b"})},
      {makePath("", {".", ".", ".."}), makePath("", {".."})},
      {makePath("", {"a", ".", "..", "b"}), makePath("", {"b"})},
      {makePath("", {"a", "..b", "b..", "..."}),
       makePath("", {"a", "..b", "b..", "..."})},
      {makePath("/", {}), makePath("/", {})},
      {path(), path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.toAbstractPath());
    const path normal = c.input.lexically_normal();
    expectFields(normal, c.expected.root, c.expected.components);
  }
  // The parser already drops the "." but keeps each "..", so parsed still holds six components.
  // The last check shows that normalising returns a new value and leaves parsed alone.
  const path parsed = path::fromUnixyPath("a/./b/../../c/..");
  EXPECT_EQ(parsed.lexically_normal().toUnixyPath(), ".");
  EXPECT_EQ(parsed.toUnixyPath(), "a/b/../../c/..");
}

// The last component is split at its last dot, and the dot stays with the extension. A dot in
// first place does not split, so ".profile" is all stem, while ".." splits at its second dot.
// Without components the root is split instead.
TEST(PathTest, StemAndExtension) {
  struct Case {
    path input;
    std::string stem;
    std::string extension;
  };
  const std::vector<Case> cases = {
      {makePath("/", {"d.x", "archive.tar.gz"}), "archive.tar", ".gz"},
      {makePath("", {".profile"}), ".profile", ""},
      {makePath("", {"README"}), "README", ""},
      {makePath("", {"a."}), "a", "."},
      {makePath("", {".."}), ".", "."},
      {makePath("", {"..x"}), ".", ".x"},
      {makePath("/", {}), "/", ""},
      {makePath("a.b", {}), "a", ".b"},
      {makePath("", {"dir.d", "file"}), "file", ""},
      {path(), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.toAbstractPath());
    EXPECT_EQ(c.input.stem(), c.stem);
    EXPECT_EQ(c.input.extension(), c.extension);
  }
}

// The unixy text is written, with single quotes around it when it holds a space. A tab does not
// cause quoting, and a quote inside the text is not escaped, as 'it's/a b' shows.
TEST(PathTest, StreamOutput) {
  struct Case {
    path input;
    std::string written;
  };
  const std::vector<Case> cases = {
      {makePath("/", {"tmp", "My Folder"}), "'/tmp/My Folder'"},
      {makePath("/", {"tmp", "x"}), "/tmp/x"},
      {makePath("", {"a\tb"}), "a\tb"},
      {makePath("", {"it's", "a b"}), "'it's/a b'"},
      {makePath(kUnc, {"srv", "my share"}), "'/srv/my share'"},
      {path(), "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    std::ostringstream out;
    std::ostream& returned = out << c.input;
    EXPECT_EQ(&returned, &out);
    EXPECT_EQ(out.str(), c.written);
  }
}

}  // namespace
}  // namespace filesystem
}  // namespace brenik
