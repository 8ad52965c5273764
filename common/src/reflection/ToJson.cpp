/*
 * Builds a JSON tree by recursion: serialize visits a value by its description, the visit picks
 * the ToJson overload for its shape, and the overloads for optionals, records and containers call
 * serialize again for their parts. Null travels back up as the sign of nothing to write; records
 * and maps drop such members, while arrays keep them. The visitor holds no state, so each call
 * depends only on its arguments.
 */
#include "reflection/ToJson.h"

#include "reflection/StructInfo.h"
#include "reflection/Visit.h"

namespace reflection::json {

Json::Value serialize(const TypeInfo& type, const void* data) {
  // Visiting hands out mutable views; the writer only reads through them.
  return pattern::visit(ToJson{}, const_cast<void*>(data), type);
}

Json::Value ToJson::operator()(EnumAccessor source) const { return source.toString(); }

Json::Value ToJson::operator()(OptionalAccessor source) const {
  // An empty optional and one whose held value itself writes as null give the same result.
  if (!source) return Json::Value();
  return serialize(source.getHeldTypeInfo(), *source);
}

Json::Value ToJson::operator()(StructAccessor source) const {
  Json::Value result(Json::objectValue);
  // One base serves every level of the chain, since superclass offsets count from the same start.
  const char* const base = static_cast<const char*>(source.data());
  for (const StructInfo* info = &source.info(); info != nullptr; info = info->superclass) {
    for (const FieldInfo& field : info->fields) {
      Json::Value member = serialize(*field.type, base + field.offset);
      // The test must come before result[...], which would create the member even for a null.
      if (!member.isNull()) result[field.name] = std::move(member);
    }
  }
  return result;
}

Json::Value ToJson::operator()(VectorAccessor source) const {
  Json::Value result(Json::arrayValue);
  const TypeInfo& elementType = source.getElementTypeInfo();
  const std::size_t count = source.size();
  // Null elements stay so that later ones keep their positions: optionals 1, empty, 3 give [1,
  // null, 3].
  for (std::size_t i = 0; i < count; ++i) result.append(serialize(elementType, source[i]));
  return result;
}

Json::Value ToJson::operator()(std::vector<bool>& source) const {
  Json::Value result(Json::arrayValue);
  // The elements are packed bits without addresses of their own, so serialize cannot be given a
  // pointer to one.
  for (const bool element : source) result.append(element);
  return result;
}

Json::Value ToJson::operator()(MapAccessor source) const {
  // Starts as null and becomes an object at the first stored entry, so a map whose entries all
  // write as null gives null too, not {}.
  Json::Value result;
  const TypeInfo& valueType = source.getElementTypeInfo();
  for (const std::string& key : source.keys()) {
    Json::Value entry = serialize(valueType, source[key]);
    if (!entry.isNull()) result[key] = std::move(entry);
  }
  return result;
}

Json::Value ToJson::operator()(SetAccessor source) const {
  Json::Value result(Json::arrayValue);
  const TypeInfo& elementType = source.getElementTypeInfo();
  for (const void* element : source.values()) result.append(serialize(elementType, element));
  return result;
}

Json::Value ToJson::operator()(bool& source) const { return source; }
// Character types are written as numbers, not text: 'A' gives 65.
Json::Value ToJson::operator()(char& source) const { return Json::Int(source); }
Json::Value ToJson::operator()(signed char& source) const { return Json::Int(source); }
Json::Value ToJson::operator()(unsigned char& source) const { return Json::Int(source); }
Json::Value ToJson::operator()(short& source) const { return Json::Int(source); }
Json::Value ToJson::operator()(unsigned short& source) const { return Json::Int(source); }
Json::Value ToJson::operator()(int& source) const { return Json::Int(source); }
Json::Value ToJson::operator()(unsigned int& source) const { return Json::UInt(source); }
Json::Value ToJson::operator()(long long& source) const { return Json::Int64(source); }
Json::Value ToJson::operator()(unsigned long long& source) const { return Json::UInt64(source); }
Json::Value ToJson::operator()(long& source) const { return Json::Int64(source); }
Json::Value ToJson::operator()(unsigned long& source) const { return Json::UInt64(source); }
// Widening keeps the float's exact value, so 0.1f becomes about 0.100000001490116, not 0.1.
Json::Value ToJson::operator()(float& source) const { return static_cast<double>(source); }
Json::Value ToJson::operator()(double& source) const { return source; }
Json::Value ToJson::operator()(std::string& source) const { return source; }

}  // namespace reflection::json
