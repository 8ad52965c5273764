// The operations of an update solution carried out on a folder: every kind's
// success and failure, the order, the stop at the first failure, progress,
// staged files moved or copied into place, and the decoding of staged
// LZMA-alone files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "common/ferrow/lzma_alone_encoder.h"
#include "ferrow/SHA1.h"
#include "filesystem/posix_filesystem.h"
#include "support/filesystem/faulty_filesystem.h"
#include "support/filesystem/temp_dir.h"
#include "support/logging/captured_log.h"
#include "tasks/UpdateApplier.h"

namespace {

using brenik::filesystem::path;
using brenik::test::faulty_filesystem;
using brenik::test::fs_operation;
using ferrow::update_operation;
using ferrow::update_operation_type;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The text for an errno value as std::error_code gives it, which is what the applier's log lines
// carry behind "Error: ".
std::string errno_text(int value) {
  return std::error_code(value, std::generic_category()).message();
}

// Gives one entry for each log line. A line that doesn't parse is kept whole instead of being
// dropped, so tests that count the entries still count every line.
std::vector<std::string> messages(const logging::testing::CapturedLog& log) {
  std::vector<std::string> out;
  for (const std::string& line : log.lines()) {
    auto parts = logging::testing::parseLine(line);
    out.push_back(parts ? parts->message : line);
  }
  return out;
}

// 3000 + 9 = 3009 bytes. The different ending makes content that was cut short unequal to the
// whole.
const std::string kPlain = std::string(3000, 'p') + "plain end";

// One operation on a prepared folder, with what must follow.
struct operation_case {
  const char* name;
  // Prepares tmp: the folder "t" is the target, "s" the staging folder.
  std::function<void(brenik::test::temp_dir&)> prepare;
  // A function and not a ready operation, because the staged paths depend on the temporary folder,
  // which exists only once the test runs.
  std::function<update_operation(brenik::test::temp_dir&)> operation;
  std::string logged;  // the Info line, with <T> for the target folder's text
  int error;           // 0: success; else the errno of "Update failed for: "
  std::function<void(brenik::test::temp_dir&)> check;
};

// What the two paths mean depends on the kind. CopyFile and Decompress take a full staged path as
// source and a target relative to the target folder. Mklink takes the link itself as source,
// relative to the target folder, and the link's contents as target. The other kinds use the target
// alone and get an empty source. The size is not set here; decompress_of adds it.
update_operation op(update_operation_type kind, const path& source, const std::string& target,
                    bool executable = false) {
  update_operation o;
  o.kind = kind;
  o.source = source;
  o.target = path::fromUnixyPath(target);
  o.executable = executable;
  return o;
}

bool is_executable(brenik::test::temp_dir& tmp, const std::string& relative) {
  // A missing file counts as not executable, and only the owner's execute bit is looked at.
  return (tmp.mode_of(relative).value_or(0) & S_IXUSR) != 0;
}

class OperationTest : public brenik::test::temp_dir_test,
                      public ::testing::WithParamInterface<operation_case> {};

TEST_P(OperationTest, ActsAndReports) {
  const operation_case& c = GetParam();
  tmp.make_folder("t");
  tmp.make_folder("s");
  // Runs after the two folders are made, as it fills them, and before c.operation is called.
  c.prepare(tmp);
  // Capturing starts right before the run, so that the first line is the one for the operation.
  logging::testing::CapturedLog log;
  brenik::filesystem::posix_filesystem fs;
  std::vector<double> progress;
  const bool ok = ferrow_update::applyUpdateOperations(
      fs, tmp / "t", {c.operation(tmp)}, [&](double v) { progress.push_back(v); });

  std::string logged = c.logged;
  const std::string folder = (tmp / "t").toUnixyPath();
  // Replaces every <T>, one at a time. The loop ends because the folder's path doesn't itself
  // contain the marker.
  for (std::size_t at; (at = logged.find("<T>")) != std::string::npos;) logged.replace(at, 3, folder);
  const std::string staged = (tmp / "s").toUnixyPath();
  for (std::size_t at; (at = logged.find("<S>")) != std::string::npos;) logged.replace(at, 3, staged);
  const std::vector<std::string> lines = messages(log);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], logged);
  if (c.error == 0) {
    EXPECT_TRUE(ok);
    // Progress for step k of n is 85 + 15 * k / n, reported once the step has succeeded. A single
    // step gives 85 + 0 = 85.
    EXPECT_THAT(progress, ElementsAre(85.0));
    EXPECT_EQ(lines.size(), 1u);
  } else {
    EXPECT_FALSE(ok);
    EXPECT_TRUE(progress.empty());
    // Two lines exactly: the operation is logged before it is tried, and the failure follows it.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[1], HasSubstr("Update failed for: "));
    EXPECT_THAT(lines[1], HasSubstr(", Error: " + errno_text(c.error)));
  }
  c.check(tmp);
}

const path staged(brenik::test::temp_dir& tmp, const std::string& name) { return tmp / ("s/" + name); }

// A Decompress step for `content`, staged as the update run stages it: under
// the content's SHA-1, with the content's size.
update_operation decompress_of(brenik::test::temp_dir& tmp, const std::string& content,
                               const std::string& target, bool executable = false) {
  // The staged file is named after the SHA-1 of the decoded content and not of the compressed
  // stream, and the size set below is the decoded size too. Both are what the step's result is
  // checked against.
  update_operation o = op(update_operation_type::Decompress, staged(tmp, ferrow::sha1(content)),
                          target, executable);
  o.size = content.size();
  return o;
}

// Stages `stream` where decompress_of(tmp, content, ...) reads it.
void stage_stream(brenik::test::temp_dir& tmp, const std::string& content, const std::string& stream) {
  // Nothing checks that the stream decodes to the content. The failing cases depend on that: they
  // stage a cut or foreign stream under the name the step will read.
  tmp.write("s/" + ferrow::sha1(content), stream);
}

// Stands in both for a prepare step with nothing to set up and for a check with nothing more to
// verify.
auto nothing = [](brenik::test::temp_dir&) {};

