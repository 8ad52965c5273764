/*
 * Reads simple JSON straight from text into an object in one forward pass, with no Json::Value in
 * between. PlainVisitor sends a target to the matching PlainReader::read, and nested values come
 * back through readValue. The methods share one position in the text, which never moves back. A
 * result of false means that the text or the type is outside what this reader handles; it ends the
 * whole reading, and the object may by then be partly written.
 */
#include "reflection/PlainJsonReader.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "reflection/Accessors.h"
#include "reflection/StructInfo.h"
#include "reflection/Visit.h"

namespace reflection::json {
namespace {

// A record's members are checked against the fields they filled so far; a
// record of more members than this is left to the general reader.
constexpr std::size_t MAX_MEMBERS = 32;

// The member names remembered with the field each one fills. Records of
// one type repeat the same few names, whose look-up ignores case and so
// costs a case mapping per byte.
constexpr std::size_t MAX_REMEMBERED_NAMES = 64;

struct NamedField {
  const StructInfo* record;
  std::string name;
  const FieldInfo* field;
};

class PlainReader {
 public:
  explicit PlainReader(std::string_view text) : next_(text.data()), end_(next_ + text.size()) {}

  bool readDocument(const TypeInfo& type, void* data) {
    if (!readValue(type, data)) return false;
    skipSpace();
    return next_ == end_;
  }

  bool readValue(const TypeInfo& type, void* data);

  // The visitor's shapes, each reading one value at the current place.
  bool read(EnumAccessor target) {
    std::string_view text;
    return readString(text) && target.fromString(std::string(text));
  }

  bool read(OptionalAccessor target) {
    if (takeWord("null")) {
      target = std::nullopt;
      return true;
    }
    if (!target) target.emplace();
    return readValue(target.getHeldTypeInfo(), *target);
  }

  bool read(StructAccessor target) {
    const StructInfo& info = target.info();
    // Hooks work on a Json::Value, which does not exist here, and a record's own string form is
    // not tried, so such records are declined.
    if (!info.preReadHooks.empty() || target.hasFromString()) return false;
    const FieldInfo* filled[MAX_MEMBERS];
    std::size_t count = 0;
    char* const base = static_cast<char*>(target.data());
    return readMembers([&](std::string_view name) {
      if (name.empty() || count == MAX_MEMBERS) return false;
      const FieldInfo* field = fieldNamed(info, name);
      if (field == nullptr) return false;
      // Compares fields, not names, so two spellings that lead to one field are caught as well as
      // an exact repeat.
      for (std::size_t i = 0; i < count; ++i) {
        if (filled[i] == field) return false;
      }
      filled[count++] = field;
      return readValue(*field->type, base + field->offset);
    });
  }

  bool read(MapAccessor target) {
    const TypeInfo& valueType = target.getElementTypeInfo();
    return readMembers([&](std::string_view key) {
      void* value = target.insertNew(std::string(key));
      return value != nullptr && readValue(valueType, value);
    });
  }

  bool read(bool& target) {
    if (takeWord("true")) {
      target = true;
      return true;
    }
    if (takeWord("false")) {
      target = false;
      return true;
    }
    return false;
  }

  // char is a signed byte to the general reader, whatever the platform.
  template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
  bool read(T& target) {
    using Limits = std::conditional_t<std::is_same_v<T, char>, signed char, T>;
    // Only plain digits are read. -5 fails at once for want of a digit; 1.5 stores 1 and fails at
    // the next step, which finds .5 where a comma, a brace or the end must be.
    std::uint64_t value = 0;
    if (!readNatural(value)) return false;
    if (value > static_cast<std::uint64_t>(std::numeric_limits<Limits>::max())) return false;
    target = static_cast<T>(value);
    return true;
  }

  bool read(std::string& target) {
    std::string_view text;
    if (!readString(text)) return false;
    target.assign(text.data(), text.size());
    return true;
  }

 private:
  void skipSpace() {
    while (next_ != end_ && (*next_ == ' ' || *next_ == '\n' || *next_ == '\r' || *next_ == '\t'))
      ++next_;
  }

