// Reading a JSON document of the plain form that writers produce straight
// into an object of a registered type, without a JSON value tree between
// them: the quick path of the general reader (JsonDocument.h, then
// FromJson.h) for a document that the general reader would accept whole.
//
// The plain form: objects, strings without escapes or control bytes,
// non-negative integers without sign, fraction, exponent or leading zero,
// true, false and null, separated by JSON's four white-space bytes; no
// comments, no trailing commas, nothing after the document. Member names
// are matched as the general reader matches them. Reading stops, answering
// false, at anything else: another form of JSON, an array (vectors and
// sets), a floating-point target, a name that fills no field or a field
// already filled, a map key given twice, a value of the wrong kind, a
// number out of its target's range, an unknown enum name, a record with a
// pre-read hook or a string form. For such a text the general reader must
// read it into a fresh object; it alone words the errors.

#ifndef BRENIK_REFLECTION_PLAINJSONREADER_H_
#define BRENIK_REFLECTION_PLAINJSONREADER_H_

#include <string_view>

#include "reflection/TypeInfo.h"

namespace reflection::json {

// Reads the whole of `text` into the object at `data`, described by
// `type`. True when the text is a plain document that the general reader
// would read without an error, into the same value; false, with the object
// left partly read, otherwise.
bool readPlainJson(const TypeInfo& type, void* data, std::string_view text);

}  // namespace reflection::json

#endif  // BRENIK_REFLECTION_PLAINJSONREADER_H_
