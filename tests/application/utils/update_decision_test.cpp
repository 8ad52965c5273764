// The update decision against a local HTTPS server that serves product
// manifests, and the component version files it reads and removes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "application/scratch_environment.h"
#include "application/utils/decision_fixture.h"
#include "ferrow/Manifests.h"
#include "filesystem/path.h"
#include "net/NetQueue.h"
#include "net/curlwrap.h"
#include "support/filesystem/faulty_filesystem.h"
#include "support/logging/captured_log.h"
#include "support/net/test_server.h"
#include "utils/LauncherConfiguration.h"
#include "utils/Settings.h"

namespace {

using ::brenik::filesystem::path;
using ::logging::testing::CapturedLog;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

using namespace decision_testing;

// The three files offer different versions, so the chosen version proves which file was fetched,
// besides the printed URL. "Release" leads to a file of its own, which shows that the channel name
// is compared with its case.
TEST_F(UpdateDecisionTest, OnlyTheReleaseChannelKeepsTheBuildsUrl) {
  serve(kReleaseFile, manifestOffering("100", "c", "j"));
  serve(kCapitalReleaseFile, manifestOffering("101", "c", "j"));
  serve(kBetaFile, manifestOffering("102", "c", "j"));
  struct Case {
    std::optional<std::string> channel;  // none: no preferences file
    std::string file;
    std::string version;
  };
  // The row without a preferences file has to come first: the later rows write one, and nothing
  // removes it between rows.
  const Case cases[] = {
      {std::nullopt, kReleaseFile, "100"},
      {"release", kReleaseFile, "100"},
      {"Release", kCapitalReleaseFile, "101"},
      {"beta", kBetaFile, "102"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel.value_or("no file"));
    // The pieces join to a small JSON object, for example {"channel": "beta"}.
    if (c.channel) preferences(R"({"channel": ")" + *c.channel + R"("})");
    std::string printed;

    const auto decision = decide(&printed);

    EXPECT_EQ(printed, server.https_url("/files/" + c.file) + "\n");
    // Ends the test when there is no entry, since the next line reads through it.
    ASSERT_TRUE(decision->bootstrapEntry.has_value());
    EXPECT_EQ(decision->bootstrapEntry->version, c.version);
  }
}

TEST_F(UpdateDecisionTest, NothingIsDueWithoutAUsableManifest) {
  // The installed versions differ from the "c" and "j" on offer, so a manifest that was accepted
  // by mistake would make an update due and fail the row.
  installAll("old", "old");
  const std::string kNotFetched = "Error Could not get manifest from ferrow backend.";
  // 8388608 is 8 << 20, the same limit from which the oversized row below computes its body.
  const std::string kTooLarge = " is larger than the limit of 8388608 bytes";
  // Asks for 268435456 bytes, 32 times the limit. The row still serves a good manifest at the
  // usual address, so an answer from there would be noticed.
  const std::string bomb = server.https_url("/gzipbomb?bytes=268435456");
  // Starts on HTTPS and is sent on to the same file over plain HTTP. The file itself is good in
  // that row, so the redirect alone is the reason for the failure.
  const std::string toPlainHttp =
      server.https_url("/redirect?to=" + server.http_url("/files/" + kReleaseFile));
  struct Case {
    const char* what;
    std::optional<std::string> body;  // none: nothing served
    std::string url;                  // empty: the release manifest URL
    bool stopServer;
    std::vector<std::string> errors;
  };
  // An empty or malformed body was fetched and is reported as not valid, whereas a failed transfer
  // is reported as not fetched. Going over the limit logs two errors, the size first named with
  // its URL. The row that stops the server has to stay last, because nothing starts it again.
  const Case cases[] = {
      {"not served", std::nullopt, "", false, {kNotFetched}},
      {"empty", "", "", false,
       {"Error Launcher manifest was not valid while checking for updates."}},
      {"not a manifest", R"({"launcher-core": 5})", "", false,
       {"Error Launcher manifest was not valid while checking for updates."}},
      {"larger than 8 MiB", paddedTo((8 << 20) + 1, manifestOffering("100", "c", "j")), "", false,
       {"Error The response of " + releaseUrl() + kTooLarge, kNotFetched}},
      {"a gzip bomb", manifestOffering("100", "c", "j"), bomb, false,
       {"Error The response of " + bomb + kTooLarge, kNotFetched}},
      {"redirected to plain HTTP", manifestOffering("100", "c", "j"), toPlainHttp, false,
       {kNotFetched}},
      {"server down", manifestOffering("100", "c", "j"), "", true, {kNotFetched}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Writing comes first in every row, so the body of the row before is replaced. For a row
    // without a body the file is then removed, which makes the server answer without a manifest.
    env.folder().write("served/" + kReleaseFile, c.body.value_or(""));
    if (!c.body) std::remove((env.folder() / ("served/" + kReleaseFile)).toUnixyPath().c_str());
    if (c.stopServer) server.stop();
    // Capturing starts after the preparation, so the checks below look at this row's decision.
    CapturedLog log;

    const auto decision = decideAt(c.url.empty() ? releaseUrl() : c.url);

    EXPECT_FALSE(decision->needsUpdate());
    EXPECT_FALSE(decision->bootstrapEntry || decision->coreEntry || decision->javaLauncherEntry ||
                 decision->jreEntry);
    // Other lines may stand in the log as well; each expected error just has to be among them.
    for (const std::string& error : c.errors) EXPECT_THAT(messages(log), Contains(error));
    // The line naming the strategy must be absent: the check ends before any release is selected.
    EXPECT_THAT(messagesAbout(log, "Deciding on update"), IsEmpty());
  }
}

TEST_F(UpdateDecisionTest, AManifestWithinTheLimitsIsRead) {
  installAll("old", "old");
  // Exactly 8388608 bytes is still accepted, while the test above refuses 8388609. Together they
  // fix the limit to the byte.
  serve(kReleaseFile, paddedTo(8 << 20, manifestOffering("100", "c", "j")));
  // A redirect is followed when it ends on HTTPS, even if it began on plain HTTP. Compare the
  // refused redirect in the test above, which leads the other way.
  const std::string cases[] = {
      releaseUrl(),
      server.https_url("/redirect?to=" + releaseUrl()),
      server.http_url("/redirect?to=" + releaseUrl()),
  };
  for (const std::string& url : cases) {
    SCOPED_TRACE(url);
    const auto decision = decideAt(url);
    ASSERT_TRUE(decision->bootstrapEntry.has_value());
    EXPECT_EQ(decision->bootstrapEntry->version, "100");
    EXPECT_TRUE(decision->needsUpdate());
  }
}

TEST_F(UpdateDecisionTest, AManifestThatDripsEndsTheCheckWithNothingDue) {
  installAll("old", "old");
  // 50 bytes a second: above the low-speed limit, so only the time limit
  // of the check ends it.
  CapturedLog log;
  // At this rate the 100000 bytes would take 2000 seconds. The outcome is the same as for a
  // manifest that could not be fetched: no entries, and nothing due although old versions are
  // installed.
  const auto decision = decideAt(server.https_url("/slow?bytes=100000&chunk=5&delay_ms=100"));
  EXPECT_FALSE(decision->needsUpdate());
  EXPECT_FALSE(decision->bootstrapEntry || decision->coreEntry || decision->jreEntry);
  EXPECT_THAT(messages(log), Contains("Error Could not get manifest from ferrow backend."));
}

TEST_F(UpdateDecisionTest, TheBehaviourDecidesWhetherAReleaseIsDue) {
  const std::string kCurrent =
      "Info Version of launcher-bootstrap is current, no action is necessary.";
  struct Case {
    UpdateBehaviour behaviour;
    std::string offered;
    // Whether the bootstrap itself is due. Forcing makes it due at an equal version, and ignoring
    // keeps it from being due at a different one.
    bool due;
    std::vector<std::string> lines;  // those about the bootstrap after the strategy line
  };
  // The version comparison is logged under every behaviour, and the behaviour adds its own line
  // after it. A forced update of a current bootstrap thus logs both "is current" and "update
  // forced", and a plain current one logs a single line.
  const Case cases[] = {
      {UpdateBehaviour::IfNeeded, ownVersion(), false, {kCurrent}},
      {UpdateBehaviour::IfNeeded, "99", true,
       {"Info We should change launcher-bootstrap from " + ownVersion() + " to 99",
        "Info launcher-bootstrap update is needed."}},
      {UpdateBehaviour::Force, ownVersion(), true,
       {kCurrent, "Info launcher-bootstrap update forced"}},
      {UpdateBehaviour::Ignore, "99", false,
       {"Info We should change launcher-bootstrap from " + ownVersion() + " to 99",
        "Info launcher-bootstrap update ignored because of command line options or previous "
        "update failure."}},
      {UpdateBehaviour::Ignore, ownVersion(), false,
       {kCurrent,
        "Info launcher-bootstrap update ignored because of command line options or previous "
        "update failure."}},
  };
  // The launcher and the runtime already have the versions on offer, so under IfNeeded and Ignore
  // the overall result depends on the bootstrap alone.
  installAll("c", "j");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.behaviour)) + " offering " + c.offered);
    serve(kReleaseFile, manifestOffering(c.offered, "c", "j"));
    // Changed in the fixture's settings before the decision is made, because the behaviour is
    // applied while deciding.
    settings.updateBehaviour = c.behaviour;
    CapturedLog log;

    const auto decision = decide();

    ASSERT_TRUE(decision->bootstrapEntry.has_value());
    EXPECT_EQ(decision->bootstrapEntry->version, c.offered);
    EXPECT_EQ(decision->bootstrapEntry->url, "https://releases.invalid/" + c.offered + ".json");
    EXPECT_EQ(decision->bootstrapEntry->sha1, "sha1-of-" + c.offered);
    EXPECT_EQ(decision->bootstrapNeedsUpdate, c.due);
    // Forcing makes the whole decision due without regard to versions; otherwise it follows the
    // bootstrap here.
    EXPECT_EQ(decision->needsUpdate(), c.due || c.behaviour == UpdateBehaviour::Force);
    // Compares the complete list in order, so an extra line about the bootstrap fails the row too.
    EXPECT_THAT(messagesAbout(log, "launcher-bootstrap"), ElementsAreArray(c.lines));
  }
}

