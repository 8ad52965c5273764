/*
 * Scans the releases in list order with one test per strategy, so when several qualify, the
 * earliest in the vector wins.
 */
#include "ferrow/ReleaseSelection.h"

namespace ferrow {
namespace {

std::uint32_t unsignedProgress(const Release& release) {
  return static_cast<std::uint32_t>(release.availability.progress.get());
}

bool rolledOut(const Release& release) { return unsignedProgress(release) > 99; }

bool coversClient(const Release& release, std::uint32_t clientId) {
  const std::uint32_t progress = unsignedProgress(release);
  if (progress == 0) return false;
  // Group 5 and client 3 give 5 XOR 3 = 6, so that client is covered from progress 7 on. The slot
  // does not depend on progress: raising progress adds clients and drops none.
  const std::uint32_t slot = (release.availability.group.get() ^ clientId) % 100;
  return slot < progress;
}

template <typename Predicate>
const Release* firstOrLast(const std::vector<Release>& releases, Predicate qualifies) {
  for (const Release& release : releases) {
    if (qualifies(release)) return &release;
  }
  // back() needs a non-empty list; selectSuitableRelease has already returned for an empty one.
  return &releases.back();
}

}  // namespace

const Release* selectSuitableRelease(const std::vector<Release>& releases,
                                     SelectionStrategy strategy, unsigned int clientId) {
  if (releases.empty()) return nullptr;
  switch (strategy) {
    case SelectionStrategy::Snapshots:
      return &releases.front();
    case SelectionStrategy::StableVersions:
      return firstOrLast(releases, rolledOut);
    default:
      return firstOrLast(releases,
                         [clientId](const Release& r) { return coversClient(r, clientId); });
  }
}

}  // namespace ferrow
