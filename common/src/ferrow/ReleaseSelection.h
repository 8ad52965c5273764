// Choosing which release of a component to install.

#ifndef BRENIK_FERROW_RELEASESELECTION_H_
#define BRENIK_FERROW_RELEASESELECTION_H_

#include <cstdint>
#include <vector>

#include "ferrow/Manifests.h"

namespace ferrow {

// How a release is chosen from a component's list. Any value other than
// StableVersions and Snapshots behaves as ControlledExperiment.
enum class SelectionStrategy : std::int32_t {
  // The first release whose rollout is complete (progress above 99).
  StableVersions = 0,
  // The first release.
  Snapshots = 1,
  // The first release whose rollout covers the client.
  ControlledExperiment = 2,
};

// The chosen element of `releases`, or the last one when none qualifies;
// null only for an empty list. A release's progress is taken as an unsigned
// 32-bit number, so a negative progress counts as complete and as covering
// every client. A partial rollout covers the client when
// (group XOR clientId) mod 100 is below the progress. The pointer lives as
// long as the vector.
const Release* selectSuitableRelease(const std::vector<Release>& releases,
                                     SelectionStrategy strategy, unsigned int clientId);

}  // namespace ferrow

#endif  // BRENIK_FERROW_RELEASESELECTION_H_