TEST_F(UpdateDecisionTest, ThePreferencesSteerTheSelection) {
  // Both releases stand in one list, and the first is made with a second argument of 0. The
  // snapshot strategy takes that first one, while the strategy logged as 2 passes over it and
  // takes "11".
  serve(kReleaseFile, manifest({{"launcher-bootstrap", {release("10", 0), release("11")}}}));
  struct Case {
    std::string preferences;
    std::string chosen;
    std::string strategyLine;
  };
  // The second row names no strategy, and the device ID alone leads to strategy 2. 4294967295 is
  // the largest value of 32 unsigned bits, so the logged ID shows that it is neither cut nor
  // turned negative.
  const Case cases[] = {
      {R"({"deviceId": 5, "channel": "release", "updateStrategy": "snapshots"})", "10",
       "Info Deciding on update with strategy 1 and clientID 5"},
      {R"({"deviceId": 4294967295, "channel": "release"})", "11",
       "Info Deciding on update with strategy 2 and clientID 4294967295"},
  };
  for (const Case& c : cases) {
    preferences(c.preferences);
    CapturedLog log;

    const auto decision = decide();

    ASSERT_TRUE(decision->bootstrapEntry.has_value());
    EXPECT_EQ(decision->bootstrapEntry->version, c.chosen);
    EXPECT_THAT(messages(log), Contains(c.strategyLine));
  }
}