// Each row runs one operation alone. Deleting or removing something already gone is a success, as
// is making a folder that exists, so such a step can be repeated. A folder that isn't empty, a
// file in the way or a missing parent folder is an error, and what was there stays.
INSTANTIATE_TEST_SUITE_P(
    Kinds, OperationTest,
    ::testing::Values(
        operation_case{"CopyFileExecutable",
                       [](auto& t) { t.write("s/abc", "content"); },
                       [](auto& t) { return op(update_operation_type::CopyFile, staged(t, "abc"), "f", true); },
                       "CopyFile(<S>/abc, <T>/f, executable)", 0,
                       [](auto& t) {
                         EXPECT_EQ(t.read("t/f"), "content");
                         EXPECT_TRUE(is_executable(t, "t/f"));
                         EXPECT_FALSE(t.present("s/abc")) << "moved: no later step reads it";
                       }},
        operation_case{"CopyFileMissingSource", nothing,
                       [](auto& t) { return op(update_operation_type::CopyFile, staged(t, "gone"), "f"); },
                       "CopyFile(<S>/gone, <T>/f)", ENOENT,
                       [](auto& t) { EXPECT_FALSE(t.present("t/f")); }},
        operation_case{"DeleteFile", [](auto& t) { t.write("t/f", "x"); },
                       [](auto&) { return op(update_operation_type::DeleteFile, path(), "f"); },
                       "DeleteFile(<T>/f)", 0, [](auto& t) { EXPECT_FALSE(t.present("t/f")); }},
        operation_case{"DeleteFileAlreadyGone", nothing,
                       [](auto&) { return op(update_operation_type::DeleteFile, path(), "f"); },
                       "DeleteFile(<T>/f)", 0, nothing},
        operation_case{"DeleteFileOfFullFolder", [](auto& t) { t.write("t/d/x", "x"); },
                       [](auto&) { return op(update_operation_type::DeleteFile, path(), "d"); },
                       "DeleteFile(<T>/d)", ENOTEMPTY,
                       [](auto& t) { EXPECT_TRUE(t.present("t/d/x")); }},
        operation_case{"Mklink", nothing,
                       [](auto&) {
                         // The source is the link to create and the target is the text stored in
                         // it. The text stays as given: it isn't joined to the target folder, and
                         // what it points to needn't exist.
                         return op(update_operation_type::Mklink, path::fromUnixyPath("l"), "../x/y");
                       },
                       "Mklink(<T>/l, ../x/y)", 0,
                       [](auto& t) {
                         // readlink writes no closing zero. The buffer starts zeroed and at most
                         // 63 of its 64 bytes are filled, so the text is terminated in any case.
                         char buffer[64] = {};
                         ASSERT_GT(::readlink((t / "t/l").toUnixyPath().c_str(), buffer, 63), 0);
                         EXPECT_STREQ(buffer, "../x/y");
                       }},
        operation_case{"MklinkOverExisting", [](auto& t) { t.write("t/l", "there"); },
                       [](auto&) {
                         // A link never replaces what is at its path: the step fails with EEXIST
                         // and the file keeps its content.
                         return op(update_operation_type::Mklink, path::fromUnixyPath("l"), "contents");
                       },
                       "Mklink(<T>/l, contents)", EEXIST,
                       [](auto& t) { EXPECT_EQ(t.read("t/l"), "there"); }},
        operation_case{"MkdirExisting", [](auto& t) { t.write("t/old/x", "x"); },
                       [](auto&) { return op(update_operation_type::Mkdir, path(), "old"); },
                       "Mkdir(<T>/old)", 0, [](auto& t) { EXPECT_EQ(t.read("t/old/x"), "x"); }},
        operation_case{"MkdirOverFile", [](auto& t) { t.write("t/f", "x"); },
                       [](auto&) { return op(update_operation_type::Mkdir, path(), "f"); },
                       "Mkdir(<T>/f)", EEXIST, [](auto& t) { EXPECT_EQ(t.read("t/f"), "x"); }},
        operation_case{"MkdirWithoutParent", nothing,
                       [](auto&) { return op(update_operation_type::Mkdir, path(), "a/b"); },
                       "Mkdir(<T>/a/b)", ENOENT, [](auto& t) { EXPECT_FALSE(t.present("t/a")); }},
        operation_case{"RmdirMissing", nothing,
                       [](auto&) { return op(update_operation_type::Rmdir, path(), "d"); },
                       "Rmdir(<T>/d)", 0, nothing},
        operation_case{"RmdirNotEmpty", [](auto& t) { t.write("t/d/x", "x"); },
                       [](auto&) { return op(update_operation_type::Rmdir, path(), "d"); },
                       "Rmdir(<T>/d)", ENOTEMPTY, [](auto& t) { EXPECT_TRUE(t.present("t/d/x")); }},
        operation_case{"SetPermissionsOff",
                       [](auto& t) {
                         // The mode is set explicitly, because the case shows something only if
                         // the execute bit is on before the step takes it off.
                         t.write("t/f", "x");
                         ::chmod((t / "t/f").toUnixyPath().c_str(), 0755);
                       },
                       [](auto&) { return op(update_operation_type::SetPermissions, path(), "f", false); },
                       "SetPermissions(<T>/f, not executable)", 0,
                       [](auto& t) { EXPECT_FALSE(is_executable(t, "t/f")); }},
        operation_case{"SetPermissionsMissing", nothing,
                       [](auto&) { return op(update_operation_type::SetPermissions, path(), "f", true); },
                       "SetPermissions(<T>/f, executable)", ENOENT, nothing},
        operation_case{"Decompress",
                       [](auto& t) { stage_stream(t, kPlain, ferrow::test::encodeLzmaAlone(kPlain)); },
                       [](auto& t) { return decompress_of(t, kPlain, "f", true); },
                       "Decompress(<S>/" + ferrow::sha1(kPlain) + ", <T>/f, executable)", 0,
                       [](auto& t) {
                         // The staged file held the compressed stream; the target must hold the
                         // decoded text.
                         EXPECT_EQ(t.read("t/f"), kPlain);
                         EXPECT_TRUE(is_executable(t, "t/f"));
                       }},
        operation_case{"DecompressNotLzma", [](auto& t) { stage_stream(t, kPlain, kPlain); },
                       [](auto& t) { return decompress_of(t, kPlain, "f"); },
                       "Decompress(<S>/" + ferrow::sha1(kPlain) + ", <T>/f)", ENODATA, nothing},
        operation_case{"DecompressCutShort",
                       [](auto& t) {
                         // Without its last 8 bytes the stream still begins as a proper one, so
                         // the fault shows only when the decoder runs out of input. The error is
                         // the same as for a file that isn't LZMA at all.
                         const std::string whole = ferrow::test::encodeLzmaAlone(kPlain);
                         stage_stream(t, kPlain, whole.substr(0, whole.size() - 8));
                       },
                       [](auto& t) { return decompress_of(t, kPlain, "f"); },
                       "Decompress(<S>/" + ferrow::sha1(kPlain) + ", <T>/f)", ENODATA, nothing},
        operation_case{"DecompressMissingSource", [](auto& t) { t.write("t/f", "old"); },
                       [](auto& t) { return decompress_of(t, kPlain, "f"); },
                       "Decompress(<S>/" + ferrow::sha1(kPlain) + ", <T>/f)", ENOENT,
                       [](auto& t) { EXPECT_EQ(t.read("t/f"), "old") << "the target is untouched"; }}),
    [](const ::testing::TestParamInfo<operation_case>& info) { return info.param.name; });

