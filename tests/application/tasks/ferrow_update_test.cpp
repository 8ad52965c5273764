// The update run and the single-file fetch against the local HTTPS test
// server through the real request queue: a release served as the backend
// serves one, and the faults of peers, disks and folders.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "application/tasks/release_fixture.h"
#include "common/utils/report_service.h"
#include "ferrow/Manifests.h"
#include "net/curlwrap.h"
#include "filesystem/posix_filesystem.h"
#include "net/NetQueue.h"
#include "support/filesystem/faulty_filesystem.h"
#include "support/filesystem/temp_dir.h"
#include "support/logging/captured_log.h"
#include "support/net/test_server.h"
#include "tasks/FerrowUpdate.h"
#include "utils/SentryAPI.h"
#include "utils/SentryClientTesting.h"

namespace {

using brenik::filesystem::path;
using brenik::test::faulty_filesystem;
using brenik::test::fs_operation;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using update_test::encoding;
using update_test::release_builder;

// Compressible, so that its LZMA form is the smaller download.
std::string text_of(int lines, const std::string& word) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += word + " line " + std::to_string(i % 7) + "\n";
  return text;
}

// What one run reported.
struct run_record {
  // Guards the appends to progress. The tests read both vectors without it, because they look at
  // them after the run has returned.
  std::mutex mutex;
  std::vector<double> progress;
  std::vector<std::string> status;
  // The returned function holds a pointer to this record, so the record has to outlive the run
  // that reports into it.
  std::function<void(double)> on_progress() {
    return [this](double value) {
      std::lock_guard<std::mutex> lock(mutex);
      progress.push_back(value);
    };
  }
  std::function<void(const std::string&)> on_status() {
    return [this](const std::string& text) { status.push_back(text); };
  }
};

// Shared fixture of the tests here. The HTTPS server and the folder it serves live for a whole
// suite, while the queue, the release builder, the log and the temporary folder are new for each
// test. A test publishes a release into the served folder, lets the run fetch it, then compares
// the target folder with the manifest.
class FerrowUpdateTest : public ::testing::Test {
 protected:
  // Derived fixtures inherit this, and googletest calls it once for each suite, so each gets its
  // own server and served folder, which TearDownTestSuite deletes again. The folder comes first
  // because the server options take its path.
  static void SetUpTestSuite() {
    ferrow::init();
    ASSERT_TRUE(brenik::net::initialize());
    served_ = new brenik::test::temp_dir();
    brenik::test::test_server::options options;
    options.files_dir = served_->root().toUnixyPath();
    server_ = new brenik::test::test_server(options);
  }
  static void TearDownTestSuite() {
    // The server goes before the folder it serves from, so that it never runs over a deleted
    // folder.
    delete server_;
    delete served_;
  }

  // The builder writes into the served folder and forms its URLs under "/files", where the server
  // offers that same folder; the two arguments must keep naming one place. Both statics must be
  // set by then, which SetUpTestSuite does.
  FerrowUpdateTest() : release(served_->root(), server_->https_url("/files")) {
    brenik::net::NetQueueSettings settings;
    // The queue has to be given the test server's own CA bundle, or the HTTPS requests would not
    // pass certificate checks.
    settings.caBundlePath = server_->ca_bundle();
    settings.networkProbe = [] { return true; };
    queue = std::make_unique<brenik::net::NetQueue>(settings);
    // Both paths are named but not created. Tests that need a folder there make it themselves, and
    // the first run of a test normally meets neither.
    target = tmp / "component";
    staging = tmp / "staging";
  }

  // A unique manifest name per test and step.
  std::string name(const std::string& step) const {
    // Yields for example "FerrowUpdateTest.AFailedSyncFailsTheRun.v1". The tests of a suite share
    // one served folder and one server, so a repeated name would overwrite another test's
    // manifest, or mix its requests into a hit count when used as a tag.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "." + info->name() + "." + step;
  }

  // A small release of every kind of entry.
  UpdateEntry publish_base(const std::string& step) {
    // The entries go into the fixture's own builder, so release.manifest() afterwards describes
    // what the target should hold. A second version is built with a new builder on the same served
    // folder, which leaves this manifest available for comparison.
    release.directory("bin");
    release.directory("share/doc");
    release.file("bin/tool", "#!/bin/sh\necho tool\n", true);
    release.file("share/doc/readme.txt", text_of(200, "readme"), false, encoding::lzma);
    release.file("share/empty", "");
    // Two paths with equal content have one digest, so the base release also covers a content that
    // several files share.
    release.file("share/copy.txt", "same content\n");
    release.file("same.txt", "same content\n");
    release.link("current", "bin");
    return release.publish(name(step));
  }

  bool run(const UpdateEntry& entry, run_record* record = nullptr,
           std::shared_ptr<brenik::filesystem::base_filesystem> fs = nullptr,
           BeforeFirstChange beforeFirstChange = nullptr) {
    // Without a record both functions stay empty, so the run is also exercised with no one
    // listening.
    std::function<void(double)> progress;
    std::function<void(const std::string&)> status;
    if (record) {
      progress = record->on_progress();
      status = record->on_status();
    }
    if (!fs) fs = std::make_shared<brenik::filesystem::posix_filesystem>();
    ::testing::internal::CaptureStdout();
    // The call sits between starting and ending the stdout capture, which must stay paired.
    // stdout_text then holds the output of the latest run alone, unlike the log, which keeps
    // growing over the runs of one test.
    const bool result =
        ferrowUpdate(*queue, entry, target, staging, progress, status, fs, beforeFirstChange);
    stdout_text = ::testing::internal::GetCapturedStdout();
    return result;
  }

