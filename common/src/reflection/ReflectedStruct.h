// The empty base of every reflected record.

#ifndef BRENIK_REFLECTION_REFLECTEDSTRUCT_H_
#define BRENIK_REFLECTION_REFLECTEDSTRUCT_H_

namespace reflection {

// Carries nothing; deriving from it marks a type as a record whose fields
// are declared with REFLECTION_FIELD (StructField.h).
class ReflectedStruct {};

}  // namespace reflection

#endif  // BRENIK_REFLECTION_REFLECTEDSTRUCT_H_
