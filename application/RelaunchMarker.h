// The mark a hand-over to the updater leaves on the instance it relaunches:
// the components handed over in this chain of relaunches, each with the
// version the updater was started for. An instance that finds one of them
// due again, at whatever version, does not hand it over once more (the
// backend may name a version the release does not record, or alternate
// between versions); it hands over only the due components the mark does
// not list, and tells the updater, with the mark it was relaunched with,
// which ones to leave alone.
//
// It travels in the environment variable kRelaunchMarkerVariable, to the
// relaunched instance and to the updater; the argument vector is left as
// the user gave it. The text is a list of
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
