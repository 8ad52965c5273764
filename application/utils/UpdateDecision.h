// Deciding one component: which release to install and whether it is due.
//
// A pure function of the product manifest, the preferences, the installed
// version and the update behaviour, so that every combination can be
// checked without a server or a folder. What the decision has to say is
// returned as lines, in order, for the caller to log.

#ifndef BRENIK_APPLICATION_UTILS_UPDATEDECISION_H_
#define BRENIK_APPLICATION_UTILS_UPDATEDECISION_H_

#include <optional>
#include <string>
#include <vector>

#include "ferrow/Manifests.h"
#include "logging/Severity.h"
#include "utils/Settings.h"
#include "utils/UpdateEntry.h"
#include "utils/UpdatePreferences.h"

// One line to log, with a breadcrumb of category update at the same
// severity (Info, Warning or Error).
struct DecisionLine {
  logging::Severity severity;
  std::string text;
};

struct ComponentDecision {
  // The release selected for the component; empty when the manifest has no
  // such component or no release of it.
  std::optional<UpdateEntry> entry;
  // Set only with an entry: under Force always, under IfNeeded when the
  // versions differ (byte for byte), under Ignore never.
  bool due = false;
  std::vector<DecisionLine> lines;
};

// Decides `component` of `products` with the preferences' strategy and
// client group (the channel played its part in choosing the manifest).
// O(number of the component's releases).
ComponentDecision decideComponent(const ferrow::ProductManifest& products,
                                  const UpdatePreferences& preferences,
                                  const std::string& component, const std::string& installed,
                                  UpdateBehaviour behaviour);

#endif  // BRENIK_APPLICATION_UTILS_UPDATEDECISION_H_