  std::vector<std::string> lines_starting(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& m : update_test::messages(log)) {
      // Searching backwards from position 0 can match at the very start and nowhere else, which
      // makes this a prefix test. It covers the whole log of the test, so a test with several runs
      // has to count before and after.
      if (m.rfind(prefix, 0) == 0) found.push_back(m);
    }
    return found;
  }

  static brenik::test::temp_dir* served_;
  static brenik::test::test_server* server_;

  brenik::test::temp_dir tmp;
  logging::testing::CapturedLog log;
  release_builder release;
  // Declared after tmp and log, and therefore destroyed before them: the queue is gone by the time
  // the folder and the log capture go away.
  std::unique_ptr<brenik::net::NetQueue> queue;
  path target;
  path staging;
  std::string stdout_text;
};

brenik::test::temp_dir* FerrowUpdateTest::served_ = nullptr;
brenik::test::test_server* FerrowUpdateTest::server_ = nullptr;

TEST_F(FerrowUpdateTest, InstallsIntoMissingFolderWithStatusAndProgress) {
  const UpdateEntry entry = publish_base("v1");
  run_record record;
  ASSERT_TRUE(run(entry, &record));

  // differences() returns an empty string when the folder matches the manifest; comparing with ""
  // makes a failure print what differs.
  EXPECT_EQ(update_test::differences(target, release.manifest()), "");
  EXPECT_EQ(tmp.read("component/share/doc/readme.txt"), text_of(200, "readme"));
  EXPECT_EQ(stdout_text, "OK\n");
  EXPECT_FALSE(tmp.present("staging"));
  EXPECT_THAT(record.status,
              ElementsAre("Downloading manifest...",
                          "Inspecting current version and preparing for update...",
                          "Downloading update files...", "Updating...", "Cleaning up..."));
  // The Decompress step decoded the staged stream, which came as stored.
  EXPECT_THAT(update_test::messages(log), Contains(HasSubstr("Decompress(")));

  // 0-5, then -1, then 5-85, then 85 and up, then -1; never 100.
  const std::vector<double>& p = record.progress;
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p.back(), -1);
  // The first -1 splits the manifest phase from the downloads, and the first exact 85 splits the
  // downloads from applying. A list such as 0, 5, -1, 5, 60, 85, 92, -1 passes.
  const auto first_unknown = std::find(p.begin(), p.end(), -1.0);
  ASSERT_NE(first_unknown, p.end());
  for (auto it = p.begin(); it != first_unknown; ++it) {
    EXPECT_GE(*it, 0);
    EXPECT_LE(*it, 5);
  }
  const auto apply_start = std::find(p.begin(), p.end(), 85.0);
  ASSERT_NE(apply_start, p.end());
  // Starts one past the -1, which would itself fail the lower bound of 5.
  for (auto it = first_unknown + 1; it != apply_start; ++it) {
    EXPECT_GE(*it, 5);
    EXPECT_LE(*it, 85);
  }
  // The closing -1 is left out here and in the order check below, since it lies below 85 and would
  // break both.
  for (auto it = apply_start; it != p.end() - 1; ++it) {
    EXPECT_GE(*it, 85);
    EXPECT_LT(*it, 100);
  }
  // Rising order is asked of the applying phase alone; the values before it are checked for their
  // range, not their order.
  EXPECT_TRUE(std::is_sorted(apply_start, p.end() - 1));
  EXPECT_THAT(p, Not(Contains(100.0)));
}

TEST_F(FerrowUpdateTest, UpToDateFolderDownloadsNothingAndStillSaysOk) {
  const UpdateEntry entry = publish_base("v1");
  ASSERT_TRUE(run(entry));
  run_record record;
  // The log still holds the first run, which did copy files. Remembering its length lets the loop
  // below look at the second run's messages only.
  const std::size_t lines_before = update_test::messages(log).size();
  ASSERT_TRUE(run(entry, &record));
  EXPECT_EQ(stdout_text, "OK\n");
  EXPECT_THAT(record.status,
              ElementsAre("Downloading manifest...",
                          "Inspecting current version and preparing for update...",
                          "Downloading update files...", "Updating...", "Cleaning up..."));
  const std::vector<std::string> all = update_test::messages(log);
  for (std::size_t i = lines_before; i < all.size(); ++i) {
    EXPECT_THAT(all[i], Not(HasSubstr("CopyFile("))) << "no operation on a current folder";
  }
  EXPECT_FALSE(tmp.present("staging"));
  EXPECT_EQ(update_test::differences(target, release.manifest()), "");
}

