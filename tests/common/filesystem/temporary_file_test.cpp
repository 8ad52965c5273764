// Temporary names beside a target: within a name's length limit whatever the
// target's length, distinct, and found again; files and links put in place
// by a rename.

#include "filesystem/temporary_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "filesystem/whole_file.h"
#include "support/filesystem/faulty_filesystem.h"
#include "support/filesystem/temp_dir.h"

namespace {

using brenik::filesystem::MAX_NAME_BYTES;
using brenik::filesystem::name_within_limit;
using brenik::filesystem::path;
using brenik::test::errno_code;
using brenik::test::faulty_filesystem;
using brenik::test::fs_operation;

// Whether `s` is well-formed UTF-8 (no check for overlong forms, which the
// names here never hold).
bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char lead = static_cast<unsigned char>(s[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3
                             : (lead >> 3) == 30                  ? 4
                                                                  : 0;
    if (length == 0 || i + length > s.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

std::string repeated(const std::string& unit, std::size_t bytes) {
  std::string out;
  while (out.size() + unit.size() <= bytes) out += unit;
  return out + std::string(bytes - out.size(), 'z');
}

struct name_case {
  const char* label;
  std::string head;
  std::string name;
  std::string tail;
  bool fits;  // whether head + name + tail is the result as it is
};

TEST(NameWithinLimit, StaysWithinTheLimitAndKeepsWhatItCan) {
  const std::string random12 = ".tmp0123456789ab";
  const std::vector<name_case> cases = {
      {"short temporary", "", "run", random12, true},
      {"longest that fits", "", std::string(239, 'a'), random12, true},
      {"240 bytes", "", std::string(240, 'a'), random12, false},
      {"255 bytes", "", std::string(255, 'a'), random12, false},
      {"two-byte characters", "", repeated("\xC3\xA9", 255), random12, false},
      {"three-byte characters", "", repeated("\xE2\x82\xAC", 254), random12, false},
      {"four-byte characters", "", repeated("\xF0\x9F\x98\x80", 252), random12, false},
      {"bundle copy that fits", ".", std::string(247, 'b') + ".app", ".update", false},
      {"bundle copy that fits exactly", ".", std::string(243, 'b') + ".app", ".update", true},
      {"bundle lock", ".", std::string(251, 'b') + ".app", ".lock", false},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string made = name_within_limit(c.head, c.name, c.tail);
    EXPECT_LE(made.size(), MAX_NAME_BYTES);
    EXPECT_TRUE(valid_utf8(made));
    EXPECT_EQ(made.rfind(c.head, 0), 0u);
    ASSERT_GE(made.size(), c.tail.size());
    EXPECT_EQ(made.substr(made.size() - c.tail.size()), c.tail);
    if (c.fits) {
      EXPECT_EQ(made, c.head + c.name + c.tail);
      continue;
    }
    // As much of the name as leaves room for the distinguishing mark: at
    // most one character (four bytes) less than the room allows.
    const std::size_t room = MAX_NAME_BYTES - c.head.size() - c.tail.size() - 9;
    std::size_t kept = 0;
    while (kept < c.name.size() && made[c.head.size() + kept] == c.name[kept]) ++kept;
    EXPECT_LE(kept, room);
    EXPECT_GT(kept + 4, room);
    EXPECT_EQ(made, name_within_limit(c.head, c.name, c.tail)) << "found again by later runs";
    std::string other = c.name;
    other.back() = other.back() == 'y' ? 'x' : 'y';
    EXPECT_NE(made, name_within_limit(c.head, other, c.tail)) << "a name differing past the cut";
  }
}

TEST(NameWithinLimit, HonoursASmallerLimit) {
  const std::string made = name_within_limit("", std::string(190, 'a'), ".tmp0123456789ab", 190);
  EXPECT_EQ(made.size(), 190u);
  EXPECT_EQ(made.rfind(std::string(165, 'a'), 0), 0u);
}

class TemporaryFileTest : public brenik::test::temp_dir_test {
 protected:
  // Writes `content` through a temporary beside d/<name> and renames it into
  // place; the temporary's name is returned.
  std::string write_beside(const brenik::filesystem::base_filesystem& fs, const std::string& name,
                           const std::string& content) {
    path temporary;
    std::error_code ec;
    brenik::filesystem::file_handle handle =
        brenik::filesystem::open_new_temporary(fs, tmp / ("d/" + name), temporary, ec);
    EXPECT_FALSE(ec) << ec.message();
    if (ec) return std::string();
    EXPECT_EQ(temporary.parent_path(), tmp / "d");
    fs.write_file(handle, content.data(), content.size(), ec);
    fs.close_file(handle, ec);
    EXPECT_TRUE(fs.rename(temporary, tmp / ("d/" + name), ec)) << ec.message();
    return temporary.components.back();
  }
};

// Targets whose names leave no room for the usual suffix, on the real disk:
// the whole-file write, the copy and the link replacement all succeed, and
// leave nothing beside the target.
TEST_F(TemporaryFileTest, LongTargetNamesAreWrittenThroughTemporaries) {
  brenik::filesystem::posix_filesystem fs;
  tmp.write("source", "copied");
  for (const std::size_t length : {240u, 255u}) {
    SCOPED_TRACE(length);
    tmp.make_folder("d");
    const std::string name(length, 'n');
    tmp.write("d/" + name, "old");
    const std::string used = write_beside(fs, name, "written");
    EXPECT_LE(used.size(), MAX_NAME_BYTES);
    EXPECT_EQ(tmp.read("d/" + name), "written");

    std::error_code ec;
    EXPECT_EQ(brenik::filesystem::write_file_atomically(fs, tmp / ("d/" + name), "whole", ec),
              brenik::filesystem::write_failure::none)
        << ec.message();
    EXPECT_EQ(tmp.read("d/" + name), "whole");
    EXPECT_TRUE(fs.copy_file(tmp / "source", tmp / ("d/" + name), false, ec)) << ec.message();
    EXPECT_EQ(tmp.read("d/" + name), "copied");
    const std::string link(length, 'l');
    tmp.make_link("d/" + link, "old");
    EXPECT_TRUE(brenik::filesystem::replace_with_symlink(fs, tmp / ("d/" + link),
                                                         path::fromUnixyPath("new"), ec))
        << ec.message();
    EXPECT_EQ(fs.read_symlink(tmp / ("d/" + link), ec), path::fromUnixyPath("new"));
    EXPECT_EQ(tmp.names("d"), (std::vector<std::string>{link, name}));
    fs.recursive_remove(tmp / "d", ec);
  }
}

// A folder whose names are limited below the usual limit (here: 200 bytes)
// gets temporaries no longer than the target's own name.
TEST_F(TemporaryFileTest, AFolderRefusingTheLengthGetsANameNoLongerThanTheTarget) {
  faulty_filesystem fs;
  fs.fail(fs_operation::open_file,
          [](const path& p) { return !p.components.empty() && p.components.back().size() > 200; },
          ENAMETOOLONG);
  tmp.make_folder("d");
  const std::string longer(190, 'n');
  EXPECT_LE(write_beside(fs, longer, "x").size(), longer.size());
  EXPECT_EQ(tmp.read("d/" + longer), "x");
  const std::string shorter(100, 'n');
  EXPECT_EQ(write_beside(fs, shorter, "y").rfind(shorter + ".tmp", 0), 0u);
  EXPECT_EQ(tmp.names("d"), (std::vector<std::string>{shorter, longer}));
}

struct link_case {
  const char* label;
  std::function<void(brenik::test::temp_dir&)> old_entry;
  bool replaced;
  std::string kept;  // the link's old contents, or "" for a file or folder
};

TEST_F(TemporaryFileTest, ReplaceWithSymlinkTakesThePlaceInOneStep) {
  const std::vector<link_case> cases = {
      {"nothing", [](auto&) {}, true, ""},
      {"a file", [](auto& t) { t.write("d/x", "old"); }, true, ""},
      {"a link", [](auto& t) { t.make_link("d/x", "old"); }, true, "old"},
      {"a dangling link", [](auto& t) { t.make_link("d/x", "nowhere/old"); }, true, "nowhere/old"},
      {"a folder", [](auto& t) { t.make_folder("d/x"); }, false, ""},
  };
  for (const link_case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const bool renameFails : {true, false}) {
      SCOPED_TRACE(renameFails ? "the rename fails" : "the rename works");
      tmp.make_folder("d");
      c.old_entry(tmp);
      const std::optional<mode_t> before = tmp.mode_of("d/x");
      faulty_filesystem fs;
      if (renameFails) fs.fail(fs_operation::rename, faulty_filesystem::exactly(tmp / "d/x"), EIO);
      std::error_code ec;
      const bool ok =
          brenik::filesystem::replace_with_symlink(fs, tmp / "d/x", path::fromUnixyPath("new"), ec);
      const bool expected = c.replaced && !renameFails;
      EXPECT_EQ(ok, expected);
      EXPECT_EQ(static_cast<bool>(ec), !expected);
      if (renameFails) {
        EXPECT_EQ(ec, errno_code(EIO));
      }
      std::error_code scratch;
      if (expected) {
        EXPECT_EQ(fs.read_symlink(tmp / "d/x", scratch), path::fromUnixyPath("new"));
      } else {
        EXPECT_EQ(tmp.mode_of("d/x"), before) << "the old entry stays";
        if (!c.kept.empty()) {
          EXPECT_EQ(fs.read_symlink(tmp / "d/x", scratch), path::fromUnixyPath(c.kept));
        }
      }
      const std::vector<std::string> left = tmp.names("d");
      EXPECT_EQ(left.size(), before || expected ? 1u : 0u) << "no temporary link is left";
      fs.recursive_remove(tmp / "d", scratch);
    }
  }
}

}  // namespace
