// The open-source credits handed to the launcher core: name, version, home
// page and full licence text of each component the bootstrap uses.

#ifndef BRENIK_APPLICATION_CREDITS_H_
#define BRENIK_APPLICATION_CREDITS_H_

#include <string>
#include <vector>

#include "reflection/StructField.h"

struct LicenseInfo : reflection::ReflectedStruct {
  LicenseInfo() = default;
  // Not called by either program, whose credits are read from text.
  LicenseInfo(std::string name, std::string version, std::string url, std::string license);
  LicenseInfo(const LicenseInfo& other) = default;
  LicenseInfo& operator=(const LicenseInfo& other) = default;

  REFLECTION_FIELD(LicenseInfo, name, "name", std::string);
  // A release number, a commit id, or both.
  REFLECTION_FIELD(LicenseInfo, version, "version", std::string);
  REFLECTION_FIELD(LicenseInfo, url, "url", std::string);
  // The complete licence text, with line feeds.
  REFLECTION_FIELD(LicenseInfo, license, "license", std::string);
};

struct Credits : reflection::ReflectedStruct {
  // In display order.
  REFLECTION_FIELD(Credits, libraries, "libraries", std::vector<LicenseInfo>);
};

// Registers the descriptions of Credits and LicenseInfo with the reflection
// registry. Does not build the process-wide record. Safe to call again.
void registerLicenseTypes();

// The process-wide record, built on first use from the compiled-in credit
// texts. Not guarded: no merge may run alongside any other use.
// Not called by either program, which hand the core getSerializedCredits.
Credits& getCredits();

// Merges the credit text `json` (NUL-terminated, not null) into the
// process-wide record: each entry whose exact (name, version) pair is not
// credited yet is appended; url and license play no part. Text that does not
// read cleanly is not reported: whatever could be read is merged.
// Not called by either program; the compiled-in texts are merged on first use.
void mergeCredits(const char* json);

// The process-wide record as JSON text, written with the JSON library's
// default stream settings (tab indentation, members in ascending name order).
std::string getSerializedCredits();

#endif  // BRENIK_APPLICATION_CREDITS_H_
