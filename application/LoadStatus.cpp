/*
 * Turns a status into its name through two parallel tables handed to logging::enumName. Position
 * ties them together: LoadErrorABIMismatch is at index 2 in both, so an entry must be added or
 * moved in both alike.
 */
#include "LoadStatus.h"

#include "logging/enum_name.h"

const std::array<LoadStatus, 5>& LoadStatusReflectionInfo::values() {
  static const std::array<LoadStatus, 5> table = {
      LoadStatus::NotLoaded, LoadStatus::LoadErrorNotPresent, LoadStatus::LoadErrorABIMismatch,
      LoadStatus::LoadErrorBadType, LoadStatus::Loaded};
  return table;
}

const std::array<const char*, 5>& LoadStatusReflectionInfo::namesInternal() {
  static const std::array<const char*, 5> table = {
      "NotLoaded", "LoadErrorNotPresent", "LoadErrorABIMismatch", "LoadErrorBadType", "Loaded"};
  return table;
}

std::string_view loadStatusName(LoadStatus status) {
  return logging::enumName<LoadStatusReflectionInfo>(status);
}