class ApplierTest : public brenik::test::temp_dir_test {};

TEST_F(ApplierTest, StopsAtFirstFailureAndReportsProgressPerIndex) {
  tmp.make_folder("t");
  logging::testing::CapturedLog log;
  brenik::filesystem::posix_filesystem fs;
  std::vector<double> progress;
  auto record = [&](double v) { progress.push_back(v); };

  const std::vector<update_operation> four = {
      op(update_operation_type::Mkdir, path(), "a"), op(update_operation_type::Mkdir, path(), "a/b"),
      op(update_operation_type::Mkdir, path(), "a/b/c"), op(update_operation_type::Rmdir, path(), "a/b/c")};
  ASSERT_TRUE(ferrow_update::applyUpdateOperations(fs, tmp / "t", four, record));
  // With four steps each is worth 15 / 4 = 3.75, which gives 85, 88.75, 92.5 and 96.25. 100 is not
  // reported here, even after the last step.
  EXPECT_THAT(progress, ElementsAre(85.0, 88.75, 92.5, 96.25));

  progress.clear();
  // The run above left a/b in place, so Rmdir of "a" fails on a folder that isn't empty. The first
  // step has reported 85 by then; the 90 of the second and the step after it must not come.
  const std::vector<update_operation> failing = {
      op(update_operation_type::Mkdir, path(), "x"), op(update_operation_type::Rmdir, path(), "a"),
      op(update_operation_type::Mkdir, path(), "never")};
  EXPECT_FALSE(ferrow_update::applyUpdateOperations(fs, tmp / "t", failing, record));
  EXPECT_THAT(progress, ElementsAre(85.0));
  EXPECT_TRUE(tmp.present("t/x")) << "done before the failure stays done";
  EXPECT_FALSE(tmp.present("t/never"));

  progress.clear();
  // An empty list is a success that reports no progress.
  EXPECT_TRUE(ferrow_update::applyUpdateOperations(fs, tmp / "t", {}, record));
  EXPECT_TRUE(progress.empty());
}

TEST_F(ApplierTest, UnknownKindStopsBeforeLoggingIt) {
  tmp.make_folder("t");
  logging::testing::CapturedLog log;
  brenik::filesystem::posix_filesystem fs;
  update_operation unknown = op(update_operation_type::Mkdir, path(), "never");
  // A value that the applier has no handling for, which only a cast can produce.
  unknown.kind = static_cast<update_operation_type>(7);
  const std::vector<update_operation> list = {op(update_operation_type::Mkdir, path(), "first"),
                                              unknown,
                                              op(update_operation_type::Mkdir, path(), "after")};
  EXPECT_FALSE(ferrow_update::applyUpdateOperations(fs, tmp / "t", list, [](double) {}));
  const std::vector<std::string> lines = messages(log);
  // One line for the first Mkdir and one for the unknown kind. No "Update failed for: " follows,
  // and the step behind it isn't logged.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], HasSubstr("Mkdir("));
  EXPECT_EQ(lines[1], "Unhandled update operation: 7. This is a bug!");
  EXPECT_TRUE(tmp.present("t/first"));
  EXPECT_FALSE(tmp.present("t/after"));
}

TEST_F(ApplierTest, MklinkFailureNamesTheLinkContents) {
  tmp.make_folder("t");
  // A file at the link's path makes creating the link fail.
  tmp.write("t/here", "x");
  logging::testing::CapturedLog log;
  brenik::filesystem::posix_filesystem fs;
  EXPECT_FALSE(ferrow_update::applyUpdateOperations(
      fs, tmp / "t", {op(update_operation_type::Mklink, path::fromUnixyPath("here"), "elsewhere/x")},
      [](double) {}));
  EXPECT_THAT(messages(log).back(), HasSubstr("Update failed for: "));
  EXPECT_THAT(messages(log).back(), HasSubstr("x, Error: "));
  // The contents "elsewhere/x" include "here" as well, so this holds only because the line shows
  // the last component, "x", without its folder, and doesn't name the link.
  EXPECT_THAT(messages(log).back(), ::testing::Not(HasSubstr("here")));
}

// decompressFile keeps the first error it meets.
TEST_F(ApplierTest, DecompressReportsDiskFullAndReadErrors) {
  // Three times 3009 is 9027 bytes, enough for the write fault below to strike in the middle of
  // the content.
  const std::string plain = kPlain + kPlain + kPlain;
  tmp.write("z", ferrow::test::encodeLzmaAlone(plain));
  const ferrow::file_entry content{ferrow::sha1(plain), false, plain.size()};
  // The decoded bytes go to a temporary file beside the target, whose name starts with "out.tmp".
  // It is renamed onto the target at the end, which is why "out" can stay "old" through every
  // fault.
  const auto temporaries = faulty_filesystem::name_starts_with("out.tmp");
  struct fault {
    const char* name;
    fs_operation op;
    brenik::test::path_filter where;
    std::uint64_t after;
    int error;
  };
  // The fourth value is how much may pass before the fault strikes: 1000 of the 9027 bytes are
  // written, or 10 bytes of the stream are read. With 0 the first close or rename fails. Together
  // the rows cover reading, writing, closing and renaming, in other words each stage at which the
  // temporary file might be left behind.
  for (const fault& f : {fault{"disk full", fs_operation::write_file, temporaries, 1000, ENOSPC},
                         fault{"read error", fs_operation::read_file,
                               faulty_filesystem::exactly(tmp / "z"), 10, EIO},
                         fault{"close error", fs_operation::close_file, temporaries, 0, EIO},
                         fault{"rename refused", fs_operation::rename, temporaries, 0, EACCES}}) {
    SCOPED_TRACE(f.name);
    tmp.write("out", "old");
    faulty_filesystem fs;
    fs.fail(f.op, f.where, f.error, f.after);
    EXPECT_EQ(ferrow_update::decompressFile(fs, tmp / "z", tmp / "out", content),
              std::error_code(f.error, std::generic_category()));
    // A fault in the middle must not leave the stream or the temporary file open.
    EXPECT_EQ(fs.open_handles(), 0u);
    EXPECT_EQ(tmp.read("out"), "old");
  }
  EXPECT_EQ(tmp.names(""), (std::vector<std::string>{"out", "z"})) << "no temporary left";

  // The same call without a fault succeeds, which shows that the errors above came from the faults
  // and not from the stream.
  faulty_filesystem fs;
  EXPECT_FALSE(ferrow_update::decompressFile(fs, tmp / "z", tmp / "out", content));
  EXPECT_EQ(tmp.read("out"), plain);
  EXPECT_EQ(tmp.names(""), (std::vector<std::string>{"out", "z"}));
}

}  // namespace

