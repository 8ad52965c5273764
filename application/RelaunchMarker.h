// The mark a hand-over to the updater leaves on the instance it relaunches:
// the components the updater was started for, each with the version wanted.
// An instance that finds one of them due again for that same version knows
// the update cannot take (the backend names a version the release does not
// record), and does not hand it over once more.
//
// It travels in the environment variable kRelaunchMarkerVariable; the
// argument vector is left as the user gave it. The text is a list of
// entries "<component>=<version>" joined by "&". Every byte of a component
// or version outside [A-Za-z0-9._~-] is written as "%" and two upper-case
// hexadecimal digits, so a name or version of any length and content (an
// empty one, one holding "=", "&" or a line feed) comes back as it was.

#ifndef BRENIK_APPLICATION_RELAUNCHMARKER_H_
#define BRENIK_APPLICATION_RELAUNCHMARKER_H_

#include <map>
#include <optional>
#include <string>

// Component name (as the product manifest names it) to the version wanted.
using RelaunchMarker = std::map<std::string, std::string>;

extern const char* const kRelaunchMarkerVariable;

std::string formatRelaunchMarker(const RelaunchMarker& marker);

// The marker the text stands for; the empty text lists nothing. Nothing for
// a text this unit did not write: an entry without exactly one "=", an
// empty component, a component listed twice, an empty entry, a byte that
// should have been escaped, or a "%" without two hexadecimal digits.
std::optional<RelaunchMarker> parseRelaunchMarker(const std::string& text);

// The marker this process was started with, and removes the variable from
// its environment, so that nothing started later inherits it. An absent or
// malformed variable lists nothing (and is removed all the same).
RelaunchMarker takeRelaunchMarker();

#endif  // BRENIK_APPLICATION_RELAUNCHMARKER_H_