TEST_F(UpdateDecisionTest, TheInstalledVersionIsTheVersionFileAsItIs) {
  const std::string longFile(200, 'v');
  struct Case {
    const char* what;
    std::optional<std::string> file;  // none: no ".version" file
    bool due;
    std::string installedAs;
  };
  // The content is compared byte for byte: "7" and a line feed is not "7", so an update is due. At
  // most 128 bytes are read, hence 200 bytes show up as 128. An empty file gives an empty version,
  // and a missing one gives "unknown".
  const Case cases[] = {
      {"the offered version", "7", false, ""},
      {"with a line feed", "7\n", true, "7\n"},
      {"200 bytes", longFile, true, longFile.substr(0, 128)},
      {"empty", "", true, ""},
      {"missing", std::nullopt, true, "unknown"},
  };
  // The bootstrap and the runtime are offered at the versions they already have, so the launcher's
  // version file alone decides each row.
  serve(kReleaseFile, manifestOffering(ownVersion(), "7", "8"));
  installed("work/runtime/jre-x64", "8");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears away the file of the row before, so that the last row really has none. The result is
    // not looked at, since there may be nothing to remove.
    std::remove((env.folder() / "work/launcher/.version").toUnixyPath().c_str());
    if (c.file) installed("work/launcher", *c.file);
    CapturedLog log;

    const auto decision = decide();

    EXPECT_EQ(decision->coreNeedsUpdate, c.due);
    EXPECT_EQ(decision->needsUpdate(), c.due);
    EXPECT_FALSE(decision->jreNeedsUpdate);
    EXPECT_FALSE(decision->bootstrapNeedsUpdate);
    if (c.due) {
      EXPECT_THAT(messages(log),
                  Contains("Info We should change launcher-core from " + c.installedAs + " to 7"));
    }
    // Tells an empty file from a missing one: both make the update due, but the missing file alone
    // logs that it could not be opened.
    const bool opened = !messagesAbout(log, "Error opening: ").empty();
    EXPECT_EQ(opened, !c.file.has_value());
  }
}