// A caller records the new state once the run returns, so every change
// must be on the disk by then; a folder that needed no change costs no sync.
TEST_F(FerrowUpdateTest, ChangesReachTheDiskBeforeSuccessAndACurrentFolderSyncsNothing) {
  const UpdateEntry entry = publish_base("v1");
  auto fs = std::make_shared<faulty_filesystem>();
  ASSERT_TRUE(run(entry, nullptr, fs));
  // Takes in the three kinds of sync, so that a sync on a path inside the target is not counted as
  // a change to it.
  const auto isSync = [](const brenik::test::journal_entry& e) {
    return e.op == fs_operation::sync_filesystem || e.op == fs_operation::sync_folder ||
           e.op == fs_operation::sync_file;
  };
  const std::vector<brenik::test::journal_entry> journal = fs->journal();
  std::vector<std::size_t> syncs, changes;
  for (std::size_t i = 0; i < journal.size(); ++i) {
    const bool sync = isSync(journal[i]);
    if (journal[i].op == fs_operation::sync_filesystem) syncs.push_back(i);
    if (!sync && faulty_filesystem::within(target)(journal[i].first)) changes.push_back(i);
  }
  // One sync of the file system has to cover the whole update. With changes at journal positions
  // 3, 7 and 9 and the sync at 12 the test passes; a change at 13 would come after the sync and
  // fail it.
  ASSERT_EQ(syncs.size(), 1u);
  EXPECT_EQ(journal[syncs[0]].first, target);
  ASSERT_FALSE(changes.empty());
  EXPECT_LT(changes.back(), syncs[0]);

  auto again = std::make_shared<faulty_filesystem>();
  ASSERT_TRUE(run(entry, nullptr, again));
  // A fresh filesystem starts with an empty journal, so whatever is found here belongs to the
  // second run.
  for (const brenik::test::journal_entry& e : again->journal()) {
    EXPECT_FALSE(isSync(e)) << e.first.toUnixyPath();
    EXPECT_FALSE(faulty_filesystem::within(target)(e.first)) << e.first.toUnixyPath();
  }
}

TEST_F(FerrowUpdateTest, AFailedSyncFailsTheRun) {
  auto fs = std::make_shared<faulty_filesystem>();
  // The fault hits the sync that follows the changes, so the files are already in place when the
  // run fails. It must still report failure: no "OK" on stdout, and the staging folder stays.
  fs->fail(fs_operation::sync_filesystem, faulty_filesystem::any_path(), EIO);
  ASSERT_FALSE(run(publish_base("v1"), nullptr, fs));
  EXPECT_THAT(lines_starting("Could not flush the updated folder "),
              ElementsAre(HasSubstr(std::error_code(EIO, std::generic_category()).message())));
  EXPECT_EQ(stdout_text, "");
  EXPECT_TRUE(tmp.present("staging")) << "kept after a failure";
}

TEST_F(FerrowUpdateTest, ChangedReleaseReplacesRemovesAndKeeps) {
  ASSERT_TRUE(run(publish_base("v1")));
  tmp.write("component/stray.txt", "not in any release");

  // This builder starts empty, so what v1 had and v2 does not list, such as share/doc/readme.txt,
  // is no longer part of the expected folder.
  release_builder next(served_->root(), server_->https_url("/files"));
  next.directory("bin");
  next.file("bin/tool", "#!/bin/sh\necho tool 2\n", false);  // changed, no longer executable
  next.file("same.txt", "same content\n", true);              // flag alone changed
  // In v1 this was a link to bin. It has to be gone before current/file is written, or the file
  // would land in bin through the link.
  next.directory("current");                                  // a link becomes a folder
  next.file("current/file", text_of(50, "moved"), false, encoding::lzma);
  ASSERT_TRUE(run(next.publish(name("v2"))));
  EXPECT_EQ(update_test::differences(target, next.manifest()), "");
}

TEST_F(FerrowUpdateTest, ManifestWithWrongDigestIsFetchedFourTimes) {
  UpdateEntry entry = publish_base("v1");
  // The URL is built again with a tag in its query, because the server counts requests by tag.
  entry.url = server_->https_url("/files/" + name("v1") + ".json?tag=" + name("manifest"));
  // Swaps the first digit for another valid one: "0..." becomes "1...", and "a3..." becomes
  // "03...". The digest keeps its form and is sure to differ, so the mismatch is what makes the
  // run fail.
  entry.sha1[0] = entry.sha1[0] == '0' ? '1' : '0';
  ASSERT_FALSE(run(entry));
  EXPECT_EQ(server_->hits(name("manifest")), 4);
  // Four fetches end in a single message, so the final failure is logged once and not per try.
  EXPECT_THAT(lines_starting("Could not get manifest"),
              ElementsAre("Could not get manifest from ferrow backend."));
  EXPECT_FALSE(tmp.present("component"));
  EXPECT_EQ(stdout_text, "");
}

