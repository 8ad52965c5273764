// Detail records of the container kinds: vector, map (string keys), set and
// optional. Generic code uses them only through their functions, each of
// which takes the container's untyped address.

#ifndef BRENIK_REFLECTION_CONTAINERTYPEINFO_H_
#define BRENIK_REFLECTION_CONTAINERTYPEINFO_H_

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "reflection/TypeInfo.h"

namespace reflection {

// std::vector<X>.
struct VectorTypeInfo {
  const TypeInfo* elementType = nullptr;
  std::size_t elementSize = 0;
  std::function<std::size_t(const void* vector)> size;
  // Address of element `index`; no bounds check. Null for std::vector<bool>,
  // whose elements have no address (visiting hands such a vector over
  // whole).
  void* (*element)(void* vector, std::size_t index) = nullptr;
  // Appends a value-initialised element and returns its index.
  std::function<std::size_t(void* vector)> appendDefault;
  // Resizes to `count` elements, new ones value-initialised.
  std::function<void(void* vector, std::size_t count)> resize;
};

// std::map<std::string, X>.
struct MapTypeInfo {
  const TypeInfo* valueType = nullptr;
  std::size_t valueSize = 0;
  // Address of the value under `key`; the key must be present.
  std::function<void*(void* map, const std::string& key)> at;
  // Inserts a value-initialised value under `key` when absent.
  std::function<void(void* map, const std::string& key)> emplace;
  // Inserts a value-initialised value under `key`, taking the key's text,
  // and returns the value's address; null, inserting nothing, when `key`
  // is present.
  void* (*insertNew)(void* map, std::string&& key) = nullptr;
  // Removes `key` when present.
  std::function<void(void* map, const std::string& key)> erase;
  // All keys in map order (ascending byte order).
  std::function<std::vector<std::string>(const void* map)> keys;
};

// std::set<X>.
struct SetTypeInfo {
  const TypeInfo* elementType = nullptr;
  std::size_t elementSize = 0;
  std::function<std::size_t(const void* set)> size;
  // Element addresses in set order.
  std::function<std::vector<const void*>(const void* set)> values;
  std::function<void(void* set)> clear;
  // Inserts (moves in) the element at `element`.
  std::function<void(void* set, void* element)> insert;
};

// std::optional<X>.
struct OptionalTypeInfo {
  OptionalTypeInfo(const TypeInfo& held, std::function<bool(const void*)> hasValue,
                   std::function<void*(void*)> get, std::function<void(void*)> reset,
                   std::function<void(void*)> emplace)
      : hasValue(std::move(hasValue)),
        get(std::move(get)),
        reset(std::move(reset)),
        emplace(std::move(emplace)),
        heldType(&held) {}

  std::function<bool(const void* optional)> hasValue;
  // Address of the held value.
  std::function<void*(void* optional)> get;
  // Destroys the held value, if any.
  std::function<void(void* optional)> reset;
  // Resets, then value-initialises a held value.
  std::function<void(void* optional)> emplace;
  const TypeInfo* heldType = nullptr;
};

}  // namespace reflection

#endif  // BRENIK_REFLECTION_CONTAINERTYPEINFO_H_