TEST_F(UpdateDecisionTest, AMissingRuntimeIsDueAndAMissingComponentIsNot) {
  installed("work/launcher", "c");
  serve(kReleaseFile, manifestOffering(ownVersion(), "c", "8"));
  CapturedLog log;
  auto decision = decide();
  EXPECT_TRUE(decision->jreNeedsUpdate);
  EXPECT_TRUE(decision->needsUpdate());
  EXPECT_THAT(messagesAbout(log, "jre-x64"),
              ElementsAre("Info We should change jre-x64 from unknown to 8",
                          "Info jre-x64 update is needed."));

  // The runtime is absent from this manifest, while the launcher is present with an empty list of
  // releases. The two cases log different warnings and then the same error, and neither counts as
  // due, although the runtime is still not installed.
  serve(kReleaseFile, manifest({{"launcher-bootstrap", {release(ownVersion())}},
                                {"launcher-core", {}}}));
  // Covers the second decision only, so the exact lists below do not contain lines from the first.
  CapturedLog withoutRuntime;
  decision = decide();
  EXPECT_FALSE(decision->jreEntry || decision->coreEntry);
  EXPECT_FALSE(decision->needsUpdate());
  EXPECT_THAT(messagesAbout(withoutRuntime, "jre-x64"),
              ElementsAre("Warning Remote manifest has no jre-x64 component.",
                          "Error We cannot update jre-x64 because the manifest is not known."));
  EXPECT_THAT(messagesAbout(withoutRuntime, "launcher-core"),
              ElementsAre("Warning There is no launcher-core release to change to.",
                          "Error We cannot update launcher-core because the manifest is not known."));
}