namespace {

// Decompress steps, each into a folder made by the step just before it, with
// the stream of step `corrupt` (when given) not LZMA at all.
std::vector<update_operation> decompressChain(brenik::test::temp_dir& tmp, int count,
                                              int corrupt = -1) {
  // Step k takes two places in the list: its Mkdir is at 2k and its Decompress at 2k + 1. A
  // Decompress therefore fails if it touches the target folder before the Mkdir in front of it has
  // run.
  std::vector<update_operation> list;
  for (int k = 0; k < count; ++k) {
    // The number at the end gives each step its own content, hence its own SHA-1 and its own
    // staged file.
    const std::string content = kPlain + std::to_string(k);
    // A corrupt step gets its plain content as the stream, under the right name, so that only
    // decoding can find the fault.
    stage_stream(tmp, content, k == corrupt ? content : ferrow::test::encodeLzmaAlone(content));
    list.push_back(op(update_operation_type::Mkdir, path(), "d" + std::to_string(k)));
    list.push_back(decompress_of(tmp, content, "d" + std::to_string(k) + "/f"));
  }
  return list;
}

TEST_F(ApplierTest, ManyDecompressStepsChangeTheFolderOnlyInTheirTurn) {
  tmp.make_folder("t");
  tmp.make_folder("s");
  logging::testing::CapturedLog log;
  faulty_filesystem fs;
  // 24 pairs make 48 steps; with the one added below there are 49.
  std::vector<update_operation> list = decompressChain(tmp, 24);
  // Two steps onto one path: the later one's content stays.
  update_operation last = list[1];
  // The added step writes to d0/f again, now from the staged file of step 1. It keeps the size
  // taken from step 0, which still fits because both contents are 3009 + 1 = 3010 bytes long.
  last.source = list[3].source;
  list.push_back(last);
  ASSERT_TRUE(ferrow_update::applyUpdateOperations(fs, tmp / "t", list, [](double) {}));
  // Starts at 1, because d0/f was written twice and is checked on its own below.
  for (int k = 1; k < 24; ++k) {
    EXPECT_EQ(tmp.read("t/d" + std::to_string(k) + "/f"), kPlain + std::to_string(k));
  }
  EXPECT_EQ(tmp.read("t/d0/f"), kPlain + "1");
  // One line for each step and no more, so no failure was logged on the way.
  EXPECT_EQ(messages(log).size(), list.size());
  EXPECT_EQ(fs.open_handles(), 0u);
}

TEST_F(ApplierTest, AFailingDecompressStepStopsTheStepsBehindIt) {
  struct failure {
    const char* name;
    int corrupt;  // step whose stream is not LZMA, or -1
    int full;     // step whose destination fills up the disk, or -1
    int error;
  };
  for (const failure& f : {failure{"corrupt stream", 9, -1, ENODATA},
                           failure{"disk full", -1, 9, ENOSPC}}) {
    SCOPED_TRACE(f.name);
    // Hides the fixture's folder of the same name, so each failure starts from an empty folder and
    // finds nothing of the run before.
    brenik::test::temp_dir tmp;
    tmp.make_folder("t");
    tmp.make_folder("s");
    logging::testing::CapturedLog log;
    faulty_filesystem fs;
    if (f.full >= 0) {
      // Every step's temporary file starts with "f.tmp", so the parent folder is what singles out
      // the step that is to fail. The filter captures the folder by value and can outlive this
      // block. The disk is full after 100 bytes of the 3010.
      const path folder = tmp / ("t/d" + std::to_string(f.full));
      fs.fail(fs_operation::write_file,
              [folder](const path& p) {
                return p.parent_path() == folder && p.components.back().rfind("f.tmp", 0) == 0;
              },
              ENOSPC, 100);
    }
    const std::vector<update_operation> list = decompressChain(tmp, 20, f.corrupt);
    EXPECT_FALSE(ferrow_update::applyUpdateOperations(fs, tmp / "t", list, [](double) {}));
    const std::vector<std::string> lines = messages(log);
    // Nine pairs of steps, the tenth Mkdir and Decompress, then the failure.
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_THAT(lines[19], HasSubstr("Decompress("));
    EXPECT_THAT(lines[20], HasSubstr("Update failed for: "));
    EXPECT_THAT(lines[20], HasSubstr("f, Error: " + errno_text(f.error)));
    // What was finished before the failure stays in place.
    for (int k = 0; k < 9; ++k) {
      EXPECT_EQ(tmp.read("t/d" + std::to_string(k) + "/f"), kPlain + std::to_string(k));
    }
    // Begins at 10, because folder d9 was made by the step right before the failure. The later
    // folders must be missing even if their streams were decoded early.
    for (int k = 10; k < 20; ++k) EXPECT_FALSE(tmp.present("t/d" + std::to_string(k)));
    EXPECT_EQ(fs.open_handles(), 0u);
  }
}

}  // namespace

