// The outcome of loading the launcher core.

#ifndef BRENIK_APPLICATION_LOADSTATUS_H_
#define BRENIK_APPLICATION_LOADSTATUS_H_

#include <array>
#include <cstdint>
#include <string_view>

enum class LoadStatus : std::int32_t {
  NotLoaded = 0,            // before loading; never the outcome of a load
  LoadErrorNotPresent = 1,  // the core file is not a bundle
  LoadErrorABIMismatch = 2, // wrong interface version or a required export missing
  LoadErrorBadType = 3,     // the core refused the launcher type asked for
  Loaded = 4,               // every required export bound
};

// Name table of LoadStatus (see logging/enum_name.h), written by hand in the
// source file: an enumerator added here needs its entry there and in the
// name test, which lists every enumerator with its name.
struct LoadStatusReflectionInfo {
  static const std::array<LoadStatus, 5>& values();
  static const std::array<const char*, 5>& namesInternal();
};

// The enumerator's name ("LoadErrorABIMismatch"), or "INVALID" for a value
// outside the enumeration.
std::string_view loadStatusName(LoadStatus status);

#endif  // BRENIK_APPLICATION_LOADSTATUS_H_
