// Writing a registered value as a JSON value.
//
// Fields whose value writes as null (an empty optional, an empty map) are
// left out of their record's object; alias names are never written. Members
// of an object come out in the JSON library's order (ascending byte order
// of names). Turning the JSON value into text is left to the library's
// stream output.

#ifndef BRENIK_REFLECTION_TOJSON_H_
#define BRENIK_REFLECTION_TOJSON_H_

#include <json/value.h>

#include <string>
#include <vector>

#include "reflection/Accessors.h"
#include "reflection/TypeInfo.h"

namespace reflection::json {

// The JSON form of the value at `data`, described by `type`.
Json::Value serialize(const TypeInfo& type, const void* data);

// The writing visitor.
struct ToJson {
  Json::Value operator()(EnumAccessor source) const;
  Json::Value operator()(OptionalAccessor source) const;
  Json::Value operator()(StructAccessor source) const;
  Json::Value operator()(VectorAccessor source) const;
  Json::Value operator()(std::vector<bool>& source) const;
  Json::Value operator()(MapAccessor source) const;
  Json::Value operator()(SetAccessor source) const;
  Json::Value operator()(bool& source) const;
  Json::Value operator()(char& source) const;
  Json::Value operator()(signed char& source) const;
  Json::Value operator()(unsigned char& source) const;
  Json::Value operator()(short& source) const;
  Json::Value operator()(unsigned short& source) const;
  Json::Value operator()(int& source) const;
  Json::Value operator()(unsigned int& source) const;
  Json::Value operator()(long long& source) const;
  Json::Value operator()(unsigned long long& source) const;
  Json::Value operator()(long& source) const;
  Json::Value operator()(unsigned long& source) const;
  Json::Value operator()(float& source) const;
  Json::Value operator()(double& source) const;
  Json::Value operator()(std::string& source) const;
  // A kind-0 type that is no known primitive.
  Json::Value operator()() const { return Json::Value(); }
};

}  // namespace reflection::json

#endif  // BRENIK_REFLECTION_TOJSON_H_