namespace {

// What a staged stream decodes to is checked before the target changes. The
// step declares a content of kDeclared bytes (its size and the SHA-1 the
// staged file is named after); the stream may decode to other bytes.
constexpr std::size_t kDeclared = 256u << 10;

// The same seed gives the same bytes in every run, as the standard fixes the output of mt19937.
// Random bytes hardly compress, so a stream is about as long as its content, and the read limit in
// the test below depends on that.
std::string random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 engine(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(engine() & 0xFF);
  return out;
}

// Built once, at the first call, and shared by all the tests, so the returned reference stays
// valid.
const std::string& declared() {
  static const std::string content = random_bytes(kDeclared, 1);
  return content;
}

struct decoded_case {
  const char* name;
  // A function, so that the contents, the longest of them over 2 MiB, are made when a test runs
  // and not when the cases are registered.
  std::function<std::string()> decodes_to;
  int error;  // 0: the step succeeds
};

// googletest finds this overload through the type's namespace and prints the name with it; without
// it, it would fall back to printing the raw bytes of the struct.
void PrintTo(const decoded_case& c, std::ostream* out) { *out << c.name; }

// Through decompressFile itself, or through the applier, which decodes the
// step's stream ahead of its turn.
enum class decoding_way { decompress_file, decoded_ahead };

void PrintTo(decoding_way way, std::ostream* out) {
  *out << (way == decoding_way::decompress_file ? "decompressFile" : "decoded ahead");
}

class DecodedContentTest
    : public brenik::test::temp_dir_test,
      public ::testing::WithParamInterface<std::tuple<decoded_case, decoding_way>> {
 protected:
  // The error text of the step, empty on success. The step declares `size`
  // as the content's size.
  std::string decode(const brenik::filesystem::base_filesystem& fs, decoding_way way,
                     std::uint64_t size = kDeclared) {
    update_operation step = decompress_of(tmp, declared(), "f", true);
    step.size = size;
    if (way == decoding_way::decompress_file) {
      const ferrow::file_entry content{ferrow::sha1(declared()), true, size};
      const std::error_code ec = ferrow_update::decompressFile(fs, step.source, tmp / "t/f", content);
      return ec ? ec.message() : "";
    }
    logging::testing::CapturedLog log;
    if (ferrow_update::applyUpdateOperations(fs, tmp / "t", {step}, [](double) {})) return "";
    const std::string line = messages(log).back();
    const std::size_t at = line.find(", Error: ");
    return at == std::string::npos ? line : line.substr(at + 9);
  }
};

TEST_P(DecodedContentTest, TargetTakesOnlyTheDeclaredContent) {
  const auto& [c, way] = GetParam();
  tmp.make_folder("t");
  // An earlier file at the target makes it visible whether a refused stream changed anything.
  tmp.write("t/f", "old content");
  const std::string stream = ferrow::test::encodeLzmaAlone(c.decodes_to());
  stage_stream(tmp, declared(), stream);

  faulty_filesystem fs;
  // Reading the stream well past what the declared content takes, or
  // writing past its size, fails loudly: decoding must stop near the size.
  static const std::size_t enough = ferrow::test::encodeLzmaAlone(declared()).size() + (256u << 10);
  // The allowance is the size of the proper stream plus 256 KiB, about 512 KiB in all. The longest
  // case decodes to 9 * 256 KiB = 2304 KiB and its stream is nearly as long, so reading it to the
  // end would run into EIO.
  fs.fail(fs_operation::read_file, faulty_filesystem::exactly(tmp / ("s/" + ferrow::sha1(declared()))),
          EIO, enough);
  // Exactly the declared size may be written. In the case with one byte more, that byte must be
  // noticed without being written, or this fault strikes.
  fs.fail(fs_operation::write_file, faulty_filesystem::name_starts_with("f.tmp"), ENOSPC,
          kDeclared);

  EXPECT_EQ(decode(fs, way), c.error ? errno_text(c.error) : "");
  // Looked at on its own, since a fault that was met and then hidden behind another error code
  // would not show in the comparison above.
  EXPECT_EQ(fs.failures(), 0u) << "read or wrote past the declared content";
  EXPECT_EQ(fs.open_handles(), 0u);
  EXPECT_EQ(tmp.names("t"), std::vector<std::string>{"f"}) << "no temporary left";
  if (c.error) {
    EXPECT_EQ(tmp.read("t/f"), "old content");
  } else {
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both texts of 256 KiB on a
    // mismatch.
    EXPECT_TRUE(tmp.read("t/f") == declared());
    EXPECT_TRUE(is_executable(tmp, "t/f"));
  }
}

// Five streams in two ways make ten tests. The content of the right size but other bytes can be
// told only by its SHA-1; one byte less or more can be told by the size already. All four wrong
// streams give ENODATA, the error of a stream that isn't LZMA.
INSTANTIATE_TEST_SUITE_P(
    Streams, DecodedContentTest,
    ::testing::Combine(
        ::testing::Values(
            decoded_case{"DeclaredContent", [] { return declared(); }, 0},
            decoded_case{"OtherContentOfItsSize", [] { return random_bytes(kDeclared, 2); },
                         ENODATA},
            decoded_case{"ShortOfItsSize", [] { return declared().substr(0, kDeclared - 1); },
                         ENODATA},
            decoded_case{"OneByteMore", [] { return declared() + "x"; }, ENODATA},
            decoded_case{"FarMoreThanItsSize",
                         [] { return declared() + random_bytes(8 * kDeclared, 3); }, ENODATA}),
        ::testing::Values(decoding_way::decompress_file, decoding_way::decoded_ahead)),
    [](const ::testing::TestParamInfo<std::tuple<decoded_case, decoding_way>>& info) {
      // Test names may hold only letters, digits and underscores and must be unique, so the way is
      // added behind the name of the case.
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == decoding_way::decompress_file ? "_DecompressFile"
                                                                        : "_DecodedAhead");
    });

// A step whose release manifest leaves the size out (0, none declared) takes
// whatever decodes to the content its SHA-1 names, and nothing else.
TEST_P(DecodedContentTest, WithoutADeclaredSizeTheDigestDecides) {
  const auto& [c, way] = GetParam();
  tmp.make_folder("t");
  tmp.write("t/f", "old content");
  stage_stream(tmp, declared(), ferrow::test::encodeLzmaAlone(c.decodes_to()));

  brenik::filesystem::posix_filesystem fs;
  EXPECT_EQ(decode(fs, way, 0), c.error ? errno_text(c.error) : "");
  EXPECT_EQ(tmp.names("t"), std::vector<std::string>{"f"}) << "no temporary left";
  EXPECT_TRUE(tmp.read("t/f") == (c.error ? std::string("old content") : declared()));
}

