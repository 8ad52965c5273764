// The operations of an update solution carried out on a folder: every kind's
// success and failure, the order, the stop at the first failure, progress,
// and the decoding of staged LZMA-alone files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "common/ferrow/lzma_alone_encoder.h"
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

std::string errno_text(int value) {
  return std::error_code(value, std::generic_category()).message();
}

std::vector<std::string> messages(const logging::testing::CapturedLog& log) {
  std::vector<std::string> out;
  for (const std::string& line : log.lines()) {
    auto parts = logging::testing::parseLine(line);
    out.push_back(parts ? parts->message : line);
  }
  return out;
}

const std::string kPlain = std::string(3000, 'p') + "plain end";

// One operation on a prepared folder, with what must follow.
struct operation_case {
  const char* name;
  // Prepares tmp: the folder "t" is the target, "s" the staging folder.
  std::function<void(brenik::test::temp_dir&)> prepare;
  std::function<update_operation(brenik::test::temp_dir&)> operation;
  const char* logged;  // the Info line, with <T> for the target folder's text
  int error;           // 0: success; else the errno of "Update failed for: "
  std::function<void(brenik::test::temp_dir&)> check;
};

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
  return (tmp.mode_of(relative).value_or(0) & S_IXUSR) != 0;
}

class OperationTest : public brenik::test::temp_dir_test,
                      public ::testing::WithParamInterface<operation_case> {};

TEST_P(OperationTest, ActsAndReports) {
  const operation_case& c = GetParam();
  tmp.make_folder("t");
  tmp.make_folder("s");
  c.prepare(tmp);
  logging::testing::CapturedLog log;
  brenik::filesystem::posix_filesystem fs;
  std::vector<double> progress;
  const bool ok = ferrow_update::applyUpdateOperations(
      fs, tmp / "t", {c.operation(tmp)}, [&](double v) { progress.push_back(v); });

  std::string logged = c.logged;
  const std::string folder = (tmp / "t").toUnixyPath();
  for (std::size_t at; (at = logged.find("<T>")) != std::string::npos;) logged.replace(at, 3, folder);
  const std::string staged = (tmp / "s").toUnixyPath();
  for (std::size_t at; (at = logged.find("<S>")) != std::string::npos;) logged.replace(at, 3, staged);
  const std::vector<std::string> lines = messages(log);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], logged);
  if (c.error == 0) {
    EXPECT_TRUE(ok);
    EXPECT_THAT(progress, ElementsAre(85.0));
    EXPECT_EQ(lines.size(), 1u);
  } else {
    EXPECT_FALSE(ok);
    EXPECT_TRUE(progress.empty());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[1], HasSubstr("Update failed for: "));
    EXPECT_THAT(lines[1], HasSubstr(", Error: " + errno_text(c.error)));
  }
  c.check(tmp);
}

const path staged(brenik::test::temp_dir& tmp, const std::string& name) { return tmp / ("s/" + name); }

