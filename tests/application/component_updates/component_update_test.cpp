#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "application/recording_window.h"
#include "application/scratch_environment.h"
#include "application/served_releases.h"
#include "ferrow/Manifests.h"
#include "filesystem/file_status.h"
#include "filesystem/posix_filesystem.h"
#include "support/logging/captured_log.h"
#include "platform/file_lock.h"
#include "platform/file_lock_testing.h"
#include "platform/folder_exchange.h"
#include "support/filesystem/faulty_filesystem.h"
#include "tasks/BundleUpdateSite.h"
#include "tasks/UpdateBootstrap.h"
#include "tasks/UpdateFerrowComponent.h"
#include "tasks/WindowReport.h"
#include "utils/Settings.h"

namespace {

using brenik::filesystem::path;
using brenik::platform::FileLock;
using brenik::test::faulty_filesystem;
using brenik::test::fs_operation;
using brenik::test::RecordingWindow;
using brenik::test::ScratchEnvironment;
using brenik::test::ServedReleases;
using Calls = std::vector<std::string>;

// A successful run shows these in this order. expectRunCalls compares the full list, so a missing,
// repeated or misplaced phase fails.
const std::vector<std::string> kPhases = {
    "status Downloading manifest...",
    "status Inspecting current version and preparing for update...",
    "status Downloading update files...",
    "status Updating...",
    "status Cleaning up...",
};

// The messages of `severity` that the source file `file` logged; lines held
// from before the capture began are among the captured ones.
std::vector<std::string> messagesAt(const logging::testing::CapturedLog& log,
                                    const std::string& severity, const std::string& file) {
  return logging::testing::messagesAt(log.lines(), severity, file);
}

// `errors` is one line that begins with `head`, or no line when `head` is
// null.
void expectErrorLine(const std::vector<std::string>& errors, const char* head) {
  if (head == nullptr) {
    EXPECT_THAT(errors, ::testing::IsEmpty());
    return;
  }
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind(head, 0), 0u) << errors[0];
}

bool anyStartsWith(const std::vector<std::string>& lines, const std::string& head) {
  for (const std::string& line : lines) {
    // With start position 0, rfind can match at the beginning alone, so this is a prefix test; an
    // empty head matches any line.
    if (line.rfind(head, 0) == 0) return true;
  }
  return false;
}

// The window calls after the opening four: every percentage comes right
// after a switch to the determinate display, and the statuses are the
// phases in order.
void expectRunCalls(const Calls& calls, const std::string& title) {
  // Guards the iterator arithmetic below. In a helper, a failed ASSERT leaves the helper and not
  // the calling test.
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(Calls(calls.begin(), calls.begin() + 4),
            (Calls{"show", "progress 0", "title " + title, "status "}));
  Calls statuses;
  // Starting at 4 keeps the opening empty status out of the phase list and makes calls[i - 1]
  // valid. A percentage thus has to appear as the pair "indeterminate 0", "progress 40".
  for (std::size_t i = 4; i < calls.size(); ++i) {
    if (calls[i].rfind("progress ", 0) == 0) {
      EXPECT_EQ(calls[i - 1], "indeterminate 0") << "call " << i;
    }
    if (calls[i].rfind("status ", 0) == 0) statuses.push_back(calls[i]);
  }
  EXPECT_EQ(statuses, kPhases);
  // The busy indicator must have been switched on at least once during the run.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "indeterminate 1"), calls.end());
}

class ComponentUpdateTest : public ::testing::Test {
 protected:
  // The derived fixtures inherit this, so it runs once for each of their suites as well, and init
  // has to bear repeated calls in one process.
  static void SetUpTestSuite() { ferrow::init(); }

  // Made before the scratch environment, whose temporary folder is not
  // there yet.
  ServedReleases releases;
  // Members are built in the order of their declaration and destroyed in reverse: the queue is
  // made from releases and goes before it, and staging below needs env.
  std::unique_ptr<brenik::net::NetQueue> queue = releases.queue();
  ScratchEnvironment env;
  RecordingWindow window;
  path staging = env.folder() / "staging";
};

TEST(WindowReportTest, NegativeProgressOnlySwitchesToTheBusyIndicator) {
  RecordingWindow window;
  const auto progress = progressTo(window);
  const auto status = statusTo(window);
  progress(40.0);
  // A negative value is no percentage: it gives the single call "indeterminate 1". Zero is one,
  // and gives two calls, "indeterminate 0" and "progress 0".
  progress(-1.0);
  progress(0.0);
  status("Updating...");
  EXPECT_EQ(window.calls(), (Calls{"indeterminate 0", "progress 40", "indeterminate 1",
                                   "indeterminate 0", "progress 0", "status Updating..."}));
}

TEST_F(ComponentUpdateTest, UpdatesTheFolderThenWritesTheVersion) {
  const path target = env.folder() / "runtime";
  // The release lacks this file, so its absence afterwards shows that the update makes the folder
  // match the release instead of just adding to it.
  env.folder().write("runtime/stale.txt", "old");
  const UpdateEntry entry = releases.publish(
      "runtime", {{"bin/java", "#!/bin/sh\n"}, {"lib/rt.jar", std::string(100000, 'r')}},
      "1.2.3");
  logging::testing::CapturedLog log;

  // The task returns true only when both the folder update and the version file succeeded; the
  // tests below break the two separately.
  ASSERT_TRUE(UpdateFerrowComponent(*queue, entry, "Java runtime", target, staging, window));

  EXPECT_EQ(env.folder().read("runtime/bin/java"), "#!/bin/sh\n");
  EXPECT_FALSE(env.folder().present("runtime/stale.txt"));
  EXPECT_EQ(env.folder().read("runtime/.version"), "1.2.3");
  expectRunCalls(window.calls(), "Updating Java runtime...");
  const auto info = messagesAt(log, "Info", "UpdateFerrowComponent.cpp");
  EXPECT_TRUE(anyStartsWith(info, "Ferrow update in folder "));
  EXPECT_TRUE(anyStartsWith(info, "Ferrow update succeeded, writing version file to: "));
}