// Output decoded ahead is held in memory, which only a declared size lets
// the applier count: a step without one decodes at its own turn. Here the
// step before it fails, so a stream read at all was read ahead.
TEST_F(ApplierTest, OnlyStepsThatDeclareASizeAreDecodedAhead) {
  for (const std::uint64_t size : {std::uint64_t{kPlain.size()}, std::uint64_t{0}}) {
    SCOPED_TRACE(size);
    brenik::test::temp_dir tmp;
    tmp.make_folder("t");
    tmp.make_folder("s");
    stage_stream(tmp, kPlain, ferrow::test::encodeLzmaAlone(kPlain));
    update_operation step = decompress_of(tmp, kPlain, "f");
    step.size = size;
    faulty_filesystem fs;
    int opened = 0;  // counted under the file system's lock
    fs.fail(fs_operation::open_file,
            [&opened, is_stream = faulty_filesystem::exactly(step.source)](const path& p) {
              if (is_stream(p)) ++opened;
              return false;
            },
            EIO);
    fs.fail(fs_operation::mkdir, faulty_filesystem::exactly(tmp / "t/first"), EACCES);
    logging::testing::CapturedLog log;
    EXPECT_FALSE(ferrow_update::applyUpdateOperations(
        fs, tmp / "t", {op(update_operation_type::Mkdir, path(), "first"), step},
        [](double) {}));
    EXPECT_EQ(opened, size > 0 ? 1 : 0);
    EXPECT_FALSE(tmp.present("t/f"));
  }
}

}  // namespace

namespace {

// Steps that read staged files: the last step to read one moves it into
// place, earlier ones copy it, and either way each target ends as a copy
// would make it. Staged files are named by one letter and hold
// staged_content(letter); targets are "t/<target>".
struct staged_use {
  // One CopyFile step. The letter is both the name of the staged file and the seed of its content.
  char staged;
  const char* target;
  bool executable;
};

// The steps run in the order given, and that order decides which of them is the last to read a
// staged file.
struct staged_use_case {
  const char* name;
  std::vector<staged_use> steps;
  std::string staged_executable;  // staged files that carry execute bits before the run
};

void PrintTo(const staged_use_case& c, std::ostream* out) { *out << c.name; }

// For 'a' this is "a content " and 500 times "a", 510 bytes in all, so a target shows by its
// content which staged file it came from.
std::string staged_content(char name) {
  return std::string(1, name) + " content " + std::string(500, name);
}

// Renames out of the staging folder work, as on one file system, or fail
// with EXDEV, as between two.
enum class rename_across { works, cross_device };

class StagedUseTest
    : public brenik::test::temp_dir_test,
      public ::testing::WithParamInterface<std::tuple<staged_use_case, rename_across>> {
 protected:
  // The mode copy_file gives a copy of a file written here, for `executable`.
  mode_t copied_mode(bool executable) {
    // The expected mode is taken from a real copy and not written as a number, so it holds under
    // whatever umask the tests run. Both files lie outside "t" and "s" and don't disturb the lists
    // of names compared there.
    tmp.write("reference", "x");
    brenik::filesystem::posix_filesystem fs;
    std::error_code ec;
    EXPECT_TRUE(fs.copy_file(tmp / "reference", tmp / "reference-copy", executable, ec)) << ec;
    return tmp.mode_of("reference-copy").value_or(0);
  }
};

TEST_P(StagedUseTest, EachTargetIsACopyAndOnlyTheLastReadMoves) {
  const auto& [c, across] = GetParam();
  tmp.make_folder("t");
  tmp.make_folder("s", 0700);
  std::string letters;  // every staged file once
  std::vector<update_operation> list;
  std::map<std::string, staged_use> last_write;  // per target
  for (const staged_use& use : c.steps) {
    const std::string name(1, use.staged);
    // A staged file is written at its first use only; later steps read the same one.
    if (letters.find(use.staged) == std::string::npos) {
      letters += use.staged;
      tmp.write("s/" + name, staged_content(use.staged));
      // A move would carry these execute bits along to the target. With them set beforehand, a
      // step that asks for a plain file shows whether the mode is put right after the move.
      if (c.staged_executable.find(use.staged) != std::string::npos) {
        ASSERT_EQ(::chmod((tmp / ("s/" + name)).toUnixyPath().c_str(), 0755), 0);
      }
    }
    list.push_back(
        op(update_operation_type::CopyFile, staged(tmp, name), use.target, use.executable));
    // A later step onto the same target replaces the earlier entry. In "OntoOnePathTwice", f is
    // first written from a and then from b, so b is what is expected there.
    last_write.insert_or_assign(use.target, use);
  }
  faulty_filesystem fs;
  if (across == rename_across::cross_device) {
    // Applies to paths in the staging folder only, so a temporary file inside "t" can still be
    // renamed onto its target.
    fs.fail(fs_operation::rename, faulty_filesystem::within(tmp / "s"), EXDEV);
  }
  logging::testing::CapturedLog log;
  // Must succeed in both settings: a rename refused with EXDEV is answered with a copy and isn't a
  // failure of the step.
  ASSERT_TRUE(ferrow_update::applyUpdateOperations(fs, tmp / "t", list, [](double) {}))
      << ::testing::PrintToString(messages(log));

  std::vector<std::string> targets;
  for (const auto& [target, use] : last_write) {
    SCOPED_TRACE(target);
    // The map is sorted by target, so this list can be compared directly with the names in the
    // folder.
    targets.push_back(target);
    EXPECT_EQ(tmp.read("t/" + target), staged_content(use.staged));
    EXPECT_EQ(tmp.mode_of("t/" + target).value_or(0), copied_mode(use.executable));
  }
  EXPECT_EQ(tmp.names("t"), targets) << "no temporary left";
  // Every staged file has a last reader, so after a run of moves none is left. In "ThreeUsesOfOne"
  // f and g are copies and h takes the file itself; moving it any earlier would leave the next
  // step without a source.
  if (across == rename_across::works) {
    EXPECT_THAT(tmp.names("s"), ::testing::IsEmpty()) << "each moved at its last use";
  } else {
    EXPECT_EQ(tmp.names("s").size(), letters.size()) << "copied, and left in place";
  }
  EXPECT_EQ(fs.open_handles(), 0u);
}

// Six lists of steps in two settings make twelve tests. In "InterleavedObjects" a is moved by the
// third step, c by the fourth and b by the fifth, so the last use has to be found for each file
// and not for the list as a whole. There b also carries execute bits and ends as the plain file j.
INSTANTIATE_TEST_SUITE_P(
    Steps, StagedUseTest,
    ::testing::Combine(
        ::testing::Values(
            staged_use_case{"OneUse", {{'a', "f", false}}, ""},
            staged_use_case{"OneExecutableUse", {{'a', "f", true}}, ""},
            staged_use_case{"StagedExecutableWrittenPlain", {{'a', "f", false}}, "a"},
            staged_use_case{"ThreeUsesOfOne",
                            {{'a', "f", true}, {'a', "g", false}, {'a', "h", true}}, ""},
            staged_use_case{"InterleavedObjects",
                            {{'a', "f", false}, {'b', "g", true}, {'a', "h", false},
                             {'c', "i", false}, {'b', "j", false}},
                            "b"},
            staged_use_case{"OntoOnePathTwice",
                            {{'a', "f", false}, {'b', "f", true}, {'a', "g", false}}, ""}),
        ::testing::Values(rename_across::works, rename_across::cross_device)),
    [](const ::testing::TestParamInfo<std::tuple<staged_use_case, rename_across>>& info) {
      // The second part keeps the names unique, as each list runs once in each setting.
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) == rename_across::works ? "_Renamed" : "_CrossDevice");
    });