  bool take(char c) {
    skipSpace();
    if (next_ == end_ || *next_ != c) return false;
    ++next_;
    return true;
  }

  // What follows the word is not tested: in nullx the x is refused by the next take or by the end
  // test in readDocument.
  bool takeWord(std::string_view word) {
    skipSpace();
    if (static_cast<std::size_t>(end_ - next_) < word.size()) return false;
    if (std::string_view(next_, word.size()) != word) return false;
    next_ += word.size();
    return true;
  }

  // Gives a view into the input, not a copy, which works only because a string with a backslash is
  // declined rather than decoded.
  bool readString(std::string_view& text) {
    if (!take('"')) return false;
    const char* const start = next_;
    for (; next_ != end_; ++next_) {
      // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and be
      // taken for control characters.
      const auto c = static_cast<unsigned char>(*next_);
      if (c == '"') {
        text = std::string_view(start, static_cast<std::size_t>(next_ - start));
        ++next_;
        return true;
      }
      if (c == '\\' || c < 0x20) return false;
    }
    return false;
  }

  bool readNatural(std::uint64_t& value) {
    skipSpace();
    const char* const start = next_;
    for (; next_ != end_ && *next_ >= '0' && *next_ <= '9'; ++next_) {
      const auto digit = static_cast<std::uint64_t>(*next_ - '0');
      // Tested before multiplying so that the result cannot wrap: with value 1844674407370955161,
      // digit 5 gives exactly the 64-bit maximum and passes, while digit 6 is refused.
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
      value = value * 10 + digit;
    }
    const std::size_t digits = static_cast<std::size_t>(next_ - start);
    // A lone 0 is valid, 07 is not, and no digits at all fails.
    return digits == 1 || (digits > 1 && *start != '0');
  }

  // Reads an object, calling `member` with each name once the place is at
  // the member's value.
  template <typename Member>
  bool readMembers(Member member) {
    if (!take('{')) return false;
    if (take('}')) return true;
    do {
      std::string_view name;
      // member must consume the value, or the comma or brace after it is not found. A name is
      // required after a comma, so {"a":1,} fails.
      if (!readString(name) || !take(':') || !member(name)) return false;
    } while (take(','));
    return take('}');
  }

  // findField, remembered by exact name.
  const FieldInfo* fieldNamed(const StructInfo& record, std::string_view name) {
    // The record's address is part of the key, since two records may use one name for different
    // fields. A full list only stops growing; further names are looked up each time.
    for (const NamedField& known : namedFields_) {
      if (known.record == &record && known.name == name) return known.field;
    }
    std::string text(name);
    const FieldInfo* field = findField(record, text);
    if (namedFields_.size() < MAX_REMEMBERED_NAMES) {
      namedFields_.push_back({&record, std::move(text), field});
    }
    return field;
  }

  // Must be declared before end_, whose initialiser reads it.
  const char* next_;
  const char* const end_;
  std::vector<NamedField> namedFields_;
};

// Every other shape (vectors, sets, floating point, unknown primitives) is
// left to the general reader.
struct PlainVisitor {
  PlainReader* reader;

  // The trailing return type removes this template for targets that PlainReader has no read for,
  // leaving them to the overloads below.
  template <typename Target>
  auto operator()(Target&& target) const -> decltype(reader->read(target)) {
    return reader->read(target);
  }
  bool operator()(VectorAccessor) const { return false; }
  bool operator()(SetAccessor) const { return false; }
  bool operator()(std::vector<bool>&) const { return false; }
  bool operator()(float&) const { return false; }
  bool operator()(double&) const { return false; }
  bool operator()() const { return false; }
};

bool PlainReader::readValue(const TypeInfo& type, void* data) {
  return pattern::visit(PlainVisitor{this}, data, type);
}

}  // namespace

// Each call makes a new reader, so remembered names last for one document.
bool readPlainJson(const TypeInfo& type, void* data, std::string_view text) {
  return PlainReader(text).readDocument(type, data);
}

}  // namespace reflection::json