TEST_F(ComponentUpdateTest, TheVersionFileHoldsExactlyTheVersionName) {
  // The empty version must give an empty file, and the empty display name still gives a title,
  // "Updating ...".
  const struct {
    const char* version;
    const char* name;
  } cases[] = {{"1.2.3", "Verdane launcher"}, {"", ""}, {"2024.1 beta", "x"}};
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // A folder and a release name of its own for each case: component1, component2, component3.
    const std::string folder = "component" + std::to_string(++index);
    // Longer than every new version, so bytes left by an overwrite without truncation would show.
    env.folder().write(folder + "/.version", "a much longer old version");
    const UpdateEntry entry = releases.publish(folder, {{"file", "x"}}, c.version);
    RecordingWindow window;
    EXPECT_TRUE(
        UpdateFerrowComponent(*queue, entry, c.name, env.folder() / folder, staging, window));
    EXPECT_EQ(env.folder().read(folder + "/.version"), c.version);
    // Index 2 follows "show" and "progress 0". The call at() throws if the run recorded fewer
    // calls.
    EXPECT_EQ(window.calls().at(2), std::string("title Updating ") + c.name + "...");
  }
}

TEST_F(ComponentUpdateTest, AFailedUpdateKeepsTheOldVersionFile) {
  env.folder().write("launcher/.version", "1.0.0");
  logging::testing::CapturedLog log;
  // The manifest of this entry is missing on the server, so the task ends before the version step
  // and 1.0.0 must survive.
  EXPECT_FALSE(UpdateFerrowComponent(*queue, releases.missing("launcher"), "Verdane launcher",
                                     env.folder() / "launcher", staging, window));
  EXPECT_EQ(env.folder().read("launcher/.version"), "1.0.0");
  EXPECT_FALSE(anyStartsWith(messagesAt(log, "Info", "UpdateFerrowComponent.cpp"),
                             "Ferrow update succeeded"));
  // The window is shown even for a run that then fails.
  EXPECT_EQ(window.calls().at(0), "show");
}

TEST_F(ComponentUpdateTest, AVersionFileThatCannotBeWrittenFailsTheTask) {
  // The release itself has a folder named .version, so its content installs normally but no
  // version file can be put at that path.
  const UpdateEntry entry = releases.publish(
      "odd", {{".version", ServedReleases::kFolder}, {"content.txt", "new"}}, "3.0");
  logging::testing::CapturedLog log;
  EXPECT_FALSE(UpdateFerrowComponent(*queue, entry, "Java runtime", env.folder() / "odd", staging,
                                     window));
  // The new content stays although the task reports failure: a failed version step does not roll
  // the folder back.
  EXPECT_EQ(env.folder().read("odd/content.txt"), "new");
  const auto errors = messagesAt(log, "Error", "UpdateFerrowComponent.cpp");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Error opening: ", 0), 0u) << errors[0];
}

TEST_F(ComponentUpdateTest, AVersionFileFaultFailsTheTaskAndLeavesNoVersion) {
  // The faults hit three successive steps of storing the version: writing, closing and renaming. A
  // failed rename is reported with the same "Error opening: " as a failed open.
  const struct {
    fs_operation op;
    int error;
    const char* logged;
  } cases[] = {
      {fs_operation::write_file, ENOSPC, "Error writing component version to: "},
      {fs_operation::close_file, EIO, "Error closing: "},
      {fs_operation::rename, EACCES, "Error opening: "},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    const std::string folder = "faulted" + std::to_string(++index);
    const UpdateEntry entry = releases.publish(folder, {{"content.txt", "new"}}, "2.0.0");
    auto fs = std::make_shared<faulty_filesystem>();
    // The filter takes a prefix, so it also covers longer names that begin with .version. The
    // release's own content.txt is not affected.
    fs->fail(c.op, faulty_filesystem::name_starts_with(".version"), c.error);
    RecordingWindow window;
    logging::testing::CapturedLog log;

    EXPECT_FALSE(UpdateFerrowComponent(*queue, entry, "Java runtime", env.folder() / folder,
                                       staging, window, fs));

    EXPECT_EQ(env.folder().read(folder + "/content.txt"), "new");
    // No empty or partial version file may remain, as it would name a version that was not
    // recorded in full.
    EXPECT_FALSE(env.folder().present(folder + "/.version"));
    // Confirms that the armed fault was met and the task did not fail for another reason.
    EXPECT_GT(fs->failures(), 0u);
    const auto errors = messagesAt(log, "Error", "UpdateFerrowComponent.cpp");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind(c.logged, 0), 0u) << errors[0];
    // The line must also carry the system's text for the injected error; taking it from
    // generic_category avoids fixing the wording here.
    EXPECT_NE(errors[0].find(std::error_code(c.error, std::generic_category()).message()),
              std::string::npos)
        << errors[0];
  }
}

// Notes, at each change below the folder `watched` other than to its
// version file, whether that file was there at that moment.
class VersionWatchingFilesystem : public faulty_filesystem {
 public:
  explicit VersionWatchingFilesystem(path watched) : watched_(std::move(watched)) {}

  std::vector<bool> versionFileAtChanges() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

  bool rename(const path& from, const path& to, std::error_code& ec) const override {
    note(from);
    note(to);
    return faulty_filesystem::rename(from, to, ec);
  }
  bool remove_impl(const path& p, std::error_code& ec) const override {
    note(p);
    return faulty_filesystem::remove_impl(p, ec);
  }
  bool copy_file(const path& from, const path& to, bool executable,
                 std::error_code& ec) const override {
    note(to);
    return faulty_filesystem::copy_file(from, to, executable, ec);
  }
  bool symlink(const path& link, const path& target, std::error_code& ec) const override {
    note(link);
    return faulty_filesystem::symlink(link, target, ec);
  }
  bool mkdir(const path& p, std::error_code& ec) const override {
    note(p);
    return faulty_filesystem::mkdir(p, ec);
  }
  bool rmdir(const path& p, std::error_code& ec) const override {
    note(p);
    return faulty_filesystem::rmdir(p, ec);
  }
  bool set_executable(const path& p, bool on, std::error_code& ec) const override {
    note(p);
    return faulty_filesystem::set_executable(p, on, ec);
  }
  brenik::filesystem::file_handle open_file(const path& p, const char* mode,
                                            std::error_code& ec) const override {
    if (std::string(mode).find('r') == std::string::npos) note(p);
    return faulty_filesystem::open_file(p, mode, ec);
  }

 private:
  void note(const path& p) const {
    if (p == watched_ || !faulty_filesystem::within(watched_)(p)) return;
    if (p.components.back().rfind(".version", 0) == 0) return;
    std::error_code ec;
    const auto found = posix_filesystem::symlink_status(watched_ / ".version", ec).type;
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(found != brenik::filesystem::file_type::not_found);
  }

  path watched_;
  mutable std::mutex mutex_;
  mutable std::vector<bool> seen_;
};

