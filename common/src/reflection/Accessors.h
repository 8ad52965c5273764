// Accessors: typed views over an untyped value of one kind. Each pairs the
// value's address with its kind's detail record and offers the kind's
// operations by name. They are cheap values and check nothing on
// construction; every operation that goes through an empty function (a
// type never registered) raises std::bad_function_call.

#ifndef BRENIK_REFLECTION_ACCESSORS_H_
#define BRENIK_REFLECTION_ACCESSORS_H_

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "reflection/ContainerTypeInfo.h"
#include "reflection/EnumTypeInfo.h"
#include "reflection/StructInfo.h"
#include "reflection/TypeInfo.h"

namespace reflection {

class EnumAccessor {
 public:
  EnumAccessor(void* data, const EnumTypeInfo& info);

  // The stored integer widened to 64 bits (by sign for signed storage, by
  // zeros for unsigned); 0 when the storage type is none of the
  // integer types an enum may use.
  unsigned long long read() const;
  // Stores the low bits of `value` at the storage width; does nothing for
  // an unknown storage type.
  void write(unsigned long long value);
  void* data() const { return data_; }
  // The enumerator's name, or "INVALID".
  std::string toString() const;
  // Sets the enum to the enumerator named `text` (ignoring ASCII case);
  // false and unchanged when no enumerator has that name.
  bool fromString(const std::string& text);

 private:
  void* data_;
  const EnumTypeInfo* info_;
  const TypeInfo* storage_;
};

class StructAccessor {
 public:
  StructAccessor(void* data, const StructTypeInfo& info) : data_(data), info_(&info) {}

  void* data() const { return data_; }
  const StructInfo& info() const { return *info_->structInfo; }
  bool hasFromString() const { return info().fromString.has_value(); }
  // Fills the record from `text` with its fromString function; raises
  // std::bad_function_call when the record has none.
  void fromString(const std::string& text);

 private:
  void* data_;
  const StructTypeInfo* info_;
};

class VectorAccessor {
 public:
  VectorAccessor(void* data, const VectorTypeInfo& info) : data_(data), info_(&info) {}

  void* data() const { return data_; }
  // Address of element `index`; no bounds check.
  void* operator[](std::size_t index) const;
  std::size_t size() const { return info_->size(data_); }
  void resize(std::size_t count) { info_->resize(data_, count); }
  const TypeInfo& getElementTypeInfo() const { return *info_->elementType; }

 private:
  void* data_;
  const VectorTypeInfo* info_;
};

class MapAccessor {
 public:
  MapAccessor(void* data, const MapTypeInfo& info) : data_(data), info_(&info) {}

  void* data() const { return data_; }
  // Keys in map order.
  std::vector<std::string> keys() const { return info_->keys(data_); }
  // Inserts a value-initialised value under `key` when absent.
  void emplace(const std::string& key) { info_->emplace(data_, key); }
  // Inserts a value-initialised value under `key` and returns its address;
  // null, inserting nothing, when `key` is present.
  void* insertNew(std::string&& key) { return info_->insertNew(data_, std::move(key)); }
  // Address of the value under `key`, which must be present.
  void* operator[](const std::string& key) const { return info_->at(data_, key); }
  const TypeInfo& getElementTypeInfo() const { return *info_->valueType; }

 private:
  void* data_;
  const MapTypeInfo* info_;
};

class SetAccessor {
 public:
  SetAccessor(void* data, const SetTypeInfo& info) : data_(data), info_(&info) {}

  void* data() const { return data_; }
  // Element addresses in set order.
  std::vector<const void*> values() const { return info_->values(data_); }
  std::size_t size() const { return info_->size(data_); }
  void clear() { info_->clear(data_); }
  // Moves the element at `element` into the set.
  void insert(void* element) { info_->insert(data_, element); }
  const TypeInfo& getElementTypeInfo() const { return *info_->elementType; }

 private:
  void* data_;
  const SetTypeInfo* info_;
};

class OptionalAccessor {
 public:
  OptionalAccessor(void* data, const OptionalTypeInfo& info) : data_(data), info_(&info) {}

  void* data() const { return data_; }
  // Empties the optional.
  OptionalAccessor& operator=(std::nullopt_t);
  explicit operator bool() const { return info_->hasValue(data_); }
  // Address of the held value; only while one is held.
  void* operator*() const { return info_->get(data_); }
  // Replaces any held value by a value-initialised one.
  void emplace() { info_->emplace(data_); }
  const TypeInfo& getHeldTypeInfo() const { return *info_->heldType; }

 private:
  void* data_;
  const OptionalTypeInfo* info_;
};

}  // namespace reflection

#endif  // BRENIK_REFLECTION_ACCESSORS_H_
