/*
 * Runs File against real files in a temporary folder: what kind of thing a path is, creating,
 * removing, writing, copying, moving, resolving and launching. FileTest starts each case from the
 * same small tree of files, folders and links, and looks at the disk afterwards as well as at the
 * returned value. One case puts a file system with planted faults under File, to show that copies
 * and children keep using the one they were given. LaunchTest starts small programs that record
 * their folder and arguments, so that the tests can check what the child really received. Where
 * the log matters, only lines from File's own sources are compared.
 */
#include "io/File.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/filesystem/faulty_filesystem.h"
#include "support/filesystem/temp_dir.h"
#include "support/logging/captured_log.h"
#include "support/process/recording_program.h"

namespace {

using brenik::filesystem::path;
using brenik::test::faulty_filesystem;
using brenik::test::fs_operation;
using brenik::test::recording_program;
using brenik::test::temp_dir_test;

// "severity|message" of each line that File logged; lines held from before
// the capture began are among the captured ones.
std::vector<std::string> linesOf(const logging::testing::CapturedLog& log) {
  std::vector<std::string> lines;
  for (const std::string& line : log.lines()) {
    const auto parts = logging::testing::parseLine(line);
    // Lines that cannot be parsed, or that come from other sources, are left out, so logging
    // elsewhere does not disturb the exact comparisons and counts.
    if (parts && (parts->file == "File.cpp" || parts->file == "FileOSX.cpp")) {
      lines.push_back(parts->severity + "|" + parts->message);
    }
  }
  return lines;
}

std::size_t countStartingWith(const std::vector<std::string>& lines, const std::string& head) {
  std::size_t count = 0;
  // With start position 0, rfind can match only at the very beginning, which makes it a prefix
  // test. Its result is added as 0 or 1.
  for (const std::string& line : lines) count += line.rfind(head, 0) == 0;
  return count;
}

class FileTest : public temp_dir_test {
 protected:
  // The links hold absolute targets. Nothing is ever created at the target of "dangling", so that
  // link exists while what it points to does not.
  void SetUp() override {
    tmp.write("file", "content");
    tmp.make_folder("folder");
    tmp.write("folder/inner/deep", "x");
    tmp.make_link("link_to_file", (tmp / "file").toUnixyPath());
    tmp.make_link("link_to_folder", (tmp / "folder").toUnixyPath());
    tmp.make_link("dangling", (tmp / "nothing").toUnixyPath());
  }
};

TEST_F(FileTest, KindTestsFollowLinksOnlyForExistence) {
  struct Case {
    const char* name;
    bool exist, isFile, isDirectory;
  };
  // Existence is asked of a link's target, so "dangling" does not exist. The two kind tests look
  // at the link itself, so "link_to_file" exists yet is neither file nor folder. A path that leads
  // through a regular file simply counts as absent.
  const Case cases[] = {
      {"file", true, true, false},           {"folder", true, false, true},
      {"link_to_file", true, false, false},  {"link_to_folder", true, false, false},
      {"dangling", false, false, false},     {"missing", false, false, false},
      {"file/below_a_file", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const File file(tmp / c.name);
    EXPECT_EQ(file.exist(), c.exist);
    EXPECT_EQ(file.isFile(), c.isFile);
    EXPECT_EQ(file.isDirectory(), c.isDirectory);
  }
}

TEST_F(FileTest, MkDirCreatesOneFolderAndMkDirsTheMissingParents) {
  // A folder that is already there counts as success. A link to a folder does not, in line with
  // isDirectory().
  EXPECT_TRUE(File(tmp / "folder").mkDir());
  EXPECT_FALSE(File(tmp / "link_to_folder").mkDir());
  EXPECT_FALSE(File(tmp / "file").mkDir());
  // Without its parents the folder cannot be made, and no part of the path may be left behind. The
  // mkDirs() call below therefore starts with all three levels missing.
  EXPECT_FALSE(File(tmp / "a/b/c").mkDir());
  EXPECT_FALSE(tmp.present("a"));

  EXPECT_TRUE(File(tmp / "a/b/c").mkDirs());
  EXPECT_TRUE(File(tmp / "a/b/c").isDirectory());
  EXPECT_TRUE(File(tmp / "new").mkDir());
  EXPECT_TRUE(File(tmp / "new").isDirectory());
}

TEST_F(FileTest, RemoveTakesFoldersWithContentAndCountsAbsenceAsRemoved) {
  EXPECT_TRUE(File(tmp / "folder").remove());
  EXPECT_FALSE(tmp.present("folder"));
  EXPECT_TRUE(File(tmp / "link_to_file").remove());
  EXPECT_FALSE(tmp.present("link_to_file"));
  EXPECT_TRUE(tmp.present("file"));  // a link's target stays
  EXPECT_TRUE(File(tmp / "missing").remove());
}

TEST_F(FileTest, StreamWritesTheFileAndRefusesFolders) {
  File file(tmp / "written");
  ASSERT_TRUE(file.openFile(std::ios::out | std::ios::binary | std::ios::trunc));
  // The length decides how much is written, not the end of the string: 2 of "abc" gives "ab".
  file.write("abc", 2);
  file.flush();
  file.close();
  EXPECT_EQ(tmp.read("written"), "ab");

  File folder(tmp / "folder");
  EXPECT_FALSE(folder.openFile(std::ios::out));
  // Writing and flushing after a failed open must have no effect; the folder is still a folder
  // afterwards.
  folder.write("abc", 3);
  folder.flush();
  EXPECT_TRUE(folder.isDirectory());

  // A failed open is reported, not only left in the stream's state.
  File unreachable(tmp / "missing/written");
  EXPECT_FALSE(unreachable.openFile(std::ios::out));
  EXPECT_FALSE(tmp.present("missing"));
}

TEST_F(FileTest, CopyRequiresARegularSourceAndCopiesEmptyFiles) {
  tmp.write("empty", "");
  tmp.write("destination", "old");
  // A refused copy has to leave the old destination as it was, while an empty source has to empty
  // it. A link to a file is accepted as source and its target's content is copied, although
  // isFile() is false for the link.
  struct Case {
    const char* source;
    bool copied;
    const char* destinationAfter;
  };
  const Case cases[] = {
      {"file", true, "content"},
      {"empty", true, ""},
      {"link_to_file", true, "content"},
      {"missing", false, "old"},
      {"folder", false, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // Restores the old content in each round; otherwise a refused copy would be compared with what
    // an earlier successful one wrote.
    tmp.write("destination", "old");
    EXPECT_EQ(File(tmp / c.source).copy(tmp / "destination"), c.copied);
    EXPECT_EQ(tmp.read("destination"), c.destinationAfter);
  }
  EXPECT_FALSE(File(tmp / "file").copy(tmp / "missing/destination"));
}

TEST_F(FileTest, MoveRenamesAndKeepsTheOldPath) {
  File file(tmp / "file");
  EXPECT_TRUE(file.move(tmp / "moved"));
  EXPECT_EQ(tmp.read("moved"), "content");
  // The object still refers to the old place after the move, where there is nothing any more.
  EXPECT_FALSE(file.exist());
  EXPECT_FALSE(File(tmp / "missing").move(tmp / "elsewhere"));
}

TEST_F(FileTest, MoveToAnotherDeviceFailsWithOneLine) {
  struct stat here {}, shm {};
  // A rename fails between file systems only, so the test needs two of them. Equal device numbers,
  // or a missing /dev/shm, mean that this machine cannot show the case.
  if (::stat(tmp.root().toUnixyPath().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
      here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "/dev/shm is not a file system of its own here";
  }
  // The process id keeps test runs that go on at the same time from using the same name.
  const path destination = path::fromUnixyPath("/dev/shm/brenik-file-test-" +
                                               std::to_string(::getpid()));
  logging::testing::CapturedLog log;
  File file(tmp / "file");
  EXPECT_FALSE(file.move(destination));
  EXPECT_TRUE(file.exist());
  EXPECT_FALSE(std::filesystem::exists(destination.toUnixyPath()));
  const std::vector<std::string> lines = linesOf(log);
  EXPECT_EQ(countStartingWith(lines, "Error|Cannot move "), 1u);
  // Together with the count above, this shows that the line about the move is the only error
  // logged.
  EXPECT_EQ(countStartingWith(lines, "Error|"), 1u);
}

// The objects made from one, by copy or as a child, work on the file system
// it was given: each operation here fails there alone.
TEST_F(FileTest, EveryOperationGoesThroughTheGivenFileSystem) {
  faulty_filesystem fs;
  const File folder(tmp / "folder", fs);
  const File file(tmp / "file", fs);
  // Each case names the call to be broken and the exact path it is broken for. That path may
  // differ from the one File was given: mkDirs() for "new/deeper" fails at "new", the first
  // missing parent, and remove() of "inner" fails at the file inside it.
  const struct Case {
    const char* name;
    fs_operation op;
    path where;
    std::function<bool()> operation;
  } cases[] = {
      {"exist", fs_operation::exists, tmp / "file", [&] { return file.exist(); }},
      {"isFile of a copy", fs_operation::symlink_status, tmp / "file",
       [&] { return File(file).isFile(); }},
      {"isDirectory", fs_operation::symlink_status, tmp / "folder",
       [&] { return folder.isDirectory(); }},
      {"mkDirs of a child", fs_operation::mkdir, tmp / "folder/new",
       [&] { return File(folder, path::fromUnixyPath("new/deeper")).mkDirs(); }},
      {"remove of a child", fs_operation::remove_impl, tmp / "folder/inner/deep",
       [&] { return File(folder, path::fromUnixyPath("inner")).remove(); }},
      {"copy", fs_operation::status, tmp / "file",
       [&] { return File(tmp / "file", fs).copy(tmp / "copied"); }},
      {"move", fs_operation::rename, tmp / "file",
       [&] { return File(tmp / "file", fs).move(tmp / "moved"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away the fault of the previous case, so that the operation is first seen to succeed.
    // Only then can the later failure be put down to the fault.
    fs.clear();
    EXPECT_TRUE(c.operation()) << "without the fault";
    // This and the next two steps undo the successful run, so that the second run meets the same
    // tree. If "folder/new" stayed, for instance, mkDirs() would not have to create it and would
    // never reach the planted fault.
    if (tmp.present("moved")) std::filesystem::rename((tmp / "moved").toUnixyPath(),
                                                      (tmp / "file").toUnixyPath());
    tmp.write("folder/inner/deep", "x");
    std::filesystem::remove_all((tmp / "folder/new").toUnixyPath());
    // Taken after the successful run, so that an increase can come only from the run with the
    // fault.
    const std::size_t before = fs.failures();
    fs.fail(c.op, faulty_filesystem::exactly(c.where), EIO);
    EXPECT_FALSE(c.operation());
    // Shows that the operation failed because of the planted fault and not for some other reason,
    // which also proves that it went through this file system.
    EXPECT_GT(fs.failures(), before);
  }
  EXPECT_EQ(tmp.read("file"), "content");
  EXPECT_EQ(tmp.read("folder/inner/deep"), "x");
}

TEST_F(FileTest, AbsolutePathResolvesLinksOrGivesThePathBack) {
  EXPECT_EQ(File(tmp / "link_to_folder").getAbsolutePath(), tmp / "folder");
  // A link whose target is missing cannot be resolved, so the path comes back unchanged.
  EXPECT_EQ(File(tmp / "dangling").getAbsolutePath(), tmp / "dangling");
  const File parent(tmp / "folder");
  EXPECT_EQ(File(parent, path::fromUnixyPath("inner")).getAbsolutePath(), tmp / "folder/inner");
  // A relative child is placed below its parent, but an absolute one replaces the parent
  // altogether.
  EXPECT_EQ(File(parent, tmp / "file").getAbsolutePath(), tmp / "file");
}

class LaunchTest : public temp_dir_test {
 protected:
  std::string pwd() const { return std::filesystem::current_path().string(); }
};

TEST_F(LaunchTest, RunsTheProgramDirectlyInTheWorkingFolder) {
  recording_program program(tmp / "bin/program", 0);
  tmp.make_folder("work dir");
  logging::testing::CapturedLog log;
  // A shell in between would split the first argument, run the second as a command and lose the
  // empty one. All four have to arrive unchanged, and the command must not have left a file in the
  // working folder.
  const std::list<std::string> arguments = {"a b", "$(touch injected)", "", "--x=1"};
  EXPECT_TRUE(File(program.location())
                  .launchApplication(arguments, (tmp / "work dir").toUnixyPath(), true));
  // Can be read at once because the launch waited for the program to end.
  const auto runs = program.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].folder, (tmp / "work dir").toUnixyPath());
  EXPECT_EQ(runs[0].arguments, std::vector<std::string>(arguments.begin(), arguments.end()));
  EXPECT_FALSE(tmp.present("work dir/injected"));
  const std::vector<std::string> lines = linesOf(log);
  // The whole list is compared: the directory line comes first, the file line second, and neither
  // shows the arguments.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Info|Launch directory " + (tmp / "work dir").toUnixyPath(),
                       "Info|Launch file: " + program.location().toUnixyPath()}));
}

TEST_F(LaunchTest, WithoutAWorkingFolderTheChildStartsInTheCurrentOne) {
  recording_program program(tmp / "program", 0);
  logging::testing::CapturedLog log;
  EXPECT_TRUE(File(program.location()).launchApplication({}, "", true));
  const auto runs = program.runs();
  ASSERT_EQ(runs.size(), 1u);
  // Compares with the current folder after links are resolved.
  EXPECT_EQ(runs[0].folder, std::filesystem::canonical(pwd()).string());
  EXPECT_TRUE(runs[0].arguments.empty());
  EXPECT_EQ(countStartingWith(linesOf(log), "Info|Launch directory "), 0u);
}

TEST_F(LaunchTest, AnyExitStatusCountsAsLaunched) {
  recording_program program(tmp / "program", 3);
  // The program ends with status 3, yet the result is true: it tells whether the program could be
  // started, not how it ended.
  EXPECT_TRUE(File(program.location()).launchApplication({"x"}, "", true));
  EXPECT_EQ(program.runs().size(), 1u);
}

TEST_F(LaunchTest, WithoutWaitingItReturnsOnceStarted) {
  recording_program program(tmp / "program", 0);
  EXPECT_TRUE(File(program.location()).launchApplication({"later"}, tmp.root().toUnixyPath(), false));
  // The launch may return before the program has recorded anything, so the test waits up to 20
  // seconds. It stops here if nothing arrives, as the next line reads the first run.
  ASSERT_TRUE(program.wait_for_runs(1, std::chrono::seconds(20)));
  EXPECT_EQ(program.runs()[0].arguments, std::vector<std::string>{"later"});
}

TEST_F(LaunchTest, AProgramThatCannotStartGivesTwoErrorLines) {
  tmp.write("not_executable", "#!/bin/sh\nexit 0\n");
  recording_program program(tmp / "program", 0);
  struct Case {
    const char* name;
    path program;
    std::string folder;
  };
  // In the last case the program itself is fine and only its folder is missing. The check after
  // the loops shows that it was not started somewhere else instead.
  const Case cases[] = {
      {"missing program", tmp / "missing", ""},
      {"not executable", tmp / "not_executable", ""},
      {"folder as program", tmp.root(), ""},
      {"missing working folder", program.location(), (tmp / "missing").toUnixyPath()},
  };
  // A failed start has to be returned and logged even when the caller does not wait for the
  // program.
  for (const bool wait : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (wait ? ", waiting" : ", not waiting"));
      logging::testing::CapturedLog log;
      EXPECT_FALSE(File(c.program).launchApplication({"x"}, c.folder, wait));
      EXPECT_EQ(countStartingWith(linesOf(log), "Error|"), 2u);
    }
  }
  EXPECT_TRUE(program.runs().empty());
}

}  // namespace