// A Decompress step reads its staged file too: a CopyFile of the same file
// before it copies.
TEST_F(ApplierTest, ACopyBeforeADecompressOfTheSameFileLeavesItForThatStep) {
  tmp.make_folder("t");
  const std::string stream = ferrow::test::encodeLzmaAlone(kPlain);
  stage_stream(tmp, kPlain, stream);
  const update_operation decompress = decompress_of(tmp, kPlain, "decoded");
  // This is the only CopyFile of that source, but not the last step to read it. Moving the file
  // here would leave the Decompress step without its stream.
  const update_operation copy = op(update_operation_type::CopyFile, decompress.source, "raw");
  logging::testing::CapturedLog log;
  brenik::filesystem::posix_filesystem fs;
  ASSERT_TRUE(ferrow_update::applyUpdateOperations(fs, tmp / "t", {copy, decompress},
                                                   [](double) {}));
  // The copy is the stream as staged, still compressed; only the Decompress step decodes.
  EXPECT_EQ(tmp.read("t/raw"), stream);
  EXPECT_EQ(tmp.read("t/decoded"), kPlain);
  EXPECT_TRUE(tmp.present("s/" + ferrow::sha1(kPlain))) << "a Decompress step never moves";
}

// A run that stops part-way has moved the staged files of the steps before
// the stop, and left the others.
TEST_F(ApplierTest, AStopLeavesTheStagedFilesNotYetMoved) {
  tmp.make_folder("t");
  for (const char* name : {"a", "b", "c", "d"}) tmp.write(std::string("s/") + name, name);
  // The third step's target lies in a folder that doesn't exist, so it fails with ENOENT. Each
  // staged file is read once, so each of these steps would move its own.
  const std::vector<update_operation> list = {
      op(update_operation_type::CopyFile, staged(tmp, "a"), "a"),
      op(update_operation_type::CopyFile, staged(tmp, "b"), "b"),
      op(update_operation_type::CopyFile, staged(tmp, "c"), "missing/c"),
      op(update_operation_type::CopyFile, staged(tmp, "d"), "d")};
  logging::testing::CapturedLog log;
  brenik::filesystem::posix_filesystem fs;
  EXPECT_FALSE(ferrow_update::applyUpdateOperations(fs, tmp / "t", list, [](double) {}));
  EXPECT_THAT(messages(log).back(), HasSubstr("c, Error: " + errno_text(ENOENT)));
  EXPECT_EQ(tmp.names("t"), (std::vector<std::string>{"a", "b"}));
  // c is still there because its move failed, and d because its step was never reached. a and b
  // are gone from here, as they now lie in the target folder.
  EXPECT_EQ(tmp.names("s"), (std::vector<std::string>{"c", "d"}));
}

}  // namespace