// An update of release 1.0 to 2.0 in <scratch>/runtime: a file goes whose
// name sorts before ".version", one changes, one comes.
class VersionWindowTest : public ComponentUpdateTest {
 protected:
  VersionWindowTest() {
    const UpdateEntry first = releases.publish(
        "window-1.0", {{".cache/gone.txt", "old"}, {"bin/java", "java 1"}}, "1.0");
    EXPECT_TRUE(UpdateFerrowComponent(*queue, first, "Java runtime", target, staging, window));
    next = releases.publish("window-2.0", {{"bin/java", "java 2"}, {"lib/new.jar", "new"}},
                            "2.0");
  }

  // The folder is still release 1.0 with its version file.
  void expectUntouched() {
    EXPECT_EQ(env.folder().read("runtime/.version"), "1.0");
    EXPECT_EQ(env.folder().read("runtime/.cache/gone.txt"), "old");
    EXPECT_EQ(env.folder().read("runtime/bin/java"), "java 1");
    EXPECT_FALSE(env.folder().present("runtime/lib/new.jar"));
  }

  path target = env.folder() / "runtime";
  UpdateEntry next;
};

TEST_F(VersionWindowTest, TheFolderHoldsNoVersionFromTheFirstChangeToTheLast) {
  brenik::filesystem::posix_filesystem disk;
  std::error_code ec;
  auto fs = std::make_shared<VersionWatchingFilesystem>(disk.canonical(target, ec));

  ASSERT_TRUE(UpdateFerrowComponent(*queue, next, "Java runtime", target, staging, window, fs));

  const std::vector<bool> seen = fs->versionFileAtChanges();
  EXPECT_GE(seen.size(), 3u) << "a removal, a replacement and an addition at least";
  EXPECT_THAT(seen, ::testing::Each(false)) << "a change while the old version was recorded";
  EXPECT_EQ(env.folder().read("runtime/.version"), "2.0");
  EXPECT_FALSE(env.folder().present("runtime/.cache/gone.txt"));
  EXPECT_EQ(env.folder().read("runtime/lib/new.jar"), "new");
}

TEST_F(VersionWindowTest, ARemovalThatCannotBeSyncedStopsTheUpdateBeforeAnyChange) {
  auto fs = std::make_shared<faulty_filesystem>();
  fs->fail(fs_operation::sync_folder, faulty_filesystem::any_path(), EIO);
  logging::testing::CapturedLog log;

  EXPECT_FALSE(UpdateFerrowComponent(*queue, next, "Java runtime", target, staging, window, fs));

  EXPECT_FALSE(env.folder().present("runtime/.version"));
  EXPECT_EQ(env.folder().read("runtime/.cache/gone.txt"), "old");
  EXPECT_EQ(env.folder().read("runtime/bin/java"), "java 1");
  EXPECT_FALSE(env.folder().present("runtime/lib/new.jar"));
  const auto errors = messagesAt(log, "Error", "UpdateFerrowComponent.cpp");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Couldn't flush the removal of ", 0), 0u) << errors[0];
}