TEST_F(UpdateDecisionTest, InvalidatingRemovesBothVersionFiles) {
  installed("work/launcher", "c");
  serve(kReleaseFile, manifestOffering(ownVersion(), "c", "8"));
  auto decision = decide();

  CapturedLog withoutRuntime;
  // The runtime's folder does not exist yet. That is logged as an error, but it does not keep the
  // launcher's version file from being removed.
  decision->invalidateVersions();
  EXPECT_FALSE(env.folder().present("work/launcher/.version"));
  EXPECT_THAT(messages(withoutRuntime),
              ElementsAre("Error Couldn't find absolute path to jre component: No such file or "
                          "directory"));

  // Installed after the decision was made, and the same decision object removes it below. The
  // folder is therefore looked up on each call and not remembered from deciding.
  installed("work/runtime/jre-x64", "8");
  CapturedLog withBoth;
  decision->invalidateVersions();
  EXPECT_FALSE(env.folder().present("work/runtime/jre-x64/.version"));
  EXPECT_THAT(messages(withBoth), IsEmpty());  // the launcher's file was gone already
}

// Refusals and I/O errors cannot be made on the disk for root: the file
// system the decision is given makes them. A version that cannot be read
// counts as not installed; preferences that cannot be read leave the
// release channel.
TEST_F(UpdateDecisionTest, FaultsOfTheGivenFileSystem) {
  using brenik::test::faulty_filesystem;
  using brenik::test::fs_operation;
  struct Case {
    fs_operation op;
    const char* where;  // below the scratch root
    int error;
    bool coreDue, runtimeDue;
    // Tells which channel was in force: the beta file as the preferences ask, or the release file
    // when they cannot be read. It refers to a name constant and holds no copy.
    const std::string& manifestFile;
    std::string logged;  // part of a line about the fault, "" for none
  };
  // The first row puts the fault on a path that plays no part, to show the results without one. In
  // the others the component whose version cannot be read becomes due and the other one does not.
  const Case cases[] = {
      {fs_operation::exists, "unrelated", EIO, false, false, kBetaFile, ""},
      {fs_operation::read_file, "work/launcher/.version", EIO, true, false, kBetaFile,
       "Error message: Input/output error"},
      {fs_operation::open_file, "work/runtime/jre-x64/.version", EACCES, false, true, kBetaFile,
       "Error message: Permission denied"},
      {fs_operation::absolute_path, "work/launcher", EIO, true, false, kBetaFile,
       "Info We should change launcher-core from unknown to 7"},
      {fs_operation::open_file, "work/launcher_settings.json", EACCES, false, false, kReleaseFile,
       "Failed to open configuration file: Permission denied"},
  };
  // Both files offer the same versions, so falling back to the release channel changes the printed
  // URL and nothing else.
  serve(kReleaseFile, manifestOffering(ownVersion(), "7", "8"));
  serve(kBetaFile, manifestOffering(ownVersion(), "7", "8"));
  preferences(R"({"channel": "beta"})");
  // Matches the versions on offer, so an update that is due in a row can come only from its fault.
  installAll("7", "8");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    faulty_filesystem fs;
    // Set before deciding, as the version files and the preferences are read during that call.
    fs.fail(c.op, faulty_filesystem::exactly(env.folder() / c.where), c.error);
    CapturedLog log;
    std::string printed;

    const auto decision = decideThrough(fs, &printed);

    EXPECT_EQ(printed, server.https_url("/files/" + c.manifestFile) + "\n");
    EXPECT_EQ(decision->coreNeedsUpdate, c.coreDue);
    EXPECT_EQ(decision->jreNeedsUpdate, c.runtimeDue);
    if (!c.logged.empty()) {
      EXPECT_THAT(messages(log), Contains(HasSubstr(c.logged)));
    }
  }
}

