
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "filesystem/posix_filesystem.h"
#include "support/filesystem/faulty_filesystem.h"
#include "support/filesystem/temp_dir.h"

namespace brenik {
namespace filesystem {
namespace {

namespace stdfs = std::filesystem;
using test::faulty_filesystem;
using test::fs_operation;

std::error_code generic(int e) { return {e, std::generic_category()}; }

// A file system whose status, like one that cannot detect link cycles,
// answers "a folder" where following the links never ends.
class no_cycle_check_filesystem : public posix_filesystem {
 public:
  file_status status(const path& p, std::error_code& ec) const override {
    const file_status s = posix_filesystem::status(p, ec);
    if (ec != std::errc::too_many_symbolic_link_levels) return s;
    ec.clear();
    return {file_type::directory, perms::none};
  }
};

// A file system on which one existing path is of a kind it cannot name.
class unnamed_kind_filesystem : public posix_filesystem {
 public:
  explicit unnamed_kind_filesystem(path odd) : odd_(std::move(odd)) {}
  file_status status(const path& p, std::error_code& ec) const override {
    return p == odd_ ? unnamed(ec) : posix_filesystem::status(p, ec);
  }
  file_status symlink_status(const path& p, std::error_code& ec) const override {
    return p == odd_ ? unnamed(ec) : posix_filesystem::symlink_status(p, ec);
  }

 private:
  static file_status unnamed(std::error_code& ec) {
    ec.clear();
    return {file_type::unknown, perms::unknown};
  }
  path odd_;
};

// In a fresh folder T:
//   a/ a/b/ a/c/ b/ b/x
//   a/l  -> ../b   (a relative link)
//   abs  -> T/b    (an absolute link)
//   l1   -> a/l    (a link to a link)
//   loop -> loop   (a cycle)
class PathResolutionTest : public test::temp_dir_test {
 protected:
  void SetUp() override {
    for (const char* dir : {"a/b", "a/c", "b"}) {
      stdfs::create_directories(unixy(dir));
    }
    tmp.write("b/x", "x");
    link("a/l", "../b");
    link("abs", unixy("b"));
    link("l1", "a/l");
    link("loop", "loop");
  }

  std::string unixy(const std::string& relative) const {
    return (tmp / relative).toUnixyPath();
  }
  void link(const std::string& at, const std::string& text) const {
    stdfs::create_symlink(text, unixy(at));
  }
  // T joined with a relative unixy text; T itself for "".
  path in(const std::string& relative) const {
    return relative.empty() ? tmp.root() : tmp / relative;
  }

