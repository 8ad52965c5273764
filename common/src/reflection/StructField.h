// StructField, the member wrapper through which a record declares a
// reflected field, and REFLECTION_FIELD, which declares one:
//
//   struct Release : reflection::ReflectedStruct {
//     REFLECTION_FIELD(Release, version, "version", ReleaseVersion);
//     REFLECTION_FIELD(Release, group, "group", int) = 0;
//     REFLECTION_FIELD(Release, tags, "tags", std::map<std::string, int>);
//   };
//
// The arguments are the owning record, the member's name, its JSON name and
// its type (last, so that it may contain commas). REFLECTION_FIELD_WITH takes
// a modifier before the type, for example
// `reflection::modifiers::addAliasName("old")` or
// `reflection::modifiers::allowLegacyNames`.
//
// A StructField<..., T, ...> has the size and layout of a T and is used as a
// T: for class types it derives from T, for other types it converts to T&.
// Its default and forwarding constructors register the field once, after
// the T is constructed; copying and moving register nothing. Initialise a
// field with `= value` or `(args)`; braces pass their elements to T's
// constructor as separate arguments, not as an initializer list.

#ifndef BRENIK_REFLECTION_STRUCTFIELD_H_
#define BRENIK_REFLECTION_STRUCTFIELD_H_

#include <cstddef>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <utility>

#include "reflection/ReflectedStruct.h"
#include "reflection/Registration.h"
#include "reflection/StructInfo.h"

namespace reflection {

namespace detail {

// Holds a T as the whole content of a field wrapper.
template <typename T, bool = std::is_class_v<T> && !std::is_final_v<T>>
class FieldStorage : public T {
 public:
  template <typename... Args>
  explicit FieldStorage(std::in_place_t, Args&&... args) : T(std::forward<Args>(args)...) {}
  using T::operator=;
  T& get() { return *this; }
  const T& get() const { return *this; }
};

template <typename T>
class FieldStorage<T, false> {
 public:
  template <typename... Args>
  explicit FieldStorage(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}
  FieldStorage& operator=(const T& value) {
    value_ = value;
    return *this;
  }
  FieldStorage& operator=(T&& value) {
    value_ = std::move(value);
    return *this;
  }
  operator T&() { return value_; }
  operator const T&() const { return value_; }
  T& get() { return value_; }
  const T& get() const { return value_; }

 private:
  T value_;
};

}  // namespace detail

template <typename Owner, typename T, unsigned (*Offset)(), std::string_view (*Name)(),
          void (*Modifier)(FieldInfo&) = &detail::noModifiers>
class StructField : public detail::FieldStorage<T> {
  using Storage = detail::FieldStorage<T>;

 public:
  // Value-initialises the T, then registers the field.
  StructField() : Storage(std::in_place) { ensureFieldRegistered(); }

  // Constructs the T from `args`, then registers the field.
  template <typename First, typename... Rest,
            typename = std::enable_if_t<!std::is_same_v<std::decay_t<First>, StructField> &&
                                        std::is_constructible_v<T, First, Rest...>>>
  StructField(First&& first, Rest&&... rest)
      : Storage(std::in_place, std::forward<First>(first), std::forward<Rest>(rest)...) {
    ensureFieldRegistered();
  }

  StructField(const StructField& other) : Storage(std::in_place, other.get()) {}
  StructField(StructField&& other) noexcept(std::is_nothrow_move_constructible_v<T>)
      : Storage(std::in_place, std::move(other.get())) {}
  StructField& operator=(const StructField& other) {
    this->get() = other.get();
    return *this;
  }
  StructField& operator=(StructField&& other) noexcept(std::is_nothrow_move_assignable_v<T>) {
    this->get() = std::move(other.get());
    return *this;
  }
  using Storage::operator=;

  // Registers the field with its owner's description, once.
  static void ensureFieldRegistered() {
    static std::mutex mtx;
    static bool added = false;
    std::lock_guard<std::mutex> lock(mtx);
    if (added) return;
    added = true;
    detail::_registerStructField<Owner, T>(Offset(), Name(), Modifier);
  }
};

}  // namespace reflection

// The providers are numbered by source line, which is the same in every
// translation unit that includes the record's header (a per-unit counter
// would give one record different member types in different units). Hence
// one field declaration per line.
//
// Records derive from ReflectedStruct and so need not be standard-layout;
// offsetof still gives the right offset for the single non-virtual
// inheritance that records use, and both GCC and Clang support it there.
#define REFLECTION_DETAIL_PROVIDERS_(N, Owner, member, jsonName)                            \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") \
  static unsigned _offset_##N() { return static_cast<unsigned>(offsetof(Owner, member)); }  \
  _Pragma("GCC diagnostic pop")                                                             \
  static std::string_view _name_##N() { return jsonName; }

#define REFLECTION_DETAIL_FIELD3_(N, Owner, member, jsonName, ...)                        \
  REFLECTION_DETAIL_PROVIDERS_(N, Owner, member, jsonName)                                \
  ::reflection::StructField<Owner, __VA_ARGS__, &Owner::_offset_##N, &Owner::_name_##N> member
#define REFLECTION_DETAIL_FIELD2_(N, ...) REFLECTION_DETAIL_FIELD3_(N, __VA_ARGS__)

#define REFLECTION_DETAIL_FIELD_WITH3_(N, Owner, member, jsonName, modifier, ...)           \
  REFLECTION_DETAIL_PROVIDERS_(N, Owner, member, jsonName)                                  \
  static void _modifier_##N(::reflection::FieldInfo& field) { (modifier)(field); }          \
  ::reflection::StructField<Owner, __VA_ARGS__, &Owner::_offset_##N, &Owner::_name_##N,     \
                            &Owner::_modifier_##N>                                           \
      member
#define REFLECTION_DETAIL_FIELD_WITH2_(N, ...) REFLECTION_DETAIL_FIELD_WITH3_(N, __VA_ARGS__)

#define REFLECTION_FIELD(Owner, member, jsonName, ...) \
  REFLECTION_DETAIL_FIELD2_(__LINE__, Owner, member, jsonName, __VA_ARGS__)
#define REFLECTION_FIELD_WITH(Owner, member, jsonName, modifier, ...) \
  REFLECTION_DETAIL_FIELD_WITH2_(__LINE__, Owner, member, jsonName, modifier, __VA_ARGS__)

#endif  // BRENIK_REFLECTION_STRUCTFIELD_H_
