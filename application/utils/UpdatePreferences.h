// The user's update preferences: the release selection strategy, the
// client group that places this installation in staged rollouts, and the
// release channel. The launcher core keeps them in two JSON files of the
// game data folder; the bootstrap only reads them, "launcher_profiles.json"
// (the older format) first, then "launcher_settings.json".
//
// Reading them is LauncherConfiguration::readUpdatePreferences (one file)
// and LauncherConfiguration::loadUpdatePreferences (both, in order), which
// UpdatePreferences.cpp defines.

#ifndef BRENIK_APPLICATION_UTILS_UPDATEPREFERENCES_H_
#define BRENIK_APPLICATION_UTILS_UPDATEPREFERENCES_H_

#include <string>

#include "ferrow/ReleaseSelection.h"

// The outcome of reading one preferences file.
enum class PreferencesReadResult : int {
  // The file cannot be examined, read or parsed, is no regular file, is
  // larger than settings::kFileLimit, or holds no channel string where one
  // is expected.
  Failed = 0,
  Read = 1,      // a channel string was read
  NotFound = 2,  // the file does not exist
};

// The preferences the decision works with, at their start values.
struct UpdatePreferences {
  ferrow::SelectionStrategy strategy = ferrow::SelectionStrategy::StableVersions;
  unsigned clientGroup = 0;  // this installation's place in staged rollouts
  std::string channel = "release";
};

#endif  // BRENIK_APPLICATION_UTILS_UPDATEPREFERENCES_H_