namespace {

// What a path holds: "file:<content>", "link:<contents>", "folder" or
// "nothing".
std::string entry_at(brenik::test::temp_dir& tmp, const std::string& relative) {
  struct stat st;
  const std::string text = (tmp / relative).toUnixyPath();
  if (::lstat(text.c_str(), &st) != 0) return "nothing";
  if (S_ISDIR(st.st_mode)) return "folder";
  if (S_ISLNK(st.st_mode)) {
    char contents[256];
    const ssize_t n = ::readlink(text.c_str(), contents, sizeof contents);
    return "link:" + std::string(contents, n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  return "file:" + tmp.read(relative);
}

// A changed entry at t/x: its DeleteFile, then the step that writes it anew.
struct replace_case {
  const char* name;
  std::function<void(brenik::test::temp_dir&)> old_entry;
  std::function<std::vector<update_operation>(brenik::test::temp_dir&)> write;
  std::string before;  // what t/x holds before the run
  std::string after;   // what it holds after a run that succeeds
  // What it holds after a run whose rename onto t/x fails: `before` for a
  // file or link, which is replaced in one step; nothing for a folder,
  // which is deleted at its turn.
  std::string after_failure;
};

void PrintTo(const replace_case& c, std::ostream* out) { *out << c.name; }

class ReplaceTest : public brenik::test::temp_dir_test,
                    public ::testing::WithParamInterface<replace_case> {};

// A stop between the DeleteFile and the write (here: the write's rename
// fails) leaves the old file or link; the DeleteFile still logs its line and
// counts for progress.
TEST_P(ReplaceTest, TheOldEntryStaysUntilTheNewOneTakesItsPlace) {
  const replace_case& c = GetParam();
  for (const bool failing : {true, false}) {
    SCOPED_TRACE(failing ? "the write fails" : "the write succeeds");
    tmp.make_folder("t");
    tmp.make_folder("s");
    tmp.write("s/new", "new");
    c.old_entry(tmp);
    ASSERT_EQ(entry_at(tmp, "t/x"), c.before);
    std::vector<update_operation> list = {op(update_operation_type::DeleteFile, path(), "x")};
    for (const update_operation& o : c.write(tmp)) list.push_back(o);

    faulty_filesystem fs;
    if (failing) fs.fail(fs_operation::rename, faulty_filesystem::exactly(tmp / "t/x"), EIO);
    logging::testing::CapturedLog log;
    std::vector<double> progress;
    const bool ok = ferrow_update::applyUpdateOperations(
        fs, tmp / "t", list, [&](double v) { progress.push_back(v); });

    const std::vector<std::string> lines = messages(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "DeleteFile(" + (tmp / "t/x").toUnixyPath() + ")");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress[0], 85.0);
    EXPECT_EQ(ok, !failing);
    EXPECT_EQ(progress.size(), failing ? 1u : list.size());
    EXPECT_EQ(entry_at(tmp, "t/x"), failing ? c.after_failure : c.after);
    const std::vector<std::string> left = tmp.names("t");
    EXPECT_TRUE(std::all_of(left.begin(), left.end(),
                            [](const std::string& n) { return n == "x" || n == "y"; }))
        << "no temporary is left beside the target";
    std::error_code ec;
    fs.recursive_remove(tmp / "t", ec);
    fs.recursive_remove(tmp / "s", ec);
  }
}

update_operation copy_of_new(brenik::test::temp_dir& tmp, const std::string& target) {
  return op(update_operation_type::CopyFile, staged(tmp, "new"), target);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ReplaceTest,
    ::testing::Values(
        replace_case{"FileByMovedFile", [](auto& t) { t.write("t/x", "old"); },
                     [](auto& t) { return std::vector<update_operation>{copy_of_new(t, "x")}; },
                     "file:old", "file:new", "file:old"},
        replace_case{"FileByCopiedFile", [](auto& t) { t.write("t/x", "old"); },
                     [](auto& t) {
                       return std::vector<update_operation>{copy_of_new(t, "x"),
                                                            copy_of_new(t, "y")};
                     },
                     "file:old", "file:new", "file:old"},
        replace_case{"FileByDecodedFile", [](auto& t) { t.write("t/x", "old"); },
                     [](auto& t) {
                       stage_stream(t, kPlain, ferrow::test::encodeLzmaAlone(kPlain));
                       return std::vector<update_operation>{decompress_of(t, kPlain, "x")};
                     },
                     "file:old", "file:" + kPlain, "file:old"},
        replace_case{"LinkByFile", [](auto& t) { t.make_link("t/x", "old"); },
                     [](auto& t) { return std::vector<update_operation>{copy_of_new(t, "x")}; },
                     "link:old", "file:new", "link:old"},
        replace_case{"LinkByLinkElsewhere", [](auto& t) { t.make_link("t/x", "old"); },
                     [](auto&) {
                       return std::vector<update_operation>{
                           op(update_operation_type::Mklink, path::fromUnixyPath("x"), "new")};
                     },
                     "link:old", "link:new", "link:old"},
        replace_case{"FileByLink", [](auto& t) { t.write("t/x", "old"); },
                     [](auto&) {
                       return std::vector<update_operation>{
                           op(update_operation_type::Mklink, path::fromUnixyPath("x"), "new")};
                     },
                     "file:old", "link:new", "file:old"},
        replace_case{"FolderByFile", [](auto& t) { t.make_folder("t/x"); },
                     [](auto& t) { return std::vector<update_operation>{copy_of_new(t, "x")}; },
                     "folder", "file:new", "nothing"}),
    [](const ::testing::TestParamInfo<replace_case>& info) {
      return std::string(info.param.name);
    });

// A DeleteFile step whose target no later step writes still deletes, and a
// Mklink step with no DeleteFile of its link before it still refuses an
// existing entry.
TEST_F(ApplierTest, OnlyAPathWrittenLaterKeepsItsEntryPastItsDeleteFile) {
  tmp.make_folder("t");
  tmp.write("s/new", "new");
  tmp.write("t/gone", "old");
  tmp.write("t/here", "old");
  brenik::filesystem::posix_filesystem fs;
  logging::testing::CapturedLog log;
  ASSERT_TRUE(ferrow_update::applyUpdateOperations(
      fs, tmp / "t",
      {op(update_operation_type::DeleteFile, path(), "gone"),
       op(update_operation_type::CopyFile, staged(tmp, "new"), "other")},
      [](double) {}));
  EXPECT_FALSE(tmp.present("t/gone"));
  EXPECT_EQ(entry_at(tmp, "t/other"), "file:new");
  EXPECT_FALSE(ferrow_update::applyUpdateOperations(
      fs, tmp / "t",
      {op(update_operation_type::DeleteFile, path(), "other"),
       op(update_operation_type::Mklink, path::fromUnixyPath("here"), "new")},
      [](double) {}));
  EXPECT_EQ(entry_at(tmp, "t/here"), "file:old");
}

// Names of 240 and 255 bytes leave no room for the usual temporary suffix:
// raw files copied and moved and LZMA streams decoded are installed there,
// and changed, all the same.
TEST_F(ApplierTest, LongNamesAreInstalledAndChanged) {
  brenik::filesystem::posix_filesystem fs;
  enum class way { copied, moved, decoded };
  for (const std::size_t length : {240u, 255u}) {
    for (const way w : {way::copied, way::moved, way::decoded}) {
      SCOPED_TRACE(std::to_string(length) + (w == way::copied  ? " copied"
                                             : w == way::moved ? " moved"
                                                               : " decoded"));
      const std::string name(length, 'n');
      const std::string twin(length, 't');
      tmp.make_folder("t");
      for (const std::string& content : {std::string("first ") + kPlain, "second " + kPlain}) {
        std::vector<update_operation> list;
        if (tmp.present("t/" + name)) {
          list.push_back(op(update_operation_type::DeleteFile, path(), name));
        }
        if (w == way::decoded) {
          stage_stream(tmp, content, ferrow::test::encodeLzmaAlone(content));
          list.push_back(decompress_of(tmp, content, name));
        } else {
          tmp.write("s/raw", content);
          list.push_back(op(update_operation_type::CopyFile, staged(tmp, "raw"), name));
          // A later step reading the same staged file makes the first copy.
          if (w == way::copied) {
            list.push_back(op(update_operation_type::CopyFile, staged(tmp, "raw"), twin));
          }
        }
        logging::testing::CapturedLog log;
        EXPECT_TRUE(ferrow_update::applyUpdateOperations(fs, tmp / "t", list, [](double) {}))
            << messages(log).back();
        EXPECT_EQ(tmp.read("t/" + name), content);
      }
      std::vector<std::string> expected = {name};
      if (w == way::copied) expected.push_back(twin);
      EXPECT_EQ(tmp.names("t"), expected) << "no temporary is left";
      std::error_code ec;
      fs.recursive_remove(tmp / "t", ec);
      fs.recursive_remove(tmp / "s", ec);
    }
  }
}

}  // namespace