TEST_F(VersionWindowTest, AFailureBeforeTheFirstChangeKeepsTheFolderAndItsVersion) {
  struct Case {
    const char* what;
    fs_operation op;
    std::string where;  // below the scratch root
    int error;
    std::string logged;  // the start of the task's own Error line, "" for none
  };
  const Case cases[] = {
      {"a download cannot be written", fs_operation::open_file, "staging", EIO, ""},
      {"the version file cannot be removed", fs_operation::remove_impl, "runtime/.version",
       EACCES, "Couldn't remove "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto fs = std::make_shared<faulty_filesystem>();
    fs->fail(c.op, faulty_filesystem::within(env.folder() / c.where), c.error);
    logging::testing::CapturedLog log;

    EXPECT_FALSE(UpdateFerrowComponent(*queue, next, "Java runtime", target, staging, window, fs));

    EXPECT_GT(fs->failures(), 0u);
    expectUntouched();
    const auto errors = messagesAt(log, "Error", "UpdateFerrowComponent.cpp");
    expectErrorLine(errors, c.logged.empty() ? nullptr : c.logged.c_str());
    if (!errors.empty()) {
      EXPECT_THAT(errors[0], ::testing::HasSubstr("Permission denied"));
    }
  }
}

// A path below `root` as text relative to it ("." for the root itself), or
// empty when it lies elsewhere; a temporary's random digits read as "*".
std::string below(const path& root, const path& p) {
  if (!faulty_filesystem::within(root)(p)) return "";
  std::string text;
  for (std::size_t i = root.components.size(); i < p.components.size(); ++i) {
    std::string name = p.components[i];
    const std::size_t mark = name.find(".tmp");
    if (mark != std::string::npos) name = name.substr(0, mark + 4) + "*";
    text += (text.empty() ? "" : "/") + name;
  }
  return text.empty() ? "." : text;
}

// The journal's entries on paths below `root`, each as "<operation> <path>"
// (and " <destination>" for a rename), paths as `below` writes them and
// "<elsewhere>" for a rename's other path outside `root`.
Calls journalBelow(const faulty_filesystem& fs, const path& root) {
  Calls lines;
  for (const brenik::test::journal_entry& e : fs.journal()) {
    std::string first = below(root, e.first);
    if (first.empty() && (e.op != fs_operation::rename || below(root, e.second).empty())) continue;
    if (first.empty()) first = "<elsewhere>";
    std::string op;
    switch (e.op) {
      case fs_operation::write_file: op = "write"; break;
      case fs_operation::rename: op = "rename"; break;
      case fs_operation::sync_file: op = "sync_file"; break;
      case fs_operation::sync_folder: op = "sync_folder"; break;
      case fs_operation::sync_filesystem: op = "sync_filesystem"; break;
      default: op = "change"; break;  // mkdir, rmdir, symlink, remove_impl
    }
    std::string second;
    if (e.op == fs_operation::rename) {
      second = " " + below(root, e.second);
      if (second == " ") second = " <elsewhere>";
    }
    lines.push_back(op + " " + first + second);
  }
  return lines;
}

// The version file names content that a crash of the system cannot take
// back: its removal is synced before the first change, the folder's changes
// are synced before its new temporary is renamed into place, and the
// temporary and the folder around that rename.
TEST_F(ComponentUpdateTest, TheVersionIsRecordedOnlyOnceTheUpdateIsOnTheDisk) {
  env.folder().write("runtime/.version", "1.0.0");
  env.folder().write("runtime/stale.txt", "old");
  const UpdateEntry entry = releases.publish(
      "durable", {{"bin/java", "#!/bin/sh\n"}, {"lib", ServedReleases::kFolder}}, "1.2.3");
  auto fs = std::make_shared<faulty_filesystem>();
  ASSERT_TRUE(UpdateFerrowComponent(*queue, entry, "Java runtime", env.folder() / "runtime",
                                    staging, window, fs));

  const Calls journal = journalBelow(*fs, env.folder() / "runtime");
  // The old version goes, and its going reaches the disk, before any change.
  const Calls withdrawal = {"change .version", "sync_folder ."};
  ASSERT_GT(journal.size(), withdrawal.size());
  EXPECT_EQ(Calls(journal.begin(), journal.begin() + withdrawal.size()), withdrawal);
  const Calls recording = {
      "sync_filesystem .",
      "write .version.tmp*",
      "sync_file .version.tmp*",
      "rename .version.tmp* .version",
      "sync_folder .",
  };
  ASSERT_GT(journal.size(), recording.size());
  EXPECT_EQ(Calls(journal.end() - recording.size(), journal.end()), recording);
  const Calls before(journal.begin(), journal.end() - recording.size());
  for (const char* change : {"rename <elsewhere> bin/java", "change stale.txt", "change lib"}) {
    EXPECT_NE(std::find(before.begin(), before.end(), change), before.end()) << change;
  }
  EXPECT_EQ(env.folder().read("runtime/.version"), "1.2.3");
}

TEST_F(ComponentUpdateTest, AFailedSyncFailsTheTask) {
  const struct {
    const char* name;
    fs_operation op;
    brenik::test::path_filter where;
    const char* version;  // what .version holds after the run; null: none
    const char* source;   // the source file of the one Error line
    const char* logged;   // its beginning
  } cases[] = {
      // The update removed the old version file, which its release lacks;
      // a new one is made only once the update is on the disk.
      {"the updated folder", fs_operation::sync_filesystem, faulty_filesystem::any_path(), nullptr,
       "FerrowUpdate.cpp", "Could not flush the updated folder "},
      {"the new version file", fs_operation::sync_file, faulty_filesystem::any_path(), nullptr,
       "UpdateFerrowComponent.cpp", "Error writing component version to: "},
      // Only the sync of a folder that holds a version file: the one after
      // the new file's rename.
      {"the folder of the version file", fs_operation::sync_folder,
       [](const path& p) { return ::access((p / ".version").toUnixyPath().c_str(), F_OK) == 0; },
       "2.0.0", "UpdateFerrowComponent.cpp", "Error writing component version to: "},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = "unsynced" + std::to_string(++index);
    env.folder().write(folder + "/.version", "1.0.0");
    const UpdateEntry entry = releases.publish(folder, {{"content.txt", "new"}}, "2.0.0");
    auto fs = std::make_shared<faulty_filesystem>();
    fs->fail(c.op, c.where, EIO);
    RecordingWindow window;
    logging::testing::CapturedLog log;

    EXPECT_FALSE(UpdateFerrowComponent(*queue, entry, "Java runtime", env.folder() / folder,
                                       staging, window, fs));

    if (c.version) {
      EXPECT_EQ(env.folder().read(folder + "/.version"), c.version);
      EXPECT_EQ(env.folder().names(folder), (Calls{".version", "content.txt"}));
    } else {
      EXPECT_EQ(env.folder().names(folder), (Calls{"content.txt"}));
    }
    const auto errors = messagesAt(log, "Error", c.source);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind(c.logged, 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(std::error_code(EIO, std::generic_category()).message()),
              std::string::npos)
        << errors[0];
  }
}

// A bundle at <scratch>/Verdane.app with the bootstrap in Contents/MacOS.
class UpdateBootstrapTest : public ComponentUpdateTest {
 protected:
  UpdateBootstrapTest() {
    env.folder().write("Verdane.app/Contents/MacOS/bootstrap", "old bootstrap");
    env.folder().write("Verdane.app/Contents/Resources/stale", "old");
    // Runs after the settings were constructed from the arguments and replaces their paths, so the
    // task works on the scratch bundle and not on the folder of the test program.
    settings.appDir = env.folder() / "Verdane.app/Contents";
    settings.executablePath = env.folder() / "Verdane.app/Contents/MacOS/bootstrap";
    settings.tmpDir = env.folder() / "tmp";
  }
  // Declared before settings, which is constructed from it.
  std::vector<std::string> args{"/bin/bootstrap"};
  Settings settings{args};
};

TEST_F(UpdateBootstrapTest, UpdatesTheWholeBundleAndWritesNoVersion) {
  const UpdateEntry entry = releases.publish(
      "bootstrap",
      {{"Contents/MacOS/bootstrap", "new bootstrap"},
       {"Contents/Verdane Updater.app/Contents/MacOS/nativeUpdater", "updater"}},
      "105");
  // No target is passed: the task takes the parent of settings.appDir as the bundle, here
  // Verdane.app.
  ASSERT_TRUE(UpdateBootstrap(*queue, entry, window, settings));
  EXPECT_EQ(env.folder().read("Verdane.app/Contents/MacOS/bootstrap"), "new bootstrap");
  EXPECT_FALSE(env.folder().present("Verdane.app/Contents/Resources/stale"));
  // Checked at the bundle's root and in Contents, the two folders where a version file might be
  // expected.
  EXPECT_FALSE(env.folder().present("Verdane.app/.version"));
  EXPECT_FALSE(env.folder().present("Verdane.app/Contents/.version"));
  expectRunCalls(window.calls(), "Updating launcher bootstrap...");
}

TEST_F(UpdateBootstrapTest, TheBundleMayBeReachedThroughLinks) {
  env.folder().make_link("Linked.app", (env.folder() / "Verdane.app").toUnixyPath());
  // Only appDir goes through the link; executablePath keeps the direct one. The bundle is accepted
  // only if resolved folders are compared, not the text of the paths.
  settings.appDir = env.folder() / "Linked.app/Contents";
  const UpdateEntry entry =
      releases.publish("linked", {{"Contents/MacOS/bootstrap", "new bootstrap"}}, "106");
  ASSERT_TRUE(UpdateBootstrap(*queue, entry, window, settings));
  // Read through the real path, to show that the link's target was updated and the link not
  // replaced by a separate bundle.
  EXPECT_EQ(env.folder().read("Verdane.app/Contents/MacOS/bootstrap"), "new bootstrap");
}

TEST_F(UpdateBootstrapTest, RefusesEveryTargetButTheExecutablesBundle) {
  env.folder().write("Other.app/Contents/MacOS/bootstrap", "another");
  env.folder().write("bin/bootstrap", "loose");
  // The first four give no bundle folder to work on. Others name a bundle that is not the
  // executable's, or lie one level too deep. For bin/x the parent, bin, does hold the executable
  // but is no bundle, and the last case has an executable that does not exist.
  const struct {
    const char* name;
    path appDir;
    path executable;
  } cases[] = {
      {"root", path::fromUnixyPath("/"), settings.executablePath},
      {"below-root", path::fromUnixyPath("/Contents"), settings.executablePath},
      {"one-relative-component", path::fromUnixyPath("Contents"), settings.executablePath},
      {"empty", path(), settings.executablePath},
      {"another-bundle", env.folder() / "Other.app/Contents", settings.executablePath},
      {"inside-the-bundle", env.folder() / "Verdane.app/Contents/MacOS", settings.executablePath},
      {"executable-outside-a-bundle", env.folder() / "bin/x", env.folder() / "bin/bootstrap"},
      {"missing-executable", settings.appDir, env.folder() / "Gone.app/Contents/MacOS/bootstrap"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The table holds copies of the fixture's paths, so overwriting the settings here does not
    // change later cases.
    settings.appDir = c.appDir;
    settings.executablePath = c.executable;
    RecordingWindow window;
    logging::testing::CapturedLog log;
    // Should the refusal fail, the update still stops at the missing
    // manifest before it touches any folder.
    EXPECT_FALSE(UpdateBootstrap(*queue, releases.missing(c.name), window, settings));
    // The refusal comes before any request to the server.
    EXPECT_EQ(releases.manifestFetches(c.name), 0);
    const auto errors = messagesAt(log, "Error", "UpdateBootstrap.cpp");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Refusing to update the bootstrap in ", 0), 0u) << errors[0];
  }
  // Neither the executable's own bundle nor the other one was changed by any case.
  EXPECT_EQ(env.folder().read("Verdane.app/Contents/MacOS/bootstrap"), "old bootstrap");
  EXPECT_EQ(env.folder().read("Other.app/Contents/MacOS/bootstrap"), "another");
}

// The bundle's release for the tests below: one file changed, one added,
// one removed (Contents/Resources/stale).
const ServedReleases::Files kNewBundle = {
    {"Contents/MacOS/bootstrap", "new bootstrap"},
    {"Contents/Verdane Updater.app/Contents/MacOS/nativeUpdater", std::string(200000, 'u')},
};

// What a folder holds: relative path to content ("->" and the text for a
// link, "/" for a folder).
std::map<std::string, std::string> contentsOf(const path& folder) {
  std::map<std::string, std::string> found;
  const std::filesystem::path root = folder.toUnixyPath();
  // A missing folder gives an empty map, where the directory iterator would throw.
  if (!std::filesystem::exists(std::filesystem::symlink_status(root))) return found;
  // By default the iterator does not descend into linked folders, so nothing outside the folder is
  // listed.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string relative = std::filesystem::relative(entry.path(), root).string();
    // Has to come before the folder test, because is_directory follows links and would take a link
    // to a folder for a folder.
    if (entry.is_symlink()) {
      found[relative] = "->" + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      found[relative] = "/";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      found[relative] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return found;
}

ino_t inodeOf(const std::string& text) {
  struct stat st {};
  // Gives 0 when the path cannot be looked at. A folder keeps its inode when it is renamed or
  // exchanged, so comparing inodes tells whether a path still names the same folder.
  return ::stat(text.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Long enough for a lock that another thread releases at once, short
// enough to give up on one held for good.
constexpr std::chrono::milliseconds kShortLockWait{300};

class AtomicBootstrapUpdateTest : public UpdateBootstrapTest {
 protected:
  AtomicBootstrapUpdateTest() {
    // The new release has no such link, so a complete update removes it. It must be made before
    // the snapshot below, which stands for the untouched bundle.
    env.folder().make_link("Verdane.app/Contents/Current", "MacOS");
    oldBundle = contentsOf(bundle);
    entry = releases.publish("bundle", kNewBundle, "105");
    // The settings made the application folder the current one.
    std::filesystem::current_path(settings.appDir.toUnixyPath());
  }

  bool update(const std::shared_ptr<brenik::filesystem::base_filesystem>& fs,
              const FolderExchange& exchange = brenik::platform::exchangeFolders) {
    return UpdateBootstrap(*queue, entry, window, settings, fs, exchange, lockWait);
  }
  void expectUpdated() const {
    EXPECT_EQ(env.folder().read("Verdane.app/Contents/MacOS/bootstrap"), "new bootstrap");
    EXPECT_FALSE(env.folder().present("Verdane.app/Contents/Resources/stale"));
    EXPECT_FALSE(env.folder().present("Verdane.app/Contents/Current"));
  }
  void expectNoCopy() const { EXPECT_FALSE(env.folder().present(".Verdane.app.update")); }

  path bundle = env.folder() / "Verdane.app";
  path copy = env.folder() / ".Verdane.app.update";
  std::map<std::string, std::string> oldBundle;
  UpdateEntry entry;
  std::shared_ptr<faulty_filesystem> faulty = std::make_shared<faulty_filesystem>();
  LockWait lockWait{window, kShortLockWait};
};

TEST_F(AtomicBootstrapUpdateTest, ABundleCopyIsUpdatedAndThenExchangedWithTheBundle) {
  const ino_t bundleBefore = inodeOf(bundle.toUnixyPath());
  std::map<std::string, std::string> bundleAtExchange, copyAtExchange;
  bool lockedAtExchange = false;
  // Stands in for the exchange, records both folders at the last moment before it, and then
  // performs the real one.
  const FolderExchange watching = [&](const path& a, const path& b, std::error_code& ec) {
    bundleAtExchange = contentsOf(bundle);
    copyAtExchange = contentsOf(copy);
    std::error_code lockEc;
    // Probes the lock without waiting: if it cannot be had, the update is holding it. Had the
    // probe succeeded, its temporary lock would be gone at the end of this statement.
    lockedAtExchange = !FileLock::acquire(env.folder() / ".Verdane.app.lock",
                                          FileLock::Wait::Never, lockEc)
                            .held();
    return brenik::platform::exchangeFolders(a, b, ec);
  };

  ASSERT_TRUE(update(faulty, watching));

  // Up to the exchange the bundle was not touched, and the copy was already complete: it equals
  // what the bundle's path holds now.
  EXPECT_EQ(bundleAtExchange, oldBundle);
  EXPECT_EQ(copyAtExchange, contentsOf(bundle));
  EXPECT_TRUE(lockedAtExchange);
  expectUpdated();
  // Another inode at the same path shows that the folders were exchanged, not their files
  // rewritten. A process's current folder stays with its inode, so the task has to enter the new
  // application folder itself; the inode of "." checks that.
  EXPECT_NE(inodeOf(bundle.toUnixyPath()), bundleBefore);
  expectNoCopy();
  // The current folder is the new bundle's application folder.
  EXPECT_EQ(inodeOf("."), inodeOf((bundle / "Contents").toUnixyPath()));
  expectRunCalls(window.calls(), "Updating launcher bootstrap...");
}

TEST_F(AtomicBootstrapUpdateTest, AFailureBeforeTheExchangeLeavesTheBundleUntouched) {
  const struct {
    const char* name;
    fs_operation op;
    brenik::test::path_filter where;
    int error;  // 0: no fault of the file system
    std::uint64_t after;
    bool exchangeFails;
    const char* errorLine;  // the start of the task's own Error line, if any
    int manifestFetches;
  } cases[] = {
      {"the disk fills while copying", fs_operation::write_file,
       faulty_filesystem::within(env.folder() / ".Verdane.app.update"), ENOSPC, 4, false,
       "Could not copy the bundle ", 0},
      // The staged file is renamed into the copy; the copy it falls back to
      // meets the same full disk at its own rename.
      {"the disk fills while updating the copy", fs_operation::rename,
       faulty_filesystem::name_starts_with("nativeUpdater"), ENOSPC, 0, false, nullptr, 1},
      {"the exchange fails", fs_operation::exists, faulty_filesystem::any_path(), 0, 0, true,
       "Could not exchange ", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    faulty->clear();
    if (c.error != 0) faulty->fail(c.op, c.where, c.error, c.after);
    const FolderExchange failing = [](const path&, const path&, std::error_code& ec) {
      ec = std::error_code(EIO, std::generic_category());
      return false;
    };
    const int fetchesBefore = releases.manifestFetches("bundle");
    logging::testing::CapturedLog log;

    EXPECT_FALSE(c.exchangeFails ? update(faulty, failing) : update(faulty));

    EXPECT_EQ(contentsOf(bundle), oldBundle);
    expectNoCopy();
    EXPECT_EQ(releases.manifestFetches("bundle") - fetchesBefore, c.manifestFetches);
    expectErrorLine(messagesAt(log, "Error", "UpdateBootstrap.cpp"), c.errorLine);
  }
}

// The copy's files reach the disk before the exchange makes it the bundle,
// and the exchange before the run reports success.
TEST_F(AtomicBootstrapUpdateTest, TheCopyIsOnTheDiskBeforeTheExchangeAndTheExchangeAfter) {
  std::size_t atExchange = 0;
  const FolderExchange watching = [&](const path& a, const path& b, std::error_code& ec) {
    atExchange = journalBelow(*faulty, env.folder().root()).size();
    return brenik::platform::exchangeFolders(a, b, ec);
  };
  ASSERT_TRUE(update(faulty, watching));
  expectUpdated();

  const Calls journal = journalBelow(*faulty, env.folder().root());
  ASSERT_GT(atExchange, 0u);
  ASSERT_LT(atExchange, journal.size());
  EXPECT_EQ(journal[atExchange - 1], "sync_filesystem .Verdane.app.update");
  EXPECT_EQ(journal[atExchange], "sync_folder .");
  const Calls before(journal.begin(), journal.begin() + atExchange);
  for (const char* change :
       {"write .Verdane.app.update/Contents/Resources/stale.tmp*",
        "rename .Verdane.app.update/Contents/MacOS/bootstrap.tmp* "
        ".Verdane.app.update/Contents/MacOS/bootstrap"}) {
    EXPECT_NE(std::find(before.begin(), before.end(), change), before.end()) << change;
  }
  // After the exchange only the old bundle is removed.
  for (std::size_t i = atExchange + 1; i < journal.size(); ++i) {
    EXPECT_EQ(journal[i].rfind("change .Verdane.app.update", 0), 0u) << journal[i];
  }
}

TEST_F(AtomicBootstrapUpdateTest, AFailedSyncFailsTheUpdate) {
  const struct {
    const char* name;
    fs_operation op;
    brenik::test::path_filter where;
    std::uint64_t after;
    bool exchanged;
    const char* errorLine;  // the start of the task's own Error line, if any
  } cases[] = {
      {"the updated copy", fs_operation::sync_filesystem, faulty_filesystem::within(copy), 0,
       false, nullptr},
      {"the copied bundle", fs_operation::sync_filesystem, faulty_filesystem::within(copy), 1,
       false, "Could not flush the copy "},
      {"the exchange", fs_operation::sync_folder, faulty_filesystem::exactly(env.folder().root()),
       0, true, "Could not flush the exchange of "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env.folder().write("Verdane.app/Contents/MacOS/bootstrap", "old bootstrap");
    env.folder().write("Verdane.app/Contents/Resources/stale", "old");
    if (!env.folder().present("Verdane.app/Contents/Current")) {
      env.folder().make_link("Verdane.app/Contents/Current", "MacOS");
    }
    faulty->clear();
    faulty->fail(c.op, c.where, EIO, c.after);
    logging::testing::CapturedLog log;

    EXPECT_FALSE(update(faulty));

    if (c.exchanged) {
      expectUpdated();
    } else {
      EXPECT_EQ(contentsOf(bundle), oldBundle);
    }
    expectNoCopy();
    expectErrorLine(messagesAt(log, "Error", "UpdateBootstrap.cpp"), c.errorLine);
  }
}

TEST_F(AtomicBootstrapUpdateTest, WithoutAnExchangeTheBundleIsUpdatedInPlaceAfterAWarning) {
  const ino_t bundleBefore = inodeOf(bundle.toUnixyPath());
  const struct {
    const char* name;
    int refusal;  // of the exchange; 0 when the parent folder is not writable
    const char* warning;
  } cases[] = {
      {"the parent folder cannot be written", 0, "The folder "},
      {"the file system cannot exchange", EINVAL, "The system cannot exchange "},
      {"the system cannot exchange", ENOSYS, "The system cannot exchange "},
      {"the file system does not support exchanges", EOPNOTSUPP, "The system cannot exchange "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env.folder().write("Verdane.app/Contents/MacOS/bootstrap", "old bootstrap");
    env.folder().write("Verdane.app/Contents/Resources/stale", "old");
    faulty->clear();
    if (c.refusal == 0) {
      faulty->fail(fs_operation::is_writable, faulty_filesystem::exactly(env.folder().root()),
                   EACCES);
    }
    const int refusal = c.refusal;
    const FolderExchange refusing = [refusal](const path&, const path&, std::error_code& ec) {
      ec = std::error_code(refusal, std::generic_category());
      return false;
    };
    logging::testing::CapturedLog log;

    EXPECT_TRUE(update(faulty, refusing));

    expectUpdated();
    EXPECT_EQ(inodeOf(bundle.toUnixyPath()), bundleBefore);
    expectNoCopy();
    const auto warnings = messagesAt(log, "Warning", "UpdateBootstrap.cpp");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind(c.warning, 0), 0u) << warnings[0];
    EXPECT_NE(warnings[0].find("so the bootstrap is updated in place."), std::string::npos);
    // Nothing is made where nothing may be written (the first case).
    if (c.refusal == 0) {
      EXPECT_FALSE(env.folder().present(".Verdane.app.lock"));
    }
  }
}

TEST_F(AtomicBootstrapUpdateTest, ALockFileThatCannotCarryALockIsPassedOverWithAWarning) {
  const std::string lockFile = (env.folder() / ".Verdane.app.lock").toUnixyPath();
  const struct {
    const char* name;
    std::function<void()> plant;
    const char* reason;
  } cases[] = {
      {"a link", [&] { env.folder().make_link(".Verdane.app.lock", "made-through-link"); },
       "(it is a symbolic link)"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lockFile.c_str(), 0600), 0); },
       "(it is neither a regular file nor a folder)"},
      {"a file system without locks", [&] { brenik::platform::setLockCallFailure(ENOLCK); },
       "(No locks available)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env.folder().write("Verdane.app/Contents/MacOS/bootstrap", "old bootstrap");
    env.folder().write("Verdane.app/Contents/Resources/stale", "old");
    std::filesystem::remove(lockFile);
    c.plant();
    const ino_t bundleBefore = inodeOf(bundle.toUnixyPath());
    logging::testing::CapturedLog log;

    const bool updated = update(faulty);
    brenik::platform::setLockCallFailure(0);

    EXPECT_TRUE(updated);
    expectUpdated();
    // Through the copy and the exchange, not in place.
    EXPECT_NE(inodeOf(bundle.toUnixyPath()), bundleBefore);
    expectNoCopy();
    const auto warnings = messagesAt(log, "Warning", "LockWait.cpp");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind(lockFile + " cannot be used as a lock " + c.reason, 0), 0u)
        << warnings[0];
    EXPECT_FALSE(env.folder().present("made-through-link"));
  }
}

TEST_F(AtomicBootstrapUpdateTest, AHeldLockIsWaitedForInTheWindowUntilTheLimit) {
  std::error_code ec;
  const FileLock other =
      FileLock::acquire(env.folder() / ".Verdane.app.lock", FileLock::Wait::Never, ec);
  ASSERT_TRUE(other.held()) << ec.message();
  logging::testing::CapturedLog log;

  EXPECT_FALSE(update(faulty));

  EXPECT_EQ(contentsOf(bundle), oldBundle);
  expectNoCopy();
  EXPECT_EQ(releases.manifestFetches("bundle"), 0);
  const Calls calls = window.calls();
  ASSERT_GE(calls.size(), 7u);
  EXPECT_EQ(Calls(calls.begin() + 4, calls.begin() + 7),
            (Calls{"show", "title Updating launcher bootstrap...",
                   "status Waiting for another update to finish..."}));
  EXPECT_TRUE(anyStartsWith(messagesAt(log, "Error", "LockWait.cpp"),
                            "Gave up waiting for another update after 300 milliseconds: " +
                                (env.folder() / ".Verdane.app.lock").toUnixyPath()));
}

TEST_F(AtomicBootstrapUpdateTest, WhatAnInterruptedRunLeftIsRemovedFirstNeverFollowed) {
  env.folder().write("outside/kept", "kept");
  // The leftover is a link in the place of the copy. Filling or emptying it through the link would
  // change the folder outside, so the link itself has to be removed.
  env.folder().make_link(".Verdane.app.update", (env.folder() / "outside").toUnixyPath());
  ASSERT_TRUE(update(faulty));
  expectUpdated();
  expectNoCopy();
  // The whole folder is compared: the kept file is still there and nothing of the new bundle was
  // written beside it.
  EXPECT_EQ(contentsOf(env.folder() / "outside"), (std::map<std::string, std::string>{
                                                      {"kept", "kept"}}));
}

TEST_F(AtomicBootstrapUpdateTest, LeftoversAreRemovedOnlyUnderTheBundlesLock) {
  const path lockFile = env.folder() / ".Verdane.app.lock";
  // Makes a leftover copy again; used three times, since a successful removal takes it away.
  const auto leaveCopy = [&] { env.folder().write(".Verdane.app.update/Contents/x", "left"); };

  leaveCopy();
  {
    std::error_code ec;
    // Plays another running update. The removal, told not to wait, gives up at once and leaves the
    // copy, which may be in use. The lock ends with this block.
    const FileLock other = FileLock::acquire(lockFile, FileLock::Wait::Never, ec);
    ASSERT_TRUE(other.held());
    removeBundleUpdateLeftovers(settings, FileLock::Wait::Never);
    EXPECT_TRUE(env.folder().present(".Verdane.app.update/Contents/x"));
  }
  logging::testing::CapturedLog log;
  removeBundleUpdateLeftovers(settings, FileLock::Wait::Never);
  expectNoCopy();
  EXPECT_TRUE(anyStartsWith(messagesAt(log, "Info", "BundleUpdateSite.cpp"),
                            "Removed what an interrupted update of the bootstrap left: "));
  std::error_code ec;
  // Taking the lock shows that the removal gave it back. It is held by a temporary and free again
  // after this statement, so the next acquisition can succeed.
  EXPECT_TRUE(FileLock::acquire(lockFile, FileLock::Wait::Never, ec).held()) << "released";

  // A waiting removal goes ahead once the holder is done.
  leaveCopy();
  FileLock holder = FileLock::acquire(lockFile, FileLock::Wait::Never, ec);
  ASSERT_TRUE(holder.held());
  // The thread uses the fixture's settings by reference, so it is joined before they are changed
  // below.
  std::thread waiting([&] { removeBundleUpdateLeftovers(settings, FileLock::Wait::UntilFree); });
  // Gives the thread time to reach the lock. A slow thread cannot make the next check fail,
  // because the lock is held until the release.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(env.folder().present(".Verdane.app.update/Contents/x"));
  // Must come before the join, which would otherwise wait forever for a thread that waits for this
  // lock.
  holder.release();
  waiting.join();
  expectNoCopy();

  // Settings that name no bundle remove nothing.
  leaveCopy();
  // One level too deep: the parent is Contents, which is no bundle, so the removal finds no site
  // and the leftover stays.
  settings.appDir = env.folder() / "Verdane.app/Contents/MacOS";
  removeBundleUpdateLeftovers(settings, FileLock::Wait::Never);
  EXPECT_TRUE(env.folder().present(".Verdane.app.update/Contents/x"));
}

TEST_F(AtomicBootstrapUpdateTest, AStartWithNothingLeftOverMakesNoLockFile) {
  // The removal looks for a leftover copy before it takes the lock, so an ordinary start leaves no
  // file beside the bundle.
  removeBundleUpdateLeftovers(settings, FileLock::Wait::Never);
  EXPECT_FALSE(env.folder().present(".Verdane.app.lock"));
}

// The bundle is resolved through the file system the update is given: one
// that cannot look at the bundle names no site, and nothing is fetched.
TEST_F(AtomicBootstrapUpdateTest, TheSiteIsResolvedThroughTheGivenFileSystem) {
  // The fault is limited to the bundle's own path and to this file system object. The helper
  // contentsOf reads the disk directly and can still compare the bundle afterwards.
  faulty->fail(fs_operation::status, faulty_filesystem::exactly(bundle), EIO);
  logging::testing::CapturedLog log;
  EXPECT_FALSE(update(faulty));
  EXPECT_EQ(releases.manifestFetches("bundle"), 0);
  const auto errors = messagesAt(log, "Error", "UpdateBootstrap.cpp");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Refusing to update the bootstrap in ", 0), 0u) << errors[0];
  EXPECT_EQ(contentsOf(bundle), oldBundle);
}

// Refusals and I/O errors cannot be made on the disk for root: the file
// system the removal is given makes them.
TEST_F(AtomicBootstrapUpdateTest, LeftoversAreLookedAtAndRemovedThroughTheGivenFileSystem) {
  using ::testing::AllOf;
  using ::testing::EndsWith;
  using ::testing::StartsWith;
  const struct {
    const char* name;
    fs_operation op;
    brenik::test::path_filter where;
    int error;
    // What is expected afterwards: whether the leftover copy is gone, and whether a lock file
    // exists, which shows that the removal got as far as locking.
    bool removed, locked;
    // The one line it logs, as "<severity> <message>": its beginning and
    // end; no line when `head` is empty.
    std::string head, tail;
  } cases[] = {
      {"no fault", fs_operation::exists, faulty_filesystem::exactly(env.folder() / "unrelated"),
       EIO, true, true, "Info Removed what an interrupted update of the bootstrap left: ", ""},
      {"a refused removal", fs_operation::remove_impl, faulty_filesystem::within(copy), EACCES,
       false, true, "Warning Could not remove what an interrupted update of the bootstrap left at ",
       ": Permission denied"},
      {"a copy that cannot be seen", fs_operation::symlink_status,
       faulty_filesystem::exactly(copy), ENOENT, false, false, "", ""},
      {"a bundle that cannot be resolved", fs_operation::status, faulty_filesystem::exactly(bundle),
       EIO, false, false, "", ""},
  };
  const path lockFile = env.folder() / ".Verdane.app.lock";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env.folder().write(".Verdane.app.update/Contents/x", "left");
    // A lock file stays on the disk after its lock is released, so that of an earlier case would
    // falsify the check of `locked`. Removing a missing file is no error.
    std::filesystem::remove(lockFile.toUnixyPath());
    faulty->clear();
    // The first case arms its fault on an unrelated path, so it has no effect. In the third,
    // ENOENT makes the existing copy look absent: nothing is locked, removed or logged.
    faulty->fail(c.op, c.where, c.error);
    logging::testing::CapturedLog log;

    removeBundleUpdateLeftovers(settings, FileLock::Wait::Never, *faulty);

    EXPECT_EQ(env.folder().present(".Verdane.app.update/Contents/x"), !c.removed);
    EXPECT_EQ(env.folder().present(".Verdane.app.lock"), c.locked);
    std::vector<std::string> lines;
    // Gathers the lines by severity, not by time, which is enough where at most one line is
    // expected. Putting the severity in front lets one comparison check both.
    for (const char* severity : {"Info", "Warning", "Error"}) {
      for (const std::string& m : messagesAt(log, severity, "BundleUpdateSite.cpp")) {
        lines.push_back(std::string(severity) + " " + m);
      }
    }
    if (c.head.empty()) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    // An empty tail matches any ending. ": Permission denied" is the system's text for EACCES, so
    // the warning has to end with the reason for the refusal.
    EXPECT_THAT(lines[0], AllOf(StartsWith(c.head), EndsWith(c.tail)));
  }
}

}  // namespace

// A bundle whose name leaves no room for the copy's and the lock's usual
// names is still updated through a copy, and a copy a killed run left is
// found again and removed.
TEST_F(UpdateBootstrapTest, ABundleWithTheLongestNameIsUpdatedThroughACopy) {
  const std::string name = std::string(251, 'v') + ".app";
  env.folder().write(name + "/Contents/MacOS/bootstrap", "old bootstrap");
  settings.appDir = env.folder() / (name + "/Contents");
  settings.executablePath = env.folder() / (name + "/Contents/MacOS/bootstrap");
  const std::optional<BundleUpdateSite> site = BundleUpdateSite::of(settings);
  ASSERT_TRUE(site.has_value());
  for (const path& beside : {site->copy, site->lockFile}) {
    EXPECT_EQ(beside.parent_path(), env.folder().root());
    EXPECT_LE(beside.components.back().size(), 255u);
    EXPECT_EQ(beside.components.back().rfind("." + std::string(200, 'v'), 0), 0u);
  }
  EXPECT_NE(site->copy, site->lockFile);

  const UpdateEntry entry =
      releases.publish("long", {{"Contents/MacOS/bootstrap", "new bootstrap"}}, "107");
  logging::testing::CapturedLog log;
  ASSERT_TRUE(UpdateBootstrap(*queue, entry, window, settings));
  EXPECT_EQ(env.folder().read(name + "/Contents/MacOS/bootstrap"), "new bootstrap");
  EXPECT_TRUE(messagesAt(log, "Warning", "UpdateBootstrap.cpp").empty()) << "not in place";
  EXPECT_FALSE(env.folder().present(site->copy.components.back()));

  env.folder().write(site->copy.components.back() + "/Contents/x", "left");
  removeBundleUpdateLeftovers(settings, FileLock::Wait::Never);
  EXPECT_FALSE(env.folder().present(site->copy.components.back()));
}
