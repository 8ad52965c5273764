// Descriptions of reflected enums.
//
// A reflected enum E comes with a companion class in E's namespace, named
// after the enum with the suffix ReflectionInfo, and a function
// `reflectionInfoOf(E)` found by argument-dependent lookup that returns the
// companion. The companion provides:
//   static constexpr std::size_t count;        // number of enumerators
//   static const E* values();                   // values in declaration order
//   static const char* const* namesInternal();  // one text per enumerator
//   static const char* typeName();              // the enum's name, no namespace
// An enumerator's name is its text up to the first NUL, blank or '=', so a
// text such as "Warning = 3" names Warning. REFLECTION_ENUM (ReflectedEnum.h)
// generates all of it. A companion may instead return std::array references
// from values() and namesInternal() and leave out `count`.

#ifndef BRENIK_REFLECTION_ENUMTYPEINFO_H_
#define BRENIK_REFLECTION_ENUMTYPEINFO_H_

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "reflection/TypeInfo.h"
#include "util/case_insensitive.h"

namespace reflection {

// IsEnum is true for enums that carry a companion table.
template <typename E, typename = void>
struct GetEnumInfo {
  static constexpr bool IsEnum = false;
};

template <typename E>
struct GetEnumInfo<E,
                   std::enable_if_t<std::is_enum_v<E>,
                                    std::void_t<decltype(reflectionInfoOf(std::declval<E>()))>>> {
  static constexpr bool IsEnum = true;
  using Info = decltype(reflectionInfoOf(std::declval<E>()));
};

// The interface through which generic code sees one enum.
class EnumTypeInfo {
 public:
  using Entry = std::pair<std::string_view, long long>;

  virtual ~EnumTypeInfo() = default;
  // The enum's type name without namespace.
  virtual const std::string& name() const = 0;
  // The description of the storage integer type; used for identity only.
  virtual const TypeInfo& underlyingTypeInfo() const = 0;
  // (name, value) of every enumerator in declaration order, the value
  // sign-extended to 64 bits.
  virtual const std::vector<Entry>& entries() const = 0;
  // The name of the first enumerator equal to `value` truncated to the
  // storage width, or "INVALID".
  virtual std::string_view toString(unsigned long long value) const = 0;
  // Writes the value of the first enumerator whose name equals `text`
  // ignoring ASCII case to the enum at `data`; false (nothing written) when
  // none does.
  virtual bool fromString(void* data, std::string_view text) const = 0;
};

namespace detail {

template <typename Info, typename = void>
struct HasCount : std::false_type {};
template <typename Info>
struct HasCount<Info, std::void_t<decltype(Info::count)>> : std::true_type {};

// The number of enumerators of a companion table.
template <typename Info>
std::size_t enumeratorCount() {
  if constexpr (HasCount<Info>::value) {
    return Info::count;
  } else {
    return std::size(Info::values());
  }
}

// The bytes of an enumerator's text before its first NUL, blank or '='.
std::string_view enumeratorName(const char* text);

inline constexpr std::string_view kInvalidEnumName = "INVALID";

template <typename E>
class EnumTypeInfoImpl final : public EnumTypeInfo {
 public:
  using Info = typename GetEnumInfo<E>::Info;
  using Storage = std::underlying_type_t<E>;

  const std::string& name() const override {
    static const std::string id = Info::typeName();
    return id;
  }

  const TypeInfo& underlyingTypeInfo() const override { return TypeInfo::getMutable<Storage>(); }

  const std::vector<Entry>& entries() const override {
    static const std::vector<Entry> entries = initalizeEntries();
    return entries;
  }

  std::string_view toString(unsigned long long value) const override {
    const Storage truncated = static_cast<Storage>(value);
    const auto& values = Info::values();
    for (std::size_t i = 0; i < enumeratorCount<Info>(); ++i) {
      if (static_cast<Storage>(values[i]) == truncated) return entries()[i].first;
    }
    return kInvalidEnumName;
  }

  bool fromString(void* data, std::string_view text) const override;

 private:
  static std::vector<Entry> initalizeEntries() {
    std::vector<Entry> result;
    const std::size_t count = enumeratorCount<Info>();
    result.reserve(count);
    const auto& values = Info::values();
    const auto& names = Info::namesInternal();
    for (std::size_t i = 0; i < count; ++i) {
      result.emplace_back(enumeratorName(names[i]),
                          static_cast<long long>(static_cast<Storage>(values[i])));
    }
    return result;
  }
};

}  // namespace detail

// Sets `out` to the first enumerator of E whose name equals `text` under
// Compare and returns true; returns false and leaves `out` alone when none
// does.
template <typename E, typename Compare = util::CaseInsensitiveCompare>
std::enable_if_t<GetEnumInfo<E>::IsEnum, bool> fromString(std::string_view text, E& out) {
  using Info = typename GetEnumInfo<E>::Info;
  const auto& values = Info::values();
  const auto& names = Info::namesInternal();
  const Compare compare{};
  for (std::size_t i = 0; i < detail::enumeratorCount<Info>(); ++i) {
    if (compare(detail::enumeratorName(names[i]), text)) {
      out = values[i];
      return true;
    }
  }
  return false;
}

template <typename E>
bool detail::EnumTypeInfoImpl<E>::fromString(void* data, std::string_view text) const {
  return reflection::fromString<E, util::CaseInsensitiveCompare>(text, *static_cast<E*>(data));
}

}  // namespace reflection

#endif  // BRENIK_REFLECTION_ENUMTYPEINFO_H_
