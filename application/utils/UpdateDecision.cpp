/*
 * Decides in two steps whether a component should be installed. The first looks the component up
 * in the manifest, lets the release selection pick one release and copies its data into an entry;
 * the second weighs that entry against the update behaviour and sets the due flag. Both append to
 * the same list of lines, so the log order follows the order of the reasoning. Nothing is logged
 * or installed here.
 */
#include "utils/UpdateDecision.h"

#include <cstdint>
#include <string>

#include "ferrow/ReleaseSelection.h"

namespace {

using logging::Severity;

// The entry of the release the strategy selects, with the line saying how
// it compares with `installed`; empty, with the line saying why, when there
// is none.
std::optional<UpdateEntry> selectEntry(const ferrow::ProductManifest& products,
                                       const UpdatePreferences& preferences,
                                       const std::string& component,
                                       const std::string& installed,
                                       std::vector<DecisionLine>& lines) {
  const auto found = products.find(component);
  if (found == products.end()) {
    lines.push_back({Severity::Warning, "Remote manifest has no " + component + " component."});
    return std::nullopt;
  }
  lines.push_back({Severity::Info,
                   "Deciding on update with strategy " +
                       std::to_string(static_cast<std::int32_t>(preferences.strategy)) +
                       " and clientID " + std::to_string(preferences.clientGroup)});
  // The result may be null, so it is tested before use. The entry built below holds its own copies
  // of the strings and does not depend on the manifest afterwards.
  const ferrow::Release* release =
      ferrow::selectSuitableRelease(found->second, preferences.strategy, preferences.clientGroup);
  if (release == nullptr) {
    lines.push_back({Severity::Warning, "There is no " + component + " release to change to."});
    return std::nullopt;
  }
  UpdateEntry entry{release->version.name, release->manifest.url, release->manifest.sha1,
                    release->manifest.size};
  // This is a test for difference, not for newer: with "2.1" installed and "2.0" selected, the
  // line speaks of a change to "2.0". It ignores the update behaviour, so under Ignore it can be
  // followed by a line saying the update is ignored.
  if (entry.version != installed) {
    lines.push_back({Severity::Info, "We should change " + component + " from " + installed +
                                         " to " + entry.version});
  } else {
    lines.push_back(
        {Severity::Info, "Version of " + component + " is current, no action is necessary."});
  }
  return entry;
}

}  // namespace

ComponentDecision decideComponent(const ferrow::ProductManifest& products,
                                  const UpdatePreferences& preferences,
                                  const std::string& component, const std::string& installed,
                                  UpdateBehaviour behaviour) {
  ComponentDecision decision;
  decision.entry = selectEntry(products, preferences, component, installed, decision.lines);
  // This error follows the warning from selectEntry and has the same text whether the component or
  // a suitable release is absent. The early return leaves due false and keeps the code below from
  // reading an empty entry.
  if (!decision.entry) {
    decision.lines.push_back({Severity::Error, "We cannot update " + component +
                                                   " because the manifest is not known."});
    return decision;
  }
  // Values beyond Force force as well.
  if (static_cast<std::int32_t>(behaviour) >= static_cast<std::int32_t>(UpdateBehaviour::Force)) {
    // Tested before any version comparison, so a component that is already current becomes due as
    // well.
    decision.lines.push_back({Severity::Info, component + " update forced"});
    decision.due = true;
  } else if (behaviour == UpdateBehaviour::Ignore) {
    decision.lines.push_back(
        {Severity::Info, component + " update ignored because of command line options or "
                                     "previous update failure."});
  } else if (decision.entry->version != installed) {
    // Equal versions add no line here, since selectEntry has already reported the component as
    // current.
    decision.lines.push_back({Severity::Info, component + " update is needed."});
    decision.due = true;
  }
  return decision;
}
