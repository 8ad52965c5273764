// Choosing a release by strategy, rollout progress and client group.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ferrow/Manifests.h"
#include "ferrow/ReleaseSelection.h"

namespace ferrow {
namespace {

// Runs selectSuitableRelease over small release lists and checks which element comes back. Table
// rows give group and progress pairs, which releasesOf turns into Release objects in the same
// order. The result points into that vector, so its distance from the start is compared with the
// expected index. An empty list has no index to expect and is tested apart, against null.
struct Rollout {
  std::uint32_t group;
  std::int32_t progress;
};

std::vector<Release> releasesOf(const std::vector<Rollout>& rollouts) {
  std::vector<Release> releases;
  for (const Rollout& r : rollouts) {
    Release release;
    release.availability.group = r.group;
    release.availability.progress = r.progress;
    releases.push_back(std::move(release));
  }
  return releases;
}

struct SelectionCase {
  const char* name;
  // A plain number, so that rows can also hold values outside the known strategies, such as 5 and
  // -1.
  std::int32_t strategy;
  std::uint32_t clientId;
  std::vector<Rollout> releases;
  int expected;  // index of the chosen release
};

TEST(ReleaseSelectionTest, PicksByStrategy) {
  // In the experiment rows a release matches when (group XOR client) mod 100 is below its
  // progress: group 0 and client 7 give 7, so progress 8 matches and 7 does not. Progress -1
  // matches too, and without a match the last release is taken.
  const SelectionCase cases[] = {
      {"stable takes the first complete", 0, 0, {{0, 0}, {0, 50}, {0, 100}, {0, 100}}, 2},
      {"stable falls back to the last", 0, 0, {{0, 0}, {0, 50}}, 1},
      {"stable counts a negative progress as complete", 0, 0, {{0, 50}, {0, -1}, {0, 100}}, 1},
      {"stable needs more than 99", 0, 0, {{0, 99}, {0, 101}}, 1},
      {"snapshots take the first, not started", 1, 0, {{0, 0}, {0, 100}}, 0},
      {"experiment covers a client below progress", 2, 7, {{0, 8}, {0, 100}}, 0},
      {"experiment skips a client at progress", 2, 7, {{0, 7}, {0, 100}}, 1},
      {"experiment never takes progress 0", 2, 0, {{0, 0}, {0, 100}, {0, 0}}, 1},
      {"experiment falls back to the last", 2, 99, {{0, 0}, {0, 50}, {0, 0}}, 2},
      {"experiment with 100 covers everyone", 2, 99, {{5, 100}, {0, 100}}, 0},
      {"experiment with -1 covers everyone", 2, 99, {{0, -1}, {0, 100}}, 0},
      // 2147483648 mod 100 is 48: the XOR is taken on all 32 bits first.
      {"experiment mixes the high group bit", 2, 0, {{2147483648u, 48}, {2147483648u, 49}}, 1},
      // 0xF0 XOR 0x0F is 255, which is 55 mod 100.
      {"experiment mixes group and client", 2, 0x0F, {{0xF0, 55}, {0xF0, 56}}, 1},
      {"unknown strategies behave as experiment", 5, 7, {{0, 7}, {0, 8}, {0, 100}}, 1},
      {"negative strategies behave as experiment", -1, 7, {{0, 7}, {0, 8}}, 1},
  };
  for (const SelectionCase& c : cases) {
    const std::vector<Release> releases = releasesOf(c.releases);
    const Release* chosen =
        selectSuitableRelease(releases, static_cast<SelectionStrategy>(c.strategy), c.clientId);
    // Must stop the test on null, because the subtraction below is only defined for a pointer into
    // releases.
    ASSERT_NE(chosen, nullptr) << c.name;
    EXPECT_EQ(chosen - releases.data(), c.expected) << c.name;
  }
}

TEST(ReleaseSelectionTest, EmptyListGivesNullWhateverTheStrategy) {
  const std::vector<Release> none;
  for (const std::int32_t strategy : {0, 1, 2, 9}) {
    EXPECT_EQ(selectSuitableRelease(none, static_cast<SelectionStrategy>(strategy), 3), nullptr)
        << strategy;
  }
}

}  // namespace
}  // namespace ferrow
