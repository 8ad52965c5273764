// Reading a JSON value into an existing object of a registered type, in
// place, guided only by the type's description.
//
// Reading never stops at a problem and raises nothing for bad input: each
// problem is stored as (location, message) in the context passed in, and
// reading goes on with the next member, element or entry. What the JSON
// does not mention keeps its value. The target is left partly read when
// there are errors; callers decide from the context whether to use it.
// A type that was never registered raises std::bad_function_call where its
// functions are needed; that is a fault of the program, not of the input.

#ifndef BRENIK_REFLECTION_FROMJSON_H_
#define BRENIK_REFLECTION_FROMJSON_H_

#include <json/value.h>

#include <string>
#include <vector>

#include "reflection/Accessors.h"
#include "reflection/JsonParseContext.h"
#include "reflection/TypeInfo.h"

namespace reflection::json {

// Reads `value` into the object at `data`, described by `type`. The value
// is not const because a record's pre-read hooks may change it.
void deserialize(const TypeInfo& type, void* data, Json::Value& value, ParseContext& context);

// The reading visitor: reads `*value` into the visited target and stores
// problems in `*context`.
struct FromJson {
  Json::Value* value;
  ParseContext* context;

  void operator()(EnumAccessor target) const;
  void operator()(OptionalAccessor target) const;
  void operator()(StructAccessor target) const;
  void operator()(VectorAccessor target) const;
  void operator()(std::vector<bool>& target) const;
  void operator()(MapAccessor target) const;
  void operator()(SetAccessor target) const;
  void operator()(bool& target) const;
  void operator()(char& target) const;
  void operator()(signed char& target) const;
  void operator()(unsigned char& target) const;
  void operator()(short& target) const;
  void operator()(unsigned short& target) const;
  void operator()(int& target) const;
  void operator()(unsigned int& target) const;
  void operator()(long long& target) const;
  void operator()(unsigned long long& target) const;
  void operator()(long& target) const;
  void operator()(unsigned long& target) const;
  void operator()(float& target) const;
  void operator()(double& target) const;
  void operator()(std::string& target) const;
  // A kind-0 type that is no known primitive: left unchanged.
  void operator()() const {}
};

}  // namespace reflection::json

#endif  // BRENIK_REFLECTION_FROMJSON_H_