TEST_F(FerrowUpdateTest, AManifestPastItsLimitIsRefusedAsItArrives) {
  struct Case {
    const char* what;
    UpdateEntry entry;
    std::string refusal;  // what follows "Manifest " and the URL
  };
  UpdateEntry shorter = publish_base("v1");
  shorter.url += "?tag=" + name("shorter");
  // The digest stays right and the announced size is one byte too small, so the size check alone
  // can refuse this manifest.
  shorter.size = release.manifest().size() - 1;
  // With a size of 0 nothing is announced and the fixed limit applies: 67108864 bytes, which is 64
  // * 1024 * 1024. The body never ends, so its digest could never be checked and the run has to
  // stop by counting bytes.
  const UpdateEntry undeclared{"v", server_->https_url("/endless?tag=" + name("endless")),
                               std::string(40, 'a'), 0};
  const Case cases[] = {
      {"declared one byte short", shorter,
       " is larger than the " + std::to_string(shorter.size) + " bytes announced for it"},
      {"endless, nothing declared", undeclared, " is larger than the limit of 67108864 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both cases write into one log, so the second would also find the first one's failure line;
    // the check below therefore asks for exactly one more.
    const std::size_t failuresBefore = lines_starting("Could not get manifest").size();
    EXPECT_FALSE(run(c.entry));
    const std::string refused = "Manifest " + c.entry.url + c.refusal;
    // The refusal appears four times, once per try, so a manifest that is too large is retried
    // like one with a wrong digest.
    EXPECT_THAT(lines_starting("Manifest " + c.entry.url),
                ElementsAre(refused, refused, refused, refused));
    EXPECT_EQ(lines_starting("Could not get manifest").size(), failuresBefore + 1);
    EXPECT_FALSE(tmp.present("component"));
  }
}

TEST_F(FerrowUpdateTest, UpperCaseManifestDigestNeverMatches) {
  UpdateEntry entry = publish_base("v1");
  for (char& c : entry.sha1) c = static_cast<char>(std::toupper(c));
  // A digest made of decimal digits alone would not change in upper case, and the test would then
  // prove nothing. This stops it in that case.
  ASSERT_NE(entry.sha1, ferrow::sha1(release.manifest()));
  EXPECT_FALSE(run(entry));
  EXPECT_FALSE(tmp.present("component"));
}

TEST_F(FerrowUpdateTest, InvalidManifestStopsBeforeTheFolder) {
  // The text is well-formed JSON and the entry carries its true digest, so it passes the download
  // and fails on the unknown type.
  const std::string text = "{\"files\": {\"a\": {\"type\": \"Nothing\"}}}";
  served_->write(name("bad") + ".json", text);
  UpdateEntry entry{"v", server_->https_url("/files/" + name("bad") + ".json"), ferrow::sha1(text)};
  EXPECT_FALSE(run(entry));
  EXPECT_THAT(lines_starting("Specified file"),
              ElementsAre("Specified file is not a valid manifest or there was an error "
                          "while reading the file."));
  EXPECT_FALSE(tmp.present("component"));
}

// A body that does not match its digest, each in its own way; the download
// is tried four times and nothing is applied.
class BadBodyTest : public FerrowUpdateTest,
                    public ::testing::WithParamInterface<const char*> {};

TEST_P(BadBodyTest, IsRetriedFourTimesAndNothingApplied) {
  // An installed v1 gives the failed update something to spoil: v2 lists two files, so applying
  // any of it would show as a difference from the v1 manifest.
  ASSERT_TRUE(run(publish_base("v1")));
  // The parameter serves as the text's word as well as the server's mode, so the instances have
  // different contents and digests.
  const std::string content = text_of(30, GetParam());
  const std::string tag = name("object");
  release_builder next(served_->root(), server_->https_url("/files"));
  // The installed folder already has this file, which leaves new.txt as the one object to download
  // and the one possible failure.
  next.file("share/copy.txt", "same content\n");
  next.file("new.txt", content, false, encoding::raw,
            next.object_url("/mangled", content, encoding::raw,
                            std::string("mode=") + GetParam() + "&tag=" + tag));
  const UpdateEntry entry = next.publish(name("v2"));
  ASSERT_FALSE(run(entry));
  EXPECT_EQ(server_->hits(tag), 4);
  EXPECT_EQ(lines_starting("Download of ").size(), 1u);
  EXPECT_THAT(update_test::messages(log),
              Contains("Some downloads failed, update will not proceed."));
  EXPECT_EQ(update_test::differences(target, release.manifest()), "") << "target unchanged";
  EXPECT_EQ(stdout_text, "");
}

INSTANTIATE_TEST_SUITE_P(Bodies, BadBodyTest,
                         ::testing::Values("corrupt", "truncate", "oversize"));

TEST_F(FerrowUpdateTest, UnavailableThenServedIsRetriedAndSucceeds) {
  const std::string content = text_of(40, "flaky");
  const std::string tag = name("object");
  // With fail=1 the first request is answered with 503 and the next one gets the body, hence two
  // hits and a run that succeeds.
  release.file("flaky.txt", content, false, encoding::raw,
               release.object_url("/mangled", content, encoding::raw,
                                  "mode=status&code=503&fail=1&tag=" + tag));
  ASSERT_TRUE(run(release.publish(name("v1"))));
  EXPECT_EQ(server_->hits(tag), 2);
  EXPECT_EQ(tmp.read("component/flaky.txt"), content);
}

TEST_F(FerrowUpdateTest, FirstDownloadFailingStillWaitsForTheSecond) {
  const std::string failing = text_of(10, "a-first");
  const std::string slow = text_of(60, "b-second");
  release.file("a.txt", failing, false, encoding::raw,
               release.object_url("/mangled", failing, encoding::raw, "mode=status&code=404"));
  // The answer is held back for 1500 ms while a.txt gets its 404 at once, so the failure is known
  // long before this body arrives.
  release.file("b.txt", slow, false, encoding::raw,
               release.object_url("/mangled", slow, encoding::raw, "fail=0&delay_ms=1500"));
  ASSERT_FALSE(run(release.publish(name("v1"))));

  const std::vector<std::string> failures = lines_starting("Download of ");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_THAT(failures[0], HasSubstr(update_test::release_builder::object_name(failing, encoding::raw)));
  // The slow one was waited for: it is staged in full, and nothing was applied.
  EXPECT_EQ(tmp.read("staging/" + ferrow::sha1(slow)), slow);
  EXPECT_THAT(update_test::messages(log), Not(Contains(HasSubstr("CopyFile("))));
  EXPECT_FALSE(tmp.present("component/b.txt"));
}

TEST_F(FerrowUpdateTest, UnsupportedCompressionQueuesNothing) {
  const std::string content = text_of(40, "odd");
  // An encoding the updater does not know, which it can find out from the manifest without a
  // request.
  release.file("odd.bin", content, false, encoding::unknown);
  // Gives the target a file of its own, so the test can see that the refused run left the folder
  // alone.
  tmp.write("component/keep.txt", "kept");
  ASSERT_FALSE(run(release.publish(name("v1"))));
  EXPECT_THAT(lines_starting("Could not construct download object for "),
              ElementsAre(HasSubstr("/objects/")));
  EXPECT_FALSE(tmp.present("component/odd.bin"));
  EXPECT_EQ(tmp.read("component/keep.txt"), "kept");
}

TEST_F(FerrowUpdateTest, DiskFullWhileStagingFailsTheDownloads) {
  ASSERT_TRUE(run(publish_base("v1")));
  release_builder next(served_->root(), server_->https_url("/files"));
  next.file("big.txt", text_of(400, "big"));
  auto fs = std::make_shared<faulty_filesystem>();
  fs->fail(fs_operation::write_file, faulty_filesystem::within(staging), ENOSPC, 1000);
  ASSERT_FALSE(run(next.publish(name("v2")), nullptr, fs));
  // Shows that the injected fault was really met; otherwise the run could have failed for another
  // reason and the test would still pass.
  EXPECT_GT(fs->failures(), 0u);
  // The error path has to close the staged file it could not write.
  EXPECT_EQ(fs->open_handles(), 0u);
  EXPECT_THAT(update_test::messages(log),
              Contains("Some downloads failed, update will not proceed."));
  EXPECT_EQ(update_test::differences(target, release.manifest()), "");
}

TEST_F(FerrowUpdateTest, WriteErrorWhileApplyingStopsAtThatOperation) {
  ASSERT_TRUE(run(publish_base("v1")));
  release_builder next(served_->root(), server_->https_url("/files"));
  next.file("big.txt", text_of(400, "applied"));
  auto fs = std::make_shared<faulty_filesystem>();
  // Across file systems the staged file is copied into place, and the copy
  // cannot be written.
  fs->fail(fs_operation::rename, faulty_filesystem::within(staging), EXDEV);
  fs->fail(fs_operation::write_file, faulty_filesystem::within(target), EIO);
  ASSERT_FALSE(run(next.publish(name("v2")), nullptr, fs));
  EXPECT_THAT(lines_starting("Update failed for: "),
              ElementsAre(HasSubstr("big.txt, Error: " +
                                    std::error_code(EIO, std::generic_category()).message())));
  EXPECT_EQ(stdout_text, "");
  EXPECT_TRUE(tmp.present("staging")) << "kept after a failure";
  // A copy that broke off must not stay under the final name, where it could be taken for the
  // finished file.
  EXPECT_FALSE(tmp.present("component/big.txt"));
}

// A run that stops while applying has moved the staged files of the steps
// done into place, each as a copy would be; the next run fetches what is
// still missing, and only that, and ends with the release.
TEST_F(FerrowUpdateTest, AStopWhileApplyingLeavesOnlyTheFilesNotYetMovedStaged) {
  auto publish = [this](const std::string& file, const std::string& object, bool executable) {
    const std::string content = text_of(30, object);
    // Files given the same object name have the same content, so a-copy.txt and a.txt share one
    // object, one staged file and one hit counter.
    release.file(file, content, executable, encoding::raw,
                 release.object_url("/mangled", content, encoding::raw,
                                    "fail=0&tag=" + name(object)));
  };
  publish("a-copy.txt", "a", false);  // copied: a.txt reads the same staged file after it
  publish("a.txt", "a", false);
  publish("b.txt", "b", true);
  publish("c.txt", "c", false);
  publish("d.txt", "d", false);
  const UpdateEntry entry = release.publish(name("v1"));
  auto fs = std::make_shared<faulty_filesystem>();
  // Matches the rename by its destination. The renames of a.txt and b.txt succeed, c.txt stops the
  // run, and d.txt is never tried.
  fs->fail(fs_operation::rename, faulty_filesystem::exactly(target / "c.txt"), EACCES);
  ASSERT_FALSE(run(entry, nullptr, fs));
  EXPECT_THAT(lines_starting("Update failed for: "), ElementsAre(HasSubstr("c.txt, Error: ")));
  EXPECT_EQ(tmp.names("component"), (std::vector<std::string>{"a-copy.txt", "a.txt", "b.txt"}));
  std::vector<std::string> left = {ferrow::sha1(text_of(30, "c")), ferrow::sha1(text_of(30, "d"))};
  // The digests do not follow the order of the letters they were made from, so the expected list
  // is sorted to match the folder listing.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(tmp.names("staging"), left);
  // One file was moved out of staging and the other copied from it. A move keeps the mode of the
  // staged file, so without care the two would end up with different permissions.
  EXPECT_EQ(tmp.mode_of("component/a.txt"), tmp.mode_of("component/a-copy.txt"));

  ASSERT_TRUE(run(entry));
  EXPECT_EQ(update_test::differences(target, release.manifest()), "");
  // Counts cover both runs. Files a and b were in place after the first and are not fetched again;
  // c and d are fetched twice although their staged files were still there, so leftovers in
  // staging are not reused.
  for (const auto& [object, hits] : {std::pair<std::string, int>{"a", 1}, {"b", 1}, {"c", 2}, {"d", 2}}) {
    EXPECT_EQ(server_->hits(name(object)), hits) << object;
  }
  EXPECT_FALSE(tmp.present("staging"));
}

// Staging folders the run must refuse before it downloads anything.
struct staging_case {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  // Prepares the faulty folder inside the test's own temporary folder, after the release is
  // published and before the run.
  std::function<void(brenik::test::temp_dir&)> make;
  const char* reason;
};

class StagingRefusalTest : public FerrowUpdateTest,
                           public ::testing::WithParamInterface<staging_case> {};

TEST_P(StagingRefusalTest, RefusesAndDownloadsNothing) {
  const std::string content = text_of(20, "guarded");
  const std::string tag = name("object");
  release.file("guarded.txt", content, false, encoding::raw,
               release.object_url("/mangled", content, encoding::raw, "fail=0&tag=" + tag));
  const UpdateEntry entry = release.publish(name("v1"));
  // An ASSERT that fails inside make leaves only that function; the test goes on but is still
  // counted as failed.
  GetParam().make(tmp);
  ASSERT_FALSE(run(entry));
  EXPECT_EQ(server_->hits(tag), 0);
  EXPECT_THAT(update_test::messages(log), Contains(HasSubstr(GetParam().reason)));
  EXPECT_FALSE(tmp.present("component/guarded.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, StagingRefusalTest,
    ::testing::Values(
        staging_case{"Link",
                     [](brenik::test::temp_dir& t) {
                       // The folder behind the link is private and would pass by itself, so the
                       // link is the one thing to object to.
                       t.make_folder("elsewhere", 0700);
                       t.make_link("staging", t.root().toUnixyPath() + "/elsewhere");
                     },
                     "it is a symbolic link"},
        staging_case{"OtherOwner",
                     [](brenik::test::temp_dir& t) {
                       t.make_folder("staging", 0700);
                       // Giving a folder to another user takes root rights, so this case fails
                       // when the tests run as an ordinary user.
                       ASSERT_EQ(::chown((t / "staging").toUnixyPath().c_str(), 65534, 65534), 0);
                     },
                     "it is not owned by this user"},
        staging_case{"WritableByOthers",
                     [](brenik::test::temp_dir& t) {
                       t.make_folder("staging", 0700);
                       ASSERT_EQ(::chmod((t / "staging").toUnixyPath().c_str(), 0777), 0);
                     },
                     "it is writable by group or others"},
        staging_case{"File", [](brenik::test::temp_dir& t) { t.write("staging", "x"); },
                     "it is not a folder"},
        staging_case{"OpenParent",
                     [](brenik::test::temp_dir& t) {
                       // No staging folder exists here; the fault lies in its parent. Whoever may
                       // write to a folder without the sticky bit can rename or replace what is in
                       // it, so private rights on staging alone would not be enough.
                       ASSERT_EQ(::chmod(t.root().toUnixyPath().c_str(), 0777), 0);
                     },
                     " above it is writable by group or others"}),
    [](const ::testing::TestParamInfo<staging_case>& info) { return info.param.name; });

// The refusal names the folder above that is at fault as a path, so that
// the report carries it shortened like every path: none of the user's
// folders shows in full.
TEST_F(FerrowUpdateTest, AReportOfARefusedStagingFolderShortensTheFolderAbove) {
  const UpdateEntry entry = publish_base("v1");
  tmp.make_folder("open", 0777);
  tmp.make_folder("open/inner", 0700);
  // The staging path leads through this link, so "open" does not occur in it. The check has to
  // resolve the path first to find the folder that others can write to.
  tmp.make_link("way", (tmp / "open/inner").toUnixyPath());
  staging = tmp / "way/staging";
  sentry::SentryClient client("launcher-bootstrap@1", "", "", "");
  // Declared after the client and so destroyed before it. While it is installed, log messages
  // reach the client as breadcrumbs, which the loop below reads.
  sentry::testing::InstalledClient installed(&client);

  ASSERT_FALSE(run(entry));

  std::vector<std::string> refusals;
  for (const auto& crumb : sentry::testing::SentryClientPeer::breadCrumbs(client)) {
    // Holds for all the breadcrumbs of the run, not just the refusal: none may contain the full
    // path of the temporary folder.
    EXPECT_EQ(crumb.message.find(tmp.root().toUnixyPath()), std::string::npos) << crumb.message;
    const std::size_t text = crumb.message.find("] ");
    if (crumb.message.find(" cannot be used: ") != std::string::npos) {
      // Cuts off the log prefix, which ends in "] ", so that the comparison starts with the
      // message itself.
      refusals.push_back(crumb.message.substr(text + 2));
    }
  }
  EXPECT_THAT(refusals, ElementsAre("//.../staging cannot be used: //.../open above it is "
                                    "writable by group or others"));
}

TEST_F(FerrowUpdateTest, EmptyStagingPathIsRefused) {
  const UpdateEntry entry = publish_base("v1");
  staging = path();
  ASSERT_FALSE(run(entry));
  EXPECT_THAT(update_test::messages(log), Contains("The staging folder path is empty."));
  EXPECT_FALSE(tmp.present("component/bin"));
}

TEST_F(FerrowUpdateTest, RelativeStagingPathBecomesAPrivateFolder) {
  const std::string content = text_of(20, "relative");
  release.file("relative.txt", content, false, encoding::raw,
               release.object_url("/mangled", content, encoding::raw, "mode=corrupt"));
  const UpdateEntry entry = release.publish(name("v1"));
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  // The relative path must resolve inside the temporary folder. The working directory belongs to
  // the whole process, so it is set back before the result is asserted; an early return in between
  // would leave later tests in the wrong place.
  ASSERT_EQ(::chdir(tmp.root().toUnixyPath().c_str()), 0);
  // Neither work nor staging exists yet, so the run has to create the parent as well.
  staging = path::fromUnixyPath(std::string("work/staging"));
  const bool result = run(entry);
  ASSERT_EQ(::chdir(previous), 0);
  ASSERT_FALSE(result);  // the download fails, so the folder stays to be seen
  // A missing folder yields 0 here, which fails the comparison instead of reading an empty
  // optional.
  EXPECT_EQ(tmp.mode_of("work/staging").value_or(0) & 0777, 0700u);
  EXPECT_TRUE(tmp.present("work/staging/" + ferrow::sha1(content)));
}

TEST_F(FerrowUpdateTest, PlantedLinkInStagingIsReplacedNotFollowed) {
  const std::string content = text_of(30, "planted");
  release.file("planted.txt", content);
  const UpdateEntry entry = release.publish(name("v1"));
  tmp.write("victim.txt", "precious");
  tmp.make_folder("staging", 0700);
  // The link has the very name the download will be staged under. Opening that name for writing
  // without removing the link first would overwrite victim.txt.
  tmp.make_link("staging/" + ferrow::sha1(content), (tmp / "victim.txt").toUnixyPath());
  ASSERT_TRUE(run(entry));
  EXPECT_EQ(tmp.read("victim.txt"), "precious");
  EXPECT_EQ(tmp.read("component/planted.txt"), content);
}

TEST_F(FerrowUpdateTest, SymlinkedTargetIsUpdatedBehindTheLink) {
  ASSERT_TRUE(run(publish_base("v1")));
  // The folder moves elsewhere; the component path becomes a link to it.
  ASSERT_EQ(::rename((tmp / "component").toUnixyPath().c_str(),
                     (tmp / "real").toUnixyPath().c_str()), 0);
  tmp.make_link("component", (tmp / "real").toUnixyPath());

  release_builder next(served_->root(), server_->https_url("/files"));
  next.directory("bin");
  next.file("bin/tool", "#!/bin/sh\necho tool\n", true);  // unchanged
  next.directory("share");
  next.file("share/copy.txt", "same content\n");         // unchanged, in a shared subfolder
  next.file("share/added.txt", text_of(20, "added"));
  ASSERT_TRUE(run(next.publish(name("v2"))));
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and report the folder behind it, whether
  // or not the link was still there.
  ASSERT_EQ(::lstat((tmp / "component").toUnixyPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link itself stays";
  EXPECT_EQ(update_test::differences(tmp / "real", next.manifest()), "");
}

// The single-file fetch.

class SingleFileTest : public FerrowUpdateTest {
 protected:
  // Counterpart of run() for one file. It takes no staging folder and no filesystem, since this
  // fetch writes beside the destination, and it leaves stdout uncaptured.
  bool fetch(const UpdateEntry& entry, const std::string& file, const path& destination,
             run_record* record = nullptr) {
    std::function<void(double)> progress;
    std::function<void(const std::string&)> status;
    if (record) {
      progress = record->on_progress();
      status = record->on_status();
    }
    return ferrowGetSingleFile(*queue, entry, path::fromUnixyPath(file), destination, progress,
                               status);
  }

};

TEST_F(SingleFileTest, DecodesAnLzmaSourceIntoTheDestination) {
  const UpdateEntry entry = publish_base("v1");
  tmp.make_folder("out");
  run_record record;
  ASSERT_TRUE(fetch(entry, "share/doc/readme.txt", tmp / "out/readme.txt", &record));
  EXPECT_EQ(tmp.read("out/readme.txt"), text_of(200, "readme"));
  EXPECT_THAT(tmp.names("out"), ElementsAre("readme.txt")) << "no temporary left";
  EXPECT_THAT(record.status, ElementsAre("Downloading manifest", "Downloading share/doc/readme.txt"));
  ASSERT_FALSE(record.progress.empty());
  EXPECT_EQ(record.progress.front(), 0);
  // The first 10 parts the manifest's share from the file's: 0, 4, 10, 55, 100 passes. Unlike the
  // update run, this one may end at 100 and never reports -1.
  const auto ten = std::find(record.progress.begin(), record.progress.end(), 10.0);
  ASSERT_NE(ten, record.progress.end());
  for (auto it = record.progress.begin(); it != ten; ++it) EXPECT_LE(*it, 10);
  for (auto it = ten; it != record.progress.end(); ++it) {
    EXPECT_GE(*it, 10);
    EXPECT_LE(*it, 100);
  }
  EXPECT_THAT(record.progress, Not(Contains(-1.0)));
  EXPECT_FALSE(tmp.present("component"));
  EXPECT_FALSE(tmp.present("staging"));
}

TEST_F(SingleFileTest, FailedFetchLeavesTheOldDestination) {
  const std::string content = text_of(30, "spoilt");
  release.file("spoilt.txt", content, false, encoding::raw,
               release.object_url("/mangled", content, encoding::raw, "mode=corrupt"));
  const UpdateEntry entry = release.publish(name("v1"));
  // The download goes to a temporary file in the same folder, so the old file must survive a
  // failure and be the only name left.
  tmp.write("out/spoilt.txt", "old content");
  ASSERT_FALSE(fetch(entry, "spoilt.txt", tmp / "out/spoilt.txt"));
  EXPECT_EQ(tmp.read("out/spoilt.txt"), "old content");
  EXPECT_THAT(tmp.names("out"), ElementsAre("spoilt.txt")) << "the temporary is removed";
  EXPECT_THAT(lines_starting("The requested file ("),
              ElementsAre(HasSubstr(") has failed to download to ")));
}

// Streams that are fetched intact and decode to something else than the file
// they stand for.
TEST_F(SingleFileTest, DecodedContentOtherThanTheFileLeavesTheOldDestination) {
  const std::string content = text_of(300, "decoded");
  // Numbers the manifests v0, v1 and so on, so that the scenarios do not overwrite each other's in
  // the served folder.
  int published = 0;
  for (const auto& [scenario, decodes_to] : update_test::misdecodings(content)) {
    SCOPED_TRACE(scenario);
    release_builder misencoded(served_->root(), server_->https_url("/files"));
    misencoded.misencoded_file("f.txt", content, decodes_to);
    const UpdateEntry entry = misencoded.publish(name("v" + std::to_string(published++)));
    tmp.write("out/f.txt", "old content");
    EXPECT_FALSE(fetch(entry, "f.txt", tmp / "out/f.txt"));
    EXPECT_EQ(tmp.read("out/f.txt"), "old content");
    EXPECT_THAT(tmp.names("out"), ElementsAre("f.txt")) << "the temporary is removed";
  }
  // One line per scenario, so this list has to grow with misdecodings(). It also shows that a
  // wrong decoded content is reported in the same words as a failed download.
  EXPECT_THAT(lines_starting("The requested file ("),
              ElementsAre(HasSubstr(") has failed to download to "),
                          HasSubstr(") has failed to download to "),
                          HasSubstr(") has failed to download to ")));
}

TEST_F(SingleFileTest, RefusalsEndBeforeAnyDownload) {
  const std::string odd = text_of(40, "odd-single");
  release.file("odd.bin", odd, false, encoding::unknown);
  release.file("fine.txt", "fine\n");
  const UpdateEntry entry = release.publish(name("v1"));
  tmp.make_folder("out");

  // The refusals below share one log without clearing it. That works because they start with
  // different texts, so each can be counted by its prefix.
  EXPECT_FALSE(fetch(entry, "absent.txt", tmp / "out/x"));
  EXPECT_THAT(lines_starting("The manifest does not contain the requested file ("),
              ElementsAre(HasSubstr(").\n")));
  EXPECT_FALSE(fetch(entry, "odd.bin", tmp / "out/x"));
  EXPECT_THAT(lines_starting("Could not construct download object for "), testing::SizeIs(1));
  EXPECT_FALSE(fetch(entry, "fine.txt", tmp / "missing-folder/x"));
  // Each also passes on an empty list, so the size check that follows is needed to prove that the
  // messages were written at all.
  EXPECT_THAT(lines_starting("Failed to open file "),
              testing::Each(testing::EndsWith("/x")))
      << "the statements name the destination, not the temporary beside it";
  // One message for each of the four tries; the missing folder is not created for the caller.
  EXPECT_THAT(lines_starting("Failed to open file "), testing::SizeIs(4));
  EXPECT_THAT(tmp.names("out"), testing::IsEmpty());

  UpdateEntry wrong = entry;
  wrong.sha1 = std::string(40, '0');
  EXPECT_FALSE(fetch(wrong, "fine.txt", tmp / "out/x"));
  EXPECT_THAT(lines_starting("Could not get manifest from ferrow backend.\n"), testing::SizeIs(1));
}

// The hook sees the folder as it was, resolved, once every download is in;
// its false answer stops the run with the folder still so. A failed
// download never reaches it.
TEST_F(FerrowUpdateTest, TheHookRunsAfterTheDownloadsAndBeforeTheFirstChange) {
  ASSERT_TRUE(run(publish_base("v1")));
  const std::string old = release.manifest();
  release_builder next(served_->root(), server_->https_url("/files"));
  next.directory("bin");
  next.file("bin/tool", "#!/bin/sh\necho tool 2\n", true);
  next.file("added.txt", text_of(30, "added"), false, encoding::lzma);
  const UpdateEntry entry = next.publish(name("v2"));
  brenik::filesystem::posix_filesystem disk;
  std::error_code ec;
  // The hook receives the target with its links resolved, and the temporary folder may itself lie
  // behind one, so the expected path is resolved the same way.
  const path resolved = disk.canonical(target, ec);
  ASSERT_FALSE(ec);

  struct Case {
    const char* what;
    bool downloadFails;
    bool answer;
    int calls;      // of the hook
    bool updated;   // the run's result, and the folder at its end
  };
  // The order matters: the first two cases need the folder still at v1, and the last one moves it
  // to v2.
  const Case cases[] = {
      {"a download fails", true, true, 0, false},
      {"the hook refuses", false, false, 1, false},
      {"the hook agrees", false, true, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto fs = std::make_shared<faulty_filesystem>();
    // A staged file that cannot be opened makes its download fail, with no help from the server.
    if (c.downloadFails) fs->fail(fs_operation::open_file, faulty_filesystem::within(staging), EIO);
    const std::size_t failedBefore = lines_starting("Some downloads failed").size();
    int calls = 0;
    // Stays empty when the hook is not called, so the check on it below says something only for
    // the two cases that reach the hook.
    std::string atTheHook;
    const auto hook = [&](const path& folder) {
      ++calls;
      EXPECT_EQ(folder, resolved);
      // Compares inside the hook, because afterwards an agreed update has already changed the
      // folder.
      atTheHook = update_test::differences(target, old);
      return c.answer;
    };

    EXPECT_EQ(run(entry, nullptr, fs, hook), c.updated);

    EXPECT_EQ(calls, c.calls);
    // The flag counts as 1 or 0, so exactly one new message is expected when the downloads fail
    // and none when the hook refuses.
    EXPECT_EQ(lines_starting("Some downloads failed").size(), failedBefore + c.downloadFails);
    EXPECT_EQ(atTheHook, "") << "the folder changed before the hook";
    EXPECT_EQ(update_test::differences(target, c.updated ? next.manifest() : old), "");
    EXPECT_EQ(stdout_text, c.updated ? "OK\n" : "");
  }
}

}  // namespace