TEST_F(UpdateDecisionTest, InvalidatingGoesThroughTheGivenFileSystem) {
  installAll("7", "8");
  serve(kReleaseFile, manifestOffering(ownVersion(), "7", "8"));
  // Made through the ordinary file system. The faulty one is handed to the removal alone, so the
  // refusal below cannot have affected the decision.
  auto decision = decide();
  brenik::test::faulty_filesystem fs;
  fs.fail(brenik::test::fs_operation::remove_impl,
          brenik::test::faulty_filesystem::exactly(env.folder() / "work/launcher/.version"),
          EACCES);
  CapturedLog log;
  decision->invalidateVersions(fs);
  // The refused file stays with its content, and the runtime's file is removed all the same: the
  // first failure is logged and does not end the call.
  EXPECT_EQ(env.folder().read("work/launcher/.version"), "7");
  EXPECT_FALSE(env.folder().present("work/runtime/jre-x64/.version"));
  EXPECT_THAT(messages(log),
              ElementsAre("Error Couldn't remove launcher component .version: Permission denied"));
}

// A killed update leaves its folder with entries but no ".version". A start
// that has the manifest updates such a folder; one without it must not run
// the core from it. Each way of not having the manifest meets each state of
// the launcher folder and of the runtime folder, the other folder complete.
TEST_F(UpdateDecisionTest, WithoutAManifestAFolderWithoutItsVersionFileIsNotStarted) {
  using brenik::test::faulty_filesystem;
  using brenik::test::fs_operation;
  enum class Fetch { NotServed, TimedOut, NotAManifest, Read, Refused };
  struct Outcome {
    const char* what;
    Fetch fetch;
  };
  // The refused connection stops the server: it comes last.
  const Outcome outcomes[] = {{"not served", Fetch::NotServed},
                              {"timed out", Fetch::TimedOut},
                              {"not a manifest", Fetch::NotAManifest},
                              {"read", Fetch::Read},
                              {"refused", Fetch::Refused}};
  struct State {
    const char* what;
    bool entries, versionFile, unreadable;
  };
  const State states[] = {{"missing", false, false, false},
                          {"empty", false, false, false},
                          {"entries without .version", true, false, false},
                          {"entries and .version", true, true, false},
                          {"unreadable, without .version", true, false, true}};
  const std::string folders[] = {"work/launcher", "work/runtime/jre-x64"};
  const auto lay = [this](const std::string& folder, const State& state) {
    std::filesystem::remove_all((env.folder() / folder).toUnixyPath());
    if (std::string(state.what) != "missing") env.folder().make_folder(folder);
    if (state.entries) env.folder().write(folder + "/lib/part.bin", "part of a release");
    if (state.versionFile) installed(folder, "7");
  };
  for (const Outcome& outcome : outcomes) {
    SCOPED_TRACE(outcome.what);
    installAll("7", "8");
    serve(kReleaseFile, outcome.fetch == Fetch::NotAManifest
                            ? R"({"launcher-core": 5})"
                            : manifestOffering(ownVersion(), "7", "8"));
    std::string url = releaseUrl();
    if (outcome.fetch == Fetch::NotServed) url = server.https_url("/files/nothing-here.json");
    if (outcome.fetch == Fetch::TimedOut) url = server.https_url("/gate/never-opened");
    if (outcome.fetch == Fetch::Refused) server.stop();
    const auto decision = decideAt(url);
    const bool manifestRead = outcome.fetch == Fetch::Read;

    for (const std::string& folder : folders) {
      for (const State& state : states) {
        SCOPED_TRACE(folder + ": " + state.what);
        installAll("7", "8");
        lay(folder, state);
        faulty_filesystem fs;
        if (state.unreadable) {
          fs.fail(fs_operation::open_directory, faulty_filesystem::exactly(env.folder() / folder),
                  EACCES);
        }
        const bool refused = !manifestRead && state.entries && !state.versionFile &&
                             !state.unreadable;
        CapturedLog log;

        EXPECT_EQ(decision->mayStartInstalledComponents(fs), !refused);

        const auto refusals = messagesAbout(log, "holds files but no .version");
        ASSERT_EQ(refusals.size(), refused ? 1u : 0u);
        if (refused) {
          EXPECT_THAT(refusals[0], HasSubstr("Error The "));
          EXPECT_THAT(refusals[0], HasSubstr((env.folder() / folder).toUnixyPath()));
        }
      }
    }
  }
}

}  // namespace
