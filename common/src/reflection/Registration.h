// Registration: filling the descriptions of TypeInfo.h.
//
// Registration is lazy and happens once per type and once per field, on any
// thread. A type is registered the first time an Instantiator for it is
// constructed; a record's fields register when the first instance of the
// record is constructed (each StructField member registers itself); and
// registerType<T>() forces both for T and everything it contains, contained
// types before their containers. Each type and each field has its own
// non-recursive mutex, held only while it registers. Record types that
// contain themselves (directly or through a container) are not supported.

#ifndef BRENIK_REFLECTION_REGISTRATION_H_
#define BRENIK_REFLECTION_REGISTRATION_H_

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "reflection/ContainerTypeInfo.h"
#include "reflection/EnumTypeInfo.h"
#include "reflection/ReflectedStruct.h"
#include "reflection/StructInfo.h"
#include "reflection/TypeInfo.h"

namespace reflection {

namespace detail {

template <typename T>
struct IsOptional : std::false_type {};
template <typename X>
struct IsOptional<std::optional<X>> : std::true_type {};

template <typename T>
struct IsVector : std::false_type {};
template <typename X>
struct IsVector<std::vector<X>> : std::true_type {};

template <typename T>
struct IsMap : std::false_type {};
template <typename X>
struct IsMap<std::map<std::string, X>> : std::true_type {};

template <typename T>
struct IsSet : std::false_type {};
template <typename X>
struct IsSet<std::set<X>> : std::true_type {};

template <typename T>
inline constexpr bool IsStruct = std::is_base_of_v<ReflectedStruct, T>;

// Stores the four functions, the variant, size and alignment into `info`.
void _registerTypeInfo(TypeInfo& info, std::function<void(void*)> construct,
                       std::function<void(void*)> destruct,
                       std::function<void(void*, const void*)> copy,
                       std::function<void(void*, void*)> move, unsigned size, unsigned alignment,
                       const TypeInfoVariant& variant);

template <typename E>
const EnumTypeInfo* _getEnumTypeInfo() {
  static const std::unique_ptr<EnumTypeInfo> info = std::make_unique<EnumTypeInfoImpl<E>>();
  return info.get();
}

template <typename T>
const OptionalTypeInfo* _getOptionalTypeInfo() {
  using Held = typename T::value_type;
  static const std::unique_ptr<OptionalTypeInfo> info = std::make_unique<OptionalTypeInfo>(
      TypeInfo::getMutable<Held>(),
      [](const void* o) { return static_cast<const T*>(o)->has_value(); },
      [](void* o) -> void* { return &**static_cast<T*>(o); },
      [](void* o) { static_cast<T*>(o)->reset(); },
      [](void* o) {
        T& optional = *static_cast<T*>(o);
        optional.reset();
        optional.emplace();
      });
  return info.get();
}

template <typename T>
const StructTypeInfo* _getStructTypeInfo() {
  static const StructTypeInfo info{&StructInfo::getMutable<T>()};
  return &info;
}

template <typename V>
void* _getElementFunction(void* vector, std::size_t index) {
  return &(*static_cast<V*>(vector))[index];
}

template <typename V>
const VectorTypeInfo* _getVectorTypeInfo() {
  using X = typename V::value_type;
  static const VectorTypeInfo vectorInfo = [] {
    VectorTypeInfo v;
    v.elementType = &TypeInfo::getMutable<X>();
    v.elementSize = sizeof(X);
    v.size = [](const void* p) { return static_cast<const V*>(p)->size(); };
    if constexpr (!std::is_same_v<X, bool>) v.element = &_getElementFunction<V>;
    v.appendDefault = [](void* p) {
      V& vector = *static_cast<V*>(p);
      const std::size_t index = vector.size();
      vector.emplace_back();
      return index;
    };
    v.resize = [](void* p, std::size_t count) { static_cast<V*>(p)->resize(count); };
    return v;
  }();
  return &vectorInfo;
}

template <typename M>
const MapTypeInfo* _getMapTypeInfo() {
  using X = typename M::mapped_type;
  static const MapTypeInfo mapInfo = [] {
    MapTypeInfo m;
    m.valueType = &TypeInfo::getMutable<X>();
    m.valueSize = sizeof(X);
    m.at = [](void* p, const std::string& key) -> void* {
      return &static_cast<M*>(p)->find(key)->second;
    };
    m.emplace = [](void* p, const std::string& key) { static_cast<M*>(p)->try_emplace(key); };
    // Keys written in order go in at the end without a search.
    m.insertNew = [](void* p, std::string&& key) -> void* {
      M& map = *static_cast<M*>(p);
      const std::size_t before = map.size();
      const auto place = map.try_emplace(map.end(), std::move(key));
      return map.size() != before ? &place->second : nullptr;
    };
    m.erase = [](void* p, const std::string& key) { static_cast<M*>(p)->erase(key); };
    m.keys = [](const void* p) {
      std::vector<std::string> keys;
      for (const auto& entry : *static_cast<const M*>(p)) keys.push_back(entry.first);
      return keys;
    };
    return m;
  }();
  return &mapInfo;
}

template <typename S>
const SetTypeInfo* _getSetTypeInfo() {
  using X = typename S::value_type;
  static const SetTypeInfo setInfo = [] {
    SetTypeInfo s;
    s.elementType = &TypeInfo::getMutable<X>();
    s.elementSize = sizeof(X);
    s.size = [](const void* p) { return static_cast<const S*>(p)->size(); };
    s.values = [](const void* p) {
      std::vector<const void*> values;
      for (const X& element : *static_cast<const S*>(p)) values.push_back(&element);
      return values;
    };
    s.clear = [](void* p) { static_cast<S*>(p)->clear(); };
    s.insert = [](void* p, void* element) {
      static_cast<S*>(p)->insert(std::move(*static_cast<X*>(element)));
    };
    return s;
  }();
  return &setInfo;
}

template <typename T>
TypeInfoVariant _variantOf() {
  if constexpr (GetEnumInfo<T>::IsEnum) {
    return _getEnumTypeInfo<T>();
  } else if constexpr (IsOptional<T>::value) {
    return _getOptionalTypeInfo<T>();
  } else if constexpr (IsStruct<T>) {
    return _getStructTypeInfo<T>();
  } else if constexpr (IsVector<T>::value) {
    return _getVectorTypeInfo<T>();
  } else if constexpr (IsMap<T>::value) {
    return _getMapTypeInfo<T>();
  } else if constexpr (IsSet<T>::value) {
    return _getSetTypeInfo<T>();
  } else {
    return TypeInfoVariant();
  }
}

// Builds T's lifecycle functions, size, alignment and variant and stores
// them into T's description.
template <typename T>
void _registerTypeInfo() {
  _registerTypeInfo(
      TypeInfo::getMutable<T>(), [](void* p) { ::new (p) T(); },
      [](void* p) { static_cast<T*>(p)->~T(); },
      [](void* target, const void* source) {
        *static_cast<T*>(target) = *static_cast<const T*>(source);
      },
      [](void* target, void* source) {
        *static_cast<T*>(target) = std::move(*static_cast<T*>(source));
      },
      sizeof(T), alignof(T), _variantOf<T>());
}

// Registers T's description once. A registration that raised an exception
// is not tried again.
template <typename T>
class Instantiator {
 public:
  Instantiator() {
    static std::mutex mtx;
    static bool firstTime = true;
    std::lock_guard<std::mutex> lock(mtx);
    if (!firstTime) return;
    firstTime = false;
    _registerTypeInfo<T>();
  }
};

// Registers T and everything it contains, contained types first. For a
// record it registers the record's description, then holds one instance,
// whose construction registers the fields.
template <typename T, typename = void>
class RecursiveInstantiator {
 public:
  RecursiveInstantiator() {
    if constexpr (IsOptional<T>::value || IsVector<T>::value || IsSet<T>::value) {
      RecursiveInstantiator<typename T::value_type>();
    } else if constexpr (IsMap<T>::value) {
      RecursiveInstantiator<typename T::mapped_type>();
    }
    Instantiator<T>();
  }
};

template <typename T>
class RecursiveInstantiator<T, std::enable_if_t<IsStruct<T>>> {
 private:
  Instantiator<T> instantiator_;
  T instance_;
};

// Appends a field with these names, descriptions and offset (no alias, no
// legacy names) to `info` and returns it.
FieldInfo& _createFieldInfo(StructInfo& info, std::string_view name, const TypeInfo& type,
                            const TypeInfo& storageType, unsigned offset);

// Enters the last field of `info` (which is `field`) into the name index:
// at the front of its name's list, and at the back of its alias's list when
// it has one.
FieldInfo& _registerFieldInfo(FieldInfo& field, StructInfo& info);

void noModifiers(FieldInfo& field);

template <typename Owner, typename T>
void _registerStructField(unsigned offset, std::string_view name, void (*modifier)(FieldInfo&)) {
  Instantiator<Owner>();
  StructInfo& info = StructInfo::getMutable<Owner>();
  const TypeInfo& type = TypeInfo::getMutable<T>();
  const TypeInfo* storageType = &type;
  if constexpr (GetEnumInfo<T>::IsEnum) storageType = &_getEnumTypeInfo<T>()->underlyingTypeInfo();
  FieldInfo& field = _createFieldInfo(info, name, type, *storageType, offset);
  modifier(field);
  _registerFieldInfo(field, info);
  RecursiveInstantiator<T>();
}

// A modifier that gives the field a second JSON name.
class AliasModifier {
 public:
  explicit AliasModifier(std::string alias) : alias_(std::move(alias)) {}
  void operator()(FieldInfo& field) const;

 private:
  std::string alias_;
};

}  // namespace detail

namespace modifiers {

void allowLegacyNames(FieldInfo& field);
detail::AliasModifier addAliasName(std::string alias);

}  // namespace modifiers

// Registers T and everything it contains. Safe to call repeatedly and from
// several threads at once.
template <typename T>
void registerType() {
  detail::RecursiveInstantiator<T>();
}

// Makes `base` the superclass of `derived`. The base record must sit at the
// start of the derived one: its field offsets are applied to the derived
// record's address.
void _registerSuperclass(StructInfo& derived, const StructInfo& base);

}  // namespace reflection

#endif  // BRENIK_REFLECTION_REGISTRATION_H_