auto nothing = [](brenik::test::temp_dir&) {};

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
                         EXPECT_TRUE(t.present("s/abc")) << "a staged file may serve several paths";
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
                         return op(update_operation_type::Mklink, path::fromUnixyPath("l"), "../x/y");
                       },
                       "Mklink(<T>/l, ../x/y)", 0,
                       [](auto& t) {
                         char buffer[64] = {};
                         ASSERT_GT(::readlink((t / "t/l").toUnixyPath().c_str(), buffer, 63), 0);
                         EXPECT_STREQ(buffer, "../x/y");
                       }},
        operation_case{"MklinkOverExisting", [](auto& t) { t.write("t/l", "there"); },
                       [](auto&) {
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
                       [](auto& t) { t.write("s/z", ferrow::test::encodeLzmaAlone(kPlain)); },
                       [](auto& t) { return op(update_operation_type::Decompress, staged(t, "z"), "f", true); },
                       "Decompress(<S>/z, <T>/f, executable)", 0,
                       [](auto& t) {
                         EXPECT_EQ(t.read("t/f"), kPlain);
                         EXPECT_TRUE(is_executable(t, "t/f"));
                       }},
        operation_case{"DecompressNotLzma", [](auto& t) { t.write("s/z", kPlain); },
                       [](auto& t) { return op(update_operation_type::Decompress, staged(t, "z"), "f"); },
                       "Decompress(<S>/z, <T>/f)", ENODATA, nothing},
        operation_case{"DecompressCutShort",
                       [](auto& t) {
                         const std::string whole = ferrow::test::encodeLzmaAlone(kPlain);
                         t.write("s/z", whole.substr(0, whole.size() - 8));
                       },
                       [](auto& t) { return op(update_operation_type::Decompress, staged(t, "z"), "f"); },
                       "Decompress(<S>/z, <T>/f)", ENODATA, nothing},
        operation_case{"DecompressMissingSource", nothing,
                       [](auto& t) { return op(update_operation_type::Decompress, staged(t, "z"), "f"); },
                       "Decompress(<S>/z, <T>/f)", ENOENT,
                       [](auto& t) { EXPECT_EQ(t.read("t/f"), "") << "truncated before the source opened"; }}),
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
  EXPECT_THAT(progress, ElementsAre(85.0, 88.75, 92.5, 96.25));

  progress.clear();
  const std::vector<update_operation> failing = {
      op(update_operation_type::Mkdir, path(), "x"), op(update_operation_type::Rmdir, path(), "a"),
      op(update_operation_type::Mkdir, path(), "never")};
  EXPECT_FALSE(ferrow_update::applyUpdateOperations(fs, tmp / "t", failing, record));
  EXPECT_THAT(progress, ElementsAre(85.0));
  EXPECT_TRUE(tmp.present("t/x")) << "done before the failure stays done";
  EXPECT_FALSE(tmp.present("t/never"));

  progress.clear();
  EXPECT_TRUE(ferrow_update::applyUpdateOperations(fs, tmp / "t", {}, record));
  EXPECT_TRUE(progress.empty());
}

TEST_F(ApplierTest, UnknownKindStopsBeforeLoggingIt) {
  tmp.make_folder("t");
  logging::testing::CapturedLog log;
  brenik::filesystem::posix_filesystem fs;
  update_operation unknown = op(update_operation_type::Mkdir, path(), "never");
  unknown.kind = static_cast<update_operation_type>(7);
  const std::vector<update_operation> list = {op(update_operation_type::Mkdir, path(), "first"),
                                              unknown,
                                              op(update_operation_type::Mkdir, path(), "after")};
  EXPECT_FALSE(ferrow_update::applyUpdateOperations(fs, tmp / "t", list, [](double) {}));
  const std::vector<std::string> lines = messages(log);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], HasSubstr("Mkdir("));
  EXPECT_EQ(lines[1], "Unhandled update operation: 7. This is a bug!");
  EXPECT_TRUE(tmp.present("t/first"));
  EXPECT_FALSE(tmp.present("t/after"));
}

TEST_F(ApplierTest, MklinkFailureNamesTheLinkContents) {
  tmp.make_folder("t");
  tmp.write("t/here", "x");
  logging::testing::CapturedLog log;
  brenik::filesystem::posix_filesystem fs;
  EXPECT_FALSE(ferrow_update::applyUpdateOperations(
      fs, tmp / "t", {op(update_operation_type::Mklink, path::fromUnixyPath("here"), "elsewhere/x")},
      [](double) {}));
  EXPECT_THAT(messages(log).back(), HasSubstr("Update failed for: "));
  EXPECT_THAT(messages(log).back(), HasSubstr("x, Error: "));
  EXPECT_THAT(messages(log).back(), ::testing::Not(HasSubstr("here")));
}

