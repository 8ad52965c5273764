// What the hand-over makes of a decision: the updates found due, the mark
// a relaunched instance gets, and an update that is due again right after
// it was handed over.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "RelaunchMarker.h"
#include "UpdaterHandOver.h"
#include "application/utils/decision_fixture.h"
#include "utils/LauncherConfiguration.h"

// Found by argument-dependent lookup, so beside the record's own namespace.
bool operator==(const DueUpdate& a, const DueUpdate& b) {
  // All three fields count, so a wrong installed version fails a row even when the component and
  // the wanted version agree.
  return a.component == b.component && a.wanted == b.wanted && a.installed == b.installed;
}

// Used by GoogleTest in failure messages, giving for example "launcher-core c2 over c1" instead of
// raw bytes.
void PrintTo(const DueUpdate& due, std::ostream* out) {
  *out << due.component << " " << due.wanted << " over " << due.installed;
}

namespace {

using namespace decision_testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Longer than the part of a ".version" file that is read.
const std::string kLongVersion = std::string(150, 'v');

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class DueUpdatesTest : public UpdateDecisionTest {};

TEST_F(DueUpdatesTest, ListsTheFlaggedComponentsWithTheVersionWantedAndTheOneInstalled) {
  struct Case {
    const char* what;
    UpdateBehaviour behaviour;
    std::string bootstrap;
    std::vector<DueUpdate> due;
  };
  // The updates are expected in the order bootstrap, core, runtime. The installed bootstrap
  // version is the build's own, while the other two come from ".version" files. The forced row
  // lists the bootstrap although the wanted and installed versions are equal.
  const Case cases[] = {
      {"all due", UpdateBehaviour::IfNeeded, "99",
       {{"launcher-bootstrap", "99", ownVersion()},
        {"launcher-core", "c2", "c1"},
        {"jre-x64", "j2", "j1"}}},
      {"bootstrap current", UpdateBehaviour::IfNeeded, ownVersion(),
       {{"launcher-core", "c2", "c1"}, {"jre-x64", "j2", "j1"}}},
      {"ignored", UpdateBehaviour::Ignore, "99", {}},
      {"forced", UpdateBehaviour::Force, ownVersion(),
       {{"launcher-bootstrap", ownVersion(), ownVersion()},
        {"launcher-core", "c2", "c1"},
        {"jre-x64", "j2", "j1"}}},
  };
  installAll("c1", "j1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The manifest and the behaviour must be set before decide(), which builds a new configuration
    // from them for each row.
    serve(kReleaseFile, manifestOffering(c.bootstrap, "c2", "j2"));
    settings.updateBehaviour = c.behaviour;

    EXPECT_EQ(decide()->dueUpdates(), c.due);
  }
}

TEST_F(DueUpdatesTest, TheMarkListsWhatOneRunOfTheUpdaterInstalls) {
  struct Case {
    const char* what;
    UpdateBehaviour behaviour;
    std::string bootstrap;
    std::string core;
    RelaunchMarker marker;
  };
  const Case cases[] = {
      // A run that updated the bootstrap ends there.
      {"bootstrap and core due", UpdateBehaviour::IfNeeded, "99", "c2",
       {{"launcher-bootstrap", "99"}}},
      {"core and runtime due", UpdateBehaviour::IfNeeded, ownVersion(), "c2",
       {{"launcher-core", "c2"}, {"jre-x64", "j2"}}},
      {"forced", UpdateBehaviour::Force, "99", "c1",
       {{"launcher-bootstrap", "99"}, {"launcher-core", "c1"}, {"jre-x64", "j2"}}},
  };
  installAll("c1", "j1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    serve(kReleaseFile, manifestOffering(c.bootstrap, c.core, "j2"));
    settings.updateBehaviour = c.behaviour;

    EXPECT_EQ(handOverMarker(*decide(), {}), c.marker);
  }
}

TEST_F(DueUpdatesTest, AnUpdateDueAgainForTheVersionItWasHandedOverForIsNotHandedOverAgain) {
  const std::string kNotAgain = ", so the update is not handed over again.";
  struct Case {
    const char* what;
    std::string bootstrap;  // offered
    std::string core;       // offered and installed
    RelaunchMarker marker;
    bool repeats;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"not marked", "1.0", "c1", {}, false, {}},
      {"bootstrap again", "1.0", "c1", {{"launcher-bootstrap", "1.0"}}, true,
       {"Error The updater ran for launcher-bootstrap 1.0 but the installed version is still " +
        ownVersion() + kNotAgain}},
      // A backend that alternates between versions gets one hand-over.
      {"manifest moved on", "1.1", "c1", {{"launcher-bootstrap", "1.0"}}, true,
       {"Error The updater ran for launcher-bootstrap 1.0 but 1.1 is due now over the "
        "installed " + ownVersion() + ", so the update is not handed over again before the "
        "next start."}},
      {"another component", "1.0", "c1", {{"launcher-core", "c1"}}, false, {}},
      {"a version the file cannot hold", ownVersion(), kLongVersion,
       {{"launcher-core", kLongVersion}}, true,
       {"Error The updater ran for launcher-core " + kLongVersion +
        " but the installed version is still " + kLongVersion.substr(0, 128) + kNotAgain}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    installAll(c.core, "j1");
    serve(kReleaseFile, manifestOffering(c.bootstrap, c.core, "j1"));
    const auto decision = decide();
    ASSERT_TRUE(decision->needsUpdate());
    CapturedLog log;

    EXPECT_EQ(repeatsHandOver(*decision, c.marker), c.repeats);

    EXPECT_EQ(messages(log), c.lines);
  }
}

TEST_F(DueUpdatesTest, ARelaunchedInstanceHandsOverWhatItsMarkDoesNotListAndNothingElse) {
  const std::string kNotAgain = ", so the update is not handed over again.";
  const std::string kNotBeforeNext =
      ", so the update is not handed over again before the next start.";
  struct Case {
    const char* what;
    std::string bootstrap, core, jre;  // offered; c1 and j1 are installed
    RelaunchMarker handedOver;
    bool startsCore;
    RelaunchMarker marker;  // of the hand-over, when there is one
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a repeating bootstrap: the components now", "99", "c2", "j2",
       {{"launcher-bootstrap", "99"}}, false,
       {{"launcher-bootstrap", "99"}, {"launcher-core", "c2"}, {"jre-x64", "j2"}}, {}},
      {"listed at another version: the components alone", "99", "c2", "j1",
       {{"launcher-bootstrap", "98"}}, false,
       {{"launcher-bootstrap", "98"}, {"launcher-core", "c2"}}, {}},
      {"a fresh bootstrap goes alone", "99", "c3", "j2",
       {{"launcher-core", "c2"}, {"jre-x64", "j2"}}, false,
       {{"launcher-bootstrap", "99"}, {"launcher-core", "c2"}, {"jre-x64", "j2"}}, {}},
      {"the runtime listed, the core not", ownVersion(), "c2", "j2", {{"jre-x64", "j2"}}, false,
       {{"launcher-core", "c2"}, {"jre-x64", "j2"}}, {}},
      {"every due one listed", "99", "c2", "j1",
       {{"launcher-bootstrap", "99"}, {"launcher-core", "c2"}, {"jre-x64", "j2"}}, true, {},
       {"Error The updater ran for launcher-bootstrap 99 but the installed version is still " +
            ownVersion() + kNotAgain,
        "Error The updater ran for launcher-core c2 but the installed version is still c1" +
            kNotAgain}},
      {"every due one listed, at other versions", "98", "c3", "j2",
       {{"launcher-bootstrap", "99"}, {"launcher-core", "c2"}, {"jre-x64", "j2"}}, true, {},
       {"Error The updater ran for launcher-bootstrap 99 but 98 is due now over the installed " +
            ownVersion() + kNotBeforeNext,
        "Error The updater ran for launcher-core c2 but c3 is due now over the installed c1" +
            kNotBeforeNext,
        "Error The updater ran for jre-x64 j2 but the installed version is still j1" +
            kNotAgain}},
  };
  installAll("c1", "j1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    serve(kReleaseFile, manifestOffering(c.bootstrap, c.core, c.jre));
    const auto decision = decide();
    ASSERT_TRUE(decision->needsUpdate());
    CapturedLog log;

    EXPECT_EQ(repeatsHandOver(*decision, c.handedOver), c.startsCore);

    EXPECT_EQ(messages(log), c.lines);
    if (!c.startsCore) {
      EXPECT_EQ(handOverMarker(*decision, c.handedOver), c.marker);
    }
  }
}

}  // namespace
