// Deciding one component: the release chosen, whether it is due, and the
// lines said on the way, for every kind of manifest entry and behaviour.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ferrow/Manifests.h"
#include "ferrow/ReleaseSelection.h"
#include "utils/Settings.h"
#include "utils/UpdateDecision.h"
#include "utils/UpdatePreferences.h"

namespace {

using ferrow::SelectionStrategy;
using ::testing::ElementsAreArray;

// Runs decideComponent over a table of manifests, preferences, installed versions and behaviours,
// and checks the whole decision: its lines, its due flag and its entry. Releases are built so that
// their address, checksum and size follow from the version name, which lets a row state only the
// version it expects and the loop derive the rest. Lines are flattened to short strings with a
// severity letter, so a row compares text, severity and order at once.
constexpr char kName[] = "launcher-core";

// A release of `version`; its manifest's fields are derived from the name.
ferrow::Release release(const std::string& version, std::int32_t progress = 100) {
  // The availability group keeps its default; only the progress is set, since the rollout rows
  // depend on it.
  ferrow::Release made;
  made.version.name = version;
  made.availability.progress = progress;
  made.manifest.url = "https://releases.invalid/" + version + ".json";
  made.manifest.sha1 = "sha1-of-" + version;
  // The size is the length of the name, so "2.0" gives 3 and "3.0-pre" gives 7. An entry mixing
  // fields of two releases therefore fails the checks at the end of the loop.
  made.manifest.size = version.size();
  return made;
}

// "W text" for a Warning line, "I"/"E" for Info/Error.
std::vector<std::string> describe(const std::vector<DecisionLine>& lines) {
  std::vector<std::string> out;
  for (const DecisionLine& line : lines) {
    // Any other severity becomes "? ", which no expected line starts with, so it fails the
    // comparison instead of passing for a known one.
    const char* letter = line.severity == logging::Severity::Info      ? "I "
                         : line.severity == logging::Severity::Warning ? "W "
                         : line.severity == logging::Severity::Error   ? "E "
                                                                       : "? ";
    out.push_back(letter + line.text);
  }
  return out;
}

// One row of the table, filled by position, so a new field must be added to the rows in the same
// place. `chosen` and `due` are separate: a current component has an entry but is not due, while
// one without an entry is not due even when forced.
struct DecisionCase {
  const char* label;
  ferrow::ProductManifest products;
  SelectionStrategy strategy;
  unsigned clientGroup;
  std::string installed;
  UpdateBehaviour behaviour;
  std::optional<std::string> chosen;  // the entry's version, if any
  bool due;
  std::vector<std::string> lines;
};

// Fits only rows with StableVersions and client group 7, because both values are part of the text.
// Rows with another strategy or group spell out their own line.
const std::string kDeciding = "I Deciding on update with strategy 0 and clientID 7";
// Expected last both for a component absent from the manifest and for one whose release list is
// empty; the warning before it tells the two apart.
const std::string kUnknown = "E We cannot update launcher-core because the manifest is not known.";
const std::string kIgnored =
    "I launcher-core update ignored because of command line options or previous update failure.";
const std::string kCurrent = "I Version of launcher-core is current, no action is necessary.";

// Made by a cast instead of from an enumerator. Its row expects the same lines and due flag as
// Force gives for an installed "2.0".
const UpdateBehaviour kBeyondForce = static_cast<UpdateBehaviour>(3);

TEST(ComponentDecisionTest, DecidesByManifestVersionAndBehaviour) {
  // Shared by the rows that vary only the installed version, the behaviour or the strategy.
  const ferrow::ProductManifest offered{{kName, {release("2.0")}}};
  // A missing component gets no "Deciding" line but an empty release list does, so the lookup
  // comes before the selection. Versions are compared exactly: a trailing line feed or a change of
  // case makes them differ. In the rollout rows 3.0-pre stands first with progress 0: the stable
  // strategy passes over it to 2.0, which is installed and so not due, while snapshots take
  // 3.0-pre and make it due.
  const std::vector<DecisionCase> cases = {
      {"component missing", {{"jre-x64", {release("2.0")}}}, SelectionStrategy::StableVersions,
       7, "1.0", UpdateBehaviour::IfNeeded, std::nullopt, false,
       {"W Remote manifest has no launcher-core component.", kUnknown}},
      {"missing even when forced", {}, SelectionStrategy::StableVersions, 7, "1.0",
       UpdateBehaviour::Force, std::nullopt, false,
       {"W Remote manifest has no launcher-core component.", kUnknown}},
      {"no release", {{kName, {}}}, SelectionStrategy::StableVersions, 7, "1.0",
       UpdateBehaviour::Force, std::nullopt, false,
       {kDeciding, "W There is no launcher-core release to change to.", kUnknown}},
      {"current", offered, SelectionStrategy::StableVersions, 7, "2.0",
       UpdateBehaviour::IfNeeded, "2.0", false, {kDeciding, kCurrent}},
      {"current but forced", offered, SelectionStrategy::StableVersions, 7, "2.0",
       UpdateBehaviour::Force, "2.0", true,
       {kDeciding, kCurrent, "I launcher-core update forced"}},
      {"beyond force forces", offered, SelectionStrategy::StableVersions, 7, "2.0", kBeyondForce,
       "2.0", true, {kDeciding, kCurrent, "I launcher-core update forced"}},
      {"current and ignored", offered, SelectionStrategy::StableVersions, 7, "2.0",
       UpdateBehaviour::Ignore, "2.0", false, {kDeciding, kCurrent, kIgnored}},
      {"other version", offered, SelectionStrategy::StableVersions, 7, "1.0",
       UpdateBehaviour::IfNeeded, "2.0", true,
       {kDeciding, "I We should change launcher-core from 1.0 to 2.0",
        "I launcher-core update is needed."}},
      {"other version ignored", offered, SelectionStrategy::StableVersions, 7, "1.0",
       UpdateBehaviour::Ignore, "2.0", false,
       {kDeciding, "I We should change launcher-core from 1.0 to 2.0", kIgnored}},
      {"a line end makes it differ", offered, SelectionStrategy::StableVersions, 7, "2.0\n",
       UpdateBehaviour::IfNeeded, "2.0", true,
       {kDeciding, "I We should change launcher-core from 2.0\n to 2.0",
        "I launcher-core update is needed."}},
      {"case counts", {{kName, {release("2.0-rc")}}}, SelectionStrategy::StableVersions, 7,
       "2.0-RC", UpdateBehaviour::IfNeeded, "2.0-rc", true,
       {kDeciding, "I We should change launcher-core from 2.0-RC to 2.0-rc",
        "I launcher-core update is needed."}},
      {"stable skips a partial rollout", {{kName, {release("3.0-pre", 0), release("2.0")}}},
       SelectionStrategy::StableVersions, 7, "2.0", UpdateBehaviour::IfNeeded, "2.0", false,
       {kDeciding, kCurrent}},
      {"snapshots take the first", {{kName, {release("3.0-pre", 0), release("2.0")}}},
       SelectionStrategy::Snapshots, std::numeric_limits<unsigned>::max(), "2.0",
       UpdateBehaviour::IfNeeded, "3.0-pre", true,
       {"I Deciding on update with strategy 1 and clientID 4294967295",
        "I We should change launcher-core from 2.0 to 3.0-pre",
        "I launcher-core update is needed."}},
      {"unknown installed version", offered, SelectionStrategy::ControlledExperiment, 0,
       "unknown", UpdateBehaviour::IfNeeded, "2.0", true,
       {"I Deciding on update with strategy 2 and clientID 0",
        "I We should change launcher-core from unknown to 2.0",
        "I launcher-core update is needed."}},
  };
  for (const DecisionCase& c : cases) {
    SCOPED_TRACE(c.label);
    UpdatePreferences preferences;
    preferences.strategy = c.strategy;
    preferences.clientGroup = c.clientGroup;
    const ComponentDecision decision =
        decideComponent(c.products, preferences, kName, c.installed, c.behaviour);
    // Compares count and order as well as text, so an extra or misplaced line fails the row.
    EXPECT_THAT(describe(decision.lines), ElementsAreArray(c.lines));
    EXPECT_EQ(decision.due, c.due);
    // This has to be an ASSERT: the checks below dereference both optionals, and a mismatch would
    // read an empty one. A failure ends the test, so later rows do not run.
    ASSERT_EQ(decision.entry.has_value(), c.chosen.has_value());
    // Here both sides are empty, as in the missing and no-release rows, and there is nothing left
    // to compare.
    if (!decision.entry) continue;
    EXPECT_EQ(decision.entry->version, *c.chosen);
    EXPECT_EQ(decision.entry->url, "https://releases.invalid/" + *c.chosen + ".json");
    EXPECT_EQ(decision.entry->sha1, "sha1-of-" + *c.chosen);
    EXPECT_EQ(decision.entry->size, c.chosen->size());
  }
}

}  // namespace