// decompressFile keeps the first error it meets.
TEST_F(ApplierTest, DecompressReportsDiskFullAndReadErrors) {
  const std::string stream = ferrow::test::encodeLzmaAlone(kPlain + kPlain + kPlain);
  tmp.write("z", stream);
  faulty_filesystem fs;
  fs.fail(fs_operation::write_file, faulty_filesystem::exactly(tmp / "out"), ENOSPC, 1000);
  EXPECT_EQ(ferrow_update::decompressFile(fs, tmp / "z", tmp / "out"),
            std::error_code(ENOSPC, std::generic_category()));
  EXPECT_EQ(fs.open_handles(), 0u);

  fs.clear();
  fs.fail(fs_operation::read_file, faulty_filesystem::exactly(tmp / "z"), EIO, 10);
  EXPECT_EQ(ferrow_update::decompressFile(fs, tmp / "z", tmp / "out"),
            std::error_code(EIO, std::generic_category()));

  fs.clear();
  fs.fail(fs_operation::close_file, faulty_filesystem::exactly(tmp / "out"), EIO);
  EXPECT_EQ(ferrow_update::decompressFile(fs, tmp / "z", tmp / "out"),
            std::error_code(EIO, std::generic_category()));
  EXPECT_EQ(fs.open_handles(), 0u);

  fs.clear();
  EXPECT_FALSE(ferrow_update::decompressFile(fs, tmp / "z", tmp / "out"));
  EXPECT_EQ(tmp.read("out"), kPlain + kPlain + kPlain);
}

}  // namespace

namespace {

// Decompress steps, each into a folder made by the step just before it, with
// the stream of step `corrupt` (when given) not LZMA at all.
std::vector<update_operation> decompressChain(brenik::test::temp_dir& tmp, int count,
                                              int corrupt = -1) {
  std::vector<update_operation> list;
  for (int k = 0; k < count; ++k) {
    const std::string name = "z" + std::to_string(k);
    const std::string content = kPlain + std::to_string(k);
    tmp.write("s/" + name, k == corrupt ? content : ferrow::test::encodeLzmaAlone(content));
    list.push_back(op(update_operation_type::Mkdir, path(), "d" + std::to_string(k)));
    update_operation decode =
        op(update_operation_type::Decompress, staged(tmp, name), "d" + std::to_string(k) + "/f");
    decode.size = content.size();
    list.push_back(decode);
  }
  return list;
}

TEST_F(ApplierTest, ManyDecompressStepsChangeTheFolderOnlyInTheirTurn) {
  tmp.make_folder("t");
  tmp.make_folder("s");
  logging::testing::CapturedLog log;
  faulty_filesystem fs;
  std::vector<update_operation> list = decompressChain(tmp, 24);
  // Two steps onto one path: the later one's content stays.
  update_operation last = list[1];
  last.source = list[3].source;
  list.push_back(last);
  ASSERT_TRUE(ferrow_update::applyUpdateOperations(fs, tmp / "t", list, [](double) {}));
  for (int k = 1; k < 24; ++k) {
    EXPECT_EQ(tmp.read("t/d" + std::to_string(k) + "/f"), kPlain + std::to_string(k));
  }
  EXPECT_EQ(tmp.read("t/d0/f"), kPlain + "1");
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
    brenik::test::temp_dir tmp;
    tmp.make_folder("t");
    tmp.make_folder("s");
    logging::testing::CapturedLog log;
    faulty_filesystem fs;
    if (f.full >= 0) {
      fs.fail(fs_operation::write_file,
              faulty_filesystem::exactly(tmp / ("t/d" + std::to_string(f.full) + "/f")), ENOSPC,
              100);
    }
    const std::vector<update_operation> list = decompressChain(tmp, 20, f.corrupt);
    EXPECT_FALSE(ferrow_update::applyUpdateOperations(fs, tmp / "t", list, [](double) {}));
    const std::vector<std::string> lines = messages(log);
    // Nine pairs of steps, the tenth Mkdir and Decompress, then the failure.
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_THAT(lines[19], HasSubstr("Decompress("));
    EXPECT_THAT(lines[20], HasSubstr("Update failed for: "));
    EXPECT_THAT(lines[20], HasSubstr("f, Error: " + errno_text(f.error)));
    for (int k = 0; k < 9; ++k) {
      EXPECT_EQ(tmp.read("t/d" + std::to_string(k) + "/f"), kPlain + std::to_string(k));
    }
    for (int k = 10; k < 20; ++k) EXPECT_FALSE(tmp.present("t/d" + std::to_string(k)));
    EXPECT_EQ(fs.open_handles(), 0u);
  }
}

}  // namespace