  posix_filesystem fs;
};

TEST_F(PathResolutionTest, CanonicalResolvesLinksDotsAndDotDots) {
  struct Case {
    std::string input;     // below T
    std::string expected;  // below T
  } cases[] = {
      {"b/x", "b/x"},
      {"a/l/x", "b/x"},          // relative link, text "../b"
      {"abs/x", "b/x"},          // absolute link
      {"l1/x", "b/x"},           // a link whose target is a link
      {"a/b/../c", "a/c"},
      {"a/./c/.", "a/c"},
      {"a/l/../a", "a"},         // ".." leads to the real parent of b
      {"a/l", "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::error_code ec = generic(EIO);
    EXPECT_EQ(fs.canonical(in(c.input), ec), in(c.expected));
    EXPECT_FALSE(ec) << ec.message();
  }

  // Out of T through the link: the parent of T, not T itself.
  std::error_code ec;
  EXPECT_EQ(fs.canonical(in("a/l/../.."), ec), tmp.root().parent_path());
  EXPECT_FALSE(ec);
}

TEST_F(PathResolutionTest, CanonicalOfTheRootIsTheRoot) {
  std::error_code ec;
  for (const char* input : {"/", "/..", "/../.."}) {
    SCOPED_TRACE(input);
    EXPECT_EQ(fs.canonical(path::fromUnixyPath(input), ec), path::fromUnixyPath("/"));
    EXPECT_FALSE(ec);
  }
}

TEST_F(PathResolutionTest, CanonicalOfARelativePathStartsAtTheCurrentFolder) {
  std::error_code ec;
  const path before = fs.getcwd(ec);
  ASSERT_TRUE(fs.chdir(in("a"), ec));
  const path result = fs.canonical(path::fromUnixyPath("l/x"), ec);
  const std::error_code resolved = ec;
  ASSERT_TRUE(fs.chdir(before, ec));
  EXPECT_FALSE(resolved);
  EXPECT_EQ(result, in("b/x"));
}

TEST_F(PathResolutionTest, CanonicalFailsForMissingPathsAndCycles) {
  struct Case {
    std::string input;
    std::errc error;
  } cases[] = {
      {"missing", std::errc::no_such_file_or_directory},
      {"a/l/missing", std::errc::no_such_file_or_directory},
      {"b/x/below_a_file", std::errc::no_such_file_or_directory},
      {"loop", std::errc::too_many_symbolic_link_levels},
      {"loop/x", std::errc::too_many_symbolic_link_levels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::error_code ec;
    EXPECT_EQ(fs.canonical(in(c.input), ec), path());
    EXPECT_EQ(ec, std::make_error_code(c.error));
  }
}

TEST_F(PathResolutionTest, CanonicalFollowsAtMostFortyLinksWhenStatusCannotTell) {
  // chain/l0 -> l1 -> ... -> l<n-1> -> target
  stdfs::create_directories(unixy("chain/target"));
  for (int i = 0; i < 41; ++i) {
    link("chain/l" + std::to_string(i),
         i == 40 ? "target" : "l" + std::to_string(i + 1));
  }
  no_cycle_check_filesystem lenient;
  std::error_code ec;

  // l1 starts a chain of 40 links: followed to its end.
  EXPECT_EQ(lenient.canonical(in("chain/l1"), ec), in("chain/target"));
  EXPECT_FALSE(ec);

  // 41 links, and a cycle that would otherwise be followed for ever.
  for (const char* input : {"chain/l0", "loop"}) {
    SCOPED_TRACE(input);
    EXPECT_EQ(lenient.canonical(in(input), ec), path());
    EXPECT_EQ(ec, std::errc::too_many_symbolic_link_levels);
  }
}

TEST_F(PathResolutionTest, CanonicalReportsTheFirstFailedQuery) {
  struct Case {
    fs_operation op;
    std::string where;  // below T; the empty text for getcwd
    std::string input;  // below T, or relative when it starts with "./"
    int error;
  } cases[] = {
      {fs_operation::getcwd, "", "b/x", EACCES},  // even for a rooted path
      {fs_operation::status, "a/l/x", "a/l/x", EIO},
      {fs_operation::symlink_status, "a", "a/l/x", EIO},
      {fs_operation::read_symlink, "a/l", "a/l/x", EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    faulty_filesystem faulty;
    faulty.fail(c.op,
                faulty_filesystem::exactly(c.where.empty() ? path() : in(c.where)),
                c.error);
    std::error_code ec;
    EXPECT_EQ(faulty.canonical(in(c.input), ec), path());
    EXPECT_EQ(ec, generic(c.error));
    EXPECT_EQ(faulty.failures(), 1u);
  }

  faulty_filesystem faulty;
  faulty.fail(fs_operation::absolute_path, faulty_filesystem::any_path(), EACCES);
  std::error_code ec;
  EXPECT_EQ(faulty.canonical(path::fromUnixyPath("relative"), ec), path());
  EXPECT_EQ(ec, generic(EACCES));
}

TEST_F(PathResolutionTest, WeaklyCanonicalResolvesTheExistingHeadOnly) {
  struct Case {
    std::string input;     // below T
    std::string expected;  // below T
  } cases[] = {
      {"a/l/x", "b/x"},                  // all there: like canonical
      {"a/l/new/file", "b/new/file"},    // a missing tail behind a link
      {"a/l/new/../y", "b/y"},           // ".." in the tail: lexically
      {"a/l/new/./file", "b/new/file"},
      {"abs/new", "b/new"},
      {"a/c/..", "a"},                   // all there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::error_code ec = generic(EIO);
    EXPECT_EQ(fs.weakly_canonical(in(c.input), ec), in(c.expected));
    EXPECT_FALSE(ec);
  }
}

TEST_F(PathResolutionTest, WeaklyCanonicalOfANowherePathIsItsNormalText) {
  std::error_code ec = generic(EIO);
  EXPECT_EQ(fs.weakly_canonical(path::fromUnixyPath("nowhere_h8/../x/./y"), ec),
            path::fromUnixyPath("x/y"));
  EXPECT_FALSE(ec);

  // The root alone exists, so a rooted path stays rooted.
  const path missing = path::fromUnixyPath("/nowhere_h8/a/../b");
  EXPECT_EQ(fs.weakly_canonical(missing, ec), path::fromUnixyPath("/nowhere_h8/b"));
  EXPECT_FALSE(ec);
}

TEST_F(PathResolutionTest, WeaklyCanonicalTakesAnUnnamedKindAsExisting) {
  // A status of unknown kind without an error is no failure: the file is
  // there, only its kind has no name.
  unnamed_kind_filesystem odd(in("b/x"));
  std::error_code ec = generic(EIO);
  EXPECT_EQ(odd.weakly_canonical(in("b/x/new"), ec), in("b/x/new"));
  EXPECT_FALSE(ec);
}

TEST_F(PathResolutionTest, WeaklyCanonicalPassesOnFailures) {
  {
    faulty_filesystem faulty;
    faulty.fail(fs_operation::status, faulty_filesystem::exactly(in("a/l")), EIO);
    std::error_code ec;
    EXPECT_EQ(faulty.weakly_canonical(in("a/l/new"), ec), path());
    EXPECT_EQ(ec, generic(EIO));
  }
  {
    faulty_filesystem faulty;
    faulty.fail(fs_operation::read_symlink, faulty_filesystem::any_path(), EIO);
    std::error_code ec;
    EXPECT_EQ(faulty.weakly_canonical(in("a/l/new"), ec), path());
    EXPECT_EQ(ec, generic(EIO));
  }
  {
    std::error_code ec;
    EXPECT_EQ(fs.weakly_canonical(in("loop/new"), ec), path());
    EXPECT_EQ(ec, std::errc::too_many_symbolic_link_levels);
  }
}

TEST_F(PathResolutionTest, RelativeLeadsFromBaseToPath) {
  struct Case {
    std::string p;
    std::string base;
    std::string expected;  // unixy text
  } cases[] = {
      {"a/b/c", "a/d", "../b/c"},  // neither needs to exist
      {"a/b", "a/b", "."},
      {"a", "a/b/c", "../.."},
      {"a/l/x", "a", "../b/x"},    // p through a link
      {"b/x", "abs", "x"},         // base through a link
      {"a/c", "a/l/new", "../../a/c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p + " from " + c.base);
    std::error_code ec = generic(EIO);
    EXPECT_EQ(fs.relative(in(c.p), in(c.base), ec).toUnixyPath(), c.expected);
    EXPECT_FALSE(ec);
  }

  std::error_code ec;
  path expected(tmp.root().components.begin(), tmp.root().components.end(), "");
  expected /= "new";
  EXPECT_EQ(fs.relative(in("new"), path::fromUnixyPath("/"), ec), expected);
  EXPECT_FALSE(ec);
}

TEST_F(PathResolutionTest, RelativeFailsWithPathUnchanged) {
  // A base none of whose components exist stays relative: another root.
  std::error_code ec;
  EXPECT_EQ(fs.relative(in("a/l"), path::fromUnixyPath("nowhere_h8/x"), ec),
            in("a/l"));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);

  EXPECT_EQ(fs.relative(in("loop/x"), in("a"), ec), in("loop/x"));
  EXPECT_EQ(ec, std::errc::too_many_symbolic_link_levels);

  EXPECT_EQ(fs.relative(in("a"), in("loop/x"), ec), in("a"));
  EXPECT_EQ(ec, std::errc::too_many_symbolic_link_levels);
}

TEST_F(PathResolutionTest, IsInSubtreeComparesWholeResolvedComponents) {
  struct Case {
    std::string folder;
    std::string p;
    bool inside;
  } cases[] = {
      {"a", "a/c", true},
      {"a", "a", true},
      {"a", "a/new/deeper", true},
      {"a", "b", false},
      {"a/b", "a/bc", false},
      {"a/c", "a", false},
      {"b", "a/l/x", true},   // the link leads into b
      {"a", "a/l/x", false},  // and out of a
      {"abs", "b/new", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p + " in " + c.folder);
    std::error_code ec = generic(EIO);
    EXPECT_EQ(fs.is_in_subtree(in(c.folder), in(c.p), ec), c.inside);
    EXPECT_FALSE(ec);
  }

  std::error_code ec;
  EXPECT_FALSE(fs.is_in_subtree(path::fromUnixyPath("nowhere_h8"), in("a"), ec));
  EXPECT_FALSE(ec);
}

TEST_F(PathResolutionTest, IsInSubtreePassesOnFailures) {
  for (const char* failing : {"a", "a/c"}) {
    SCOPED_TRACE(failing);
    faulty_filesystem faulty;
    faulty.fail(fs_operation::status, faulty_filesystem::exactly(in(failing)), EIO);
    std::error_code ec;
    EXPECT_FALSE(faulty.is_in_subtree(in("a"), in("a/c"), ec));
    EXPECT_EQ(ec, generic(EIO));
  }
}

TEST_F(PathResolutionTest, AbsolutePathAnchorsARelativePathAtTheBase) {
  std::error_code ec = generic(EIO);
  const path rooted = path::fromUnixyPath("/any/where");
  EXPECT_EQ(fs.absolute_path(rooted, in("missing"), ec), rooted);
  EXPECT_EQ(ec, generic(EIO));  // untouched

  const path docs = path::fromUnixyPath("docs/x");
  EXPECT_EQ(fs.absolute_path(docs, in("a"), ec), in("a/docs/x"));
  EXPECT_FALSE(ec);
  EXPECT_EQ(fs.absolute_path(docs, in("abs"), ec), in("b/docs/x"));
  EXPECT_FALSE(ec);

  EXPECT_EQ(fs.absolute_path(docs, in("missing"), ec), docs);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace filesystem
}  // namespace brenik
