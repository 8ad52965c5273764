/*
 * Fills live objects from JSON by dispatching on the target's type description. deserialize hands
 * the target to pattern::visit, which calls the FromJson overload for its shape, and overloads for
 * types that hold other values call deserialize again. A step into a member, element or entry
 * opens a child context, so an error carries the path to its value. Vectors, maps and sets gather
 * errors in a staging context and push them up after the loop.
 */
#include "reflection/FromJson.h"

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <new>

#include "reflection/StructInfo.h"
#include "reflection/Visit.h"

namespace reflection::json {
namespace {

// Used by staging contexts: they stand for the container itself, so they add nothing to the
// location.
std::string emptySegment() { return std::string(); }

std::string indexSegment(std::size_t index) {
  return "[" + std::to_string(static_cast<std::int32_t>(index)) + "]";
}

enum class Conversion { Ok, NotNumeric, OutOfRange };

// 2^63 and 2^64, exactly representable as doubles.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

// JSON numbers are held as a signed integer, an unsigned integer or a real;
// booleans and null are never numbers. Reals are truncated toward zero; the
// range tests come first because converting an out-of-range real to an
// integer is undefined. NaN fails every range test.
Conversion toSigned64(const Json::Value& value, long long& out) {
  switch (value.type()) {
    case Json::intValue:
      out = value.asInt64();
      return Conversion::Ok;
    case Json::uintValue: {
      const Json::UInt64 u = value.asUInt64();
      if (u > static_cast<Json::UInt64>(std::numeric_limits<long long>::max())) {
        return Conversion::OutOfRange;
      }
      out = static_cast<long long>(u);
      return Conversion::Ok;
    }
    case Json::realValue: {
      const double d = value.asDouble();
      // The upper bound is exclusive because the largest long long, 2^63 - 1, has no exact double;
      // -2^63 has one and is allowed. 2.9 passes and becomes 2, -2.9 becomes -2.
      if (!(d >= -kTwoTo63 && d < kTwoTo63)) return Conversion::OutOfRange;
      out = static_cast<long long>(d);
      return Conversion::Ok;
    }
    default:
      return Conversion::NotNumeric;
  }
}

Conversion toUnsigned64(const Json::Value& value, unsigned long long& out) {
  switch (value.type()) {
    case Json::intValue: {
      const Json::Int64 i = value.asInt64();
      if (i < 0) return Conversion::OutOfRange;
      out = static_cast<unsigned long long>(i);
      return Conversion::Ok;
    }
    case Json::uintValue:
      out = value.asUInt64();
      return Conversion::Ok;
    case Json::realValue: {
      const double d = value.asDouble();
      // A real below zero is refused before truncation, so -0.5 is out of range here although
      // toSigned64 turns it into 0. NaN passes this test and is caught by the next one.
      if (d < 0) return Conversion::OutOfRange;  // -0 is zero
      if (!(d < kTwoTo64)) return Conversion::OutOfRange;
      out = static_cast<unsigned long long>(d);
      return Conversion::Ok;
    }
    default:
      return Conversion::NotNumeric;
  }
}

// Converts to 64 bits, then checks against min and max before narrowing, so the cast to T cannot
// change the value. With a signed char target, 300 converts well but fails because 300 > 127. On
// an error the target keeps its value.
template <typename T>
void readSigned(const Json::Value& value, ParseContext& context, T& target, long long min,
                long long max) {
  long long result = 0;
  switch (toSigned64(value, result)) {
    case Conversion::NotNumeric:
      context.storeError(ParseContext::EXPECTED_INT_VALUE);
      return;
    case Conversion::OutOfRange:
      context.storeError(ParseContext::VALUE_OUT_OF_RANGE);
      return;
    case Conversion::Ok:
      break;
  }
  if (result < min || result > max) {
    context.storeError(ParseContext::VALUE_OUT_OF_RANGE);
    return;
  }
  target = static_cast<T>(result);
}

template <typename T>
void readSigned(const Json::Value& value, ParseContext& context, T& target) {
  readSigned(value, context, target, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
}

// Needs no lower bound test, since toUnsigned64 has already refused negative numbers. 256 for an
// 8-bit unsigned char is refused, its maximum being 255.
template <typename T>
void readUnsigned(const Json::Value& value, ParseContext& context, T& target) {
  unsigned long long result = 0;
  switch (toUnsigned64(value, result)) {
    case Conversion::NotNumeric:
      context.storeError(ParseContext::EXPECTED_UINT_VALUE);
      return;
    case Conversion::OutOfRange:
      context.storeError(ParseContext::VALUE_OUT_OF_RANGE);
      return;
    case Conversion::Ok:
      break;
  }
  if (result > std::numeric_limits<T>::max()) {
    context.storeError(ParseContext::VALUE_OUT_OF_RANGE);
    return;
  }
  target = static_cast<T>(result);
}

// Heap storage for one temporary value of a described type.
class TemporaryValue {
 public:
  explicit TemporaryValue(const TypeInfo& type)
      : type_(type), storage_(::operator new(type.size, std::align_val_t(alignmentOf(type)))) {
    // If construct throws, this object's destructor will not run, so the block must be freed here.
    try {
      type_.construct(storage_);
    } catch (...) {
      release();
      throw;
    }
  }
  ~TemporaryValue() {
    type_.destruct(storage_);
    release();
  }
  TemporaryValue(const TemporaryValue&) = delete;
  TemporaryValue& operator=(const TemporaryValue&) = delete;

  void* get() const { return storage_; }

 private:
  // An alignment of 0 falls back to the largest fundamental alignment. Allocation and release both
  // ask here, because aligned delete must get the alignment that new was given.
  static std::size_t alignmentOf(const TypeInfo& type) {
    return type.alignment == 0 ? alignof(std::max_align_t) : type.alignment;
  }
  void release() { ::operator delete(storage_, std::align_val_t(alignmentOf(type_))); }

  const TypeInfo& type_;
  void* storage_;
};

}  // namespace

void deserialize(const TypeInfo& type, void* data, Json::Value& value, ParseContext& context) {
  pattern::visit(FromJson{&value, &context}, data, type);
}

void FromJson::operator()(EnumAccessor target) const {
  if (!value->isString()) {
    context->storeError(ParseContext::EXPECTED_ENUM_VALUE);
    return;
  }
  if (!target.fromString(value->asString())) {
    context->storeError(ParseContext::INVALID_ENUM_VALUE);
  }
}

// null empties the optional. Otherwise a held value is kept and read into, so members the JSON
// leaves out survive; an empty optional first gets a new value, which stays even if reading it
// fails.
void FromJson::operator()(OptionalAccessor target) const {
  if (value->isNull()) {
    target = std::nullopt;
    return;
  }
  if (!target) target.emplace();
  deserialize(target.getHeldTypeInfo(), *target, *value, *context);
}

void FromJson::operator()(StructAccessor target) const {
  const StructInfo& info = target.info();
  // Hooks run before the value is tested because they may rewrite it, and the tests below must see
  // the result.
  for (const auto& hook : info.preReadHooks) hook(*value);
  if (value->isString() && target.hasFromString()) {
    target.fromString(value->asString());
    return;
  }
  if (!value->isObject()) {
    context->storeError(ParseContext::EXPECTED_OBJECT);
    return;
  }

  // How many members filled each field (by registered name). A member
  // counts when its own reading stored no new error, so that an unrelated
  // earlier error does not hide a field given twice.
  std::map<std::string, int> memberCounts;
  char* const base = static_cast<char*>(target.data());
  for (auto member = value->begin(); member != value->end(); ++member) {
    const std::string name = member.name();
    if (name.empty()) {
      ParseContext child([] { return std::string("."); }, *context);
      child.storeError(ParseContext::EXPECTED_STRING_KEY);
      continue;
    }
    ParseContext child([&name] { return "." + name; }, *context);
    const FieldInfo* field = findField(info, name);
    if (field == nullptr) {
      child.storeError(ParseContext::UNKNOWN_KEY);
      continue;
    }
    // The child stores into the same collection as its siblings, so only growth during its own
    // reading shows that it failed.
    const std::size_t errorsBefore = child.getErrors().size();
    deserialize(*field->type, base + field->offset, *member, child);
    // Counting by registered name joins spellings that findField maps to one field: if "port" and
    // "PORT" both lead to port, its count becomes 2. The later one has already been read over the
    // earlier.
    if (child.getErrors().size() == errorsBefore) ++memberCounts[field->name];
  }
  // Reported after the loop so that a field given three times yields one error, at the field's
  // registered name.
  for (const auto& [name, count] : memberCounts) {
    if (count <= 1) continue;
    // The init-capture is needed because a C++17 lambda cannot capture a structured binding
    // directly.
    ParseContext child([&name = name] { return "." + name; }, *context);
    child.storeError(ParseContext::MULTIPLE_VALUES);
  }
}

// Resizes to the array's length and reads each element in place, so existing elements keep what
// their JSON does not mention. A value that is not an array leaves the vector untouched.
void FromJson::operator()(VectorAccessor target) const {
  if (!value->isArray()) {
    context->storeError(ParseContext::EXPECTED_ARRAY);
    return;
  }
  ParseStagingContext staging(emptySegment, *context);
  const Json::ArrayIndex count = value->size();
  if (count != target.size()) target.resize(count);
  const TypeInfo& elementType = target.getElementTypeInfo();
  for (Json::ArrayIndex i = 0; i < count; ++i) {
    ParseContext child([i] { return indexSegment(i); }, staging);
    deserialize(elementType, target[i], (*value)[i], child);
  }
  if (staging.hasErrors()) staging.pushToParent();
}

// std::vector<bool> may pack its elements as bits and has no bool& to offer, so each one is copied
// out, read and written back. A failed read writes back the old value, and elements added by
// resize start as false.
void FromJson::operator()(std::vector<bool>& target) const {
  if (!value->isArray()) {
    context->storeError(ParseContext::EXPECTED_ARRAY);
    return;
  }
  ParseStagingContext staging(emptySegment, *context);
  const Json::ArrayIndex count = value->size();
  if (count != target.size()) target.resize(count, false);
  for (Json::ArrayIndex i = 0; i < count; ++i) {
    ParseContext child([i] { return indexSegment(i); }, staging);
    bool element = target[i];
    FromJson{&(*value)[i], &child}(element);
    target[i] = element;
  }
  if (staging.hasErrors()) staging.pushToParent();
}

void FromJson::operator()(MapAccessor target) const {
  if (!value->isObject()) {
    context->storeError(ParseContext::EXPECTED_OBJECT);
    return;
  }
  // Entries whose keys the object does not name keep their values.
  ParseStagingContext staging(emptySegment, *context);
  const TypeInfo& valueType = target.getElementTypeInfo();
  for (auto member = value->begin(); member != value->end(); ++member) {
    const std::string key = member.name();
    ParseContext child([&key] { return "[" + key + "]"; }, staging);
    target.emplace(key);
    deserialize(valueType, target[key], *member, child);
  }
  if (staging.hasErrors()) staging.pushToParent();
}

// Set elements cannot be changed in place, since their position depends on their value. The set is
// therefore emptied, and each element is read into a temporary before insertion. The type test
// comes before clear, so a wrong JSON type leaves the set as it was.
void FromJson::operator()(SetAccessor target) const {
  if (!value->isArray()) {
    context->storeError(ParseContext::EXPECTED_ARRAY);
    return;
  }
  ParseStagingContext staging(emptySegment, *context);
  target.clear();
  const TypeInfo& elementType = target.getElementTypeInfo();
  const Json::ArrayIndex count = value->size();
  for (Json::ArrayIndex i = 0; i < count; ++i) {
    ParseContext child([i] { return indexSegment(i); }, staging);
    TemporaryValue element(elementType);
    deserialize(elementType, element.get(), (*value)[i], child);
    target.insert(element.get());
  }
  if (staging.hasErrors()) staging.pushToParent();
}

void FromJson::operator()(bool& target) const {
  if (!value->isBool()) {
    context->storeError(ParseContext::EXPECTED_BOOL_VALUE);
    return;
  }
  target = value->asBool();
}

// char is read as a signed byte whatever the platform's char signedness.
void FromJson::operator()(char& target) const {
  // The limits of plain char would be 0 to 255 where char is unsigned; these explicit bounds make
  // 200 an error and -1 valid everywhere.
  readSigned(*value, *context, target, std::numeric_limits<signed char>::min(),
             std::numeric_limits<signed char>::max());
}
void FromJson::operator()(signed char& target) const { readSigned(*value, *context, target); }
void FromJson::operator()(short& target) const { readSigned(*value, *context, target); }
void FromJson::operator()(int& target) const { readSigned(*value, *context, target); }
void FromJson::operator()(long long& target) const { readSigned(*value, *context, target); }
void FromJson::operator()(long& target) const { readSigned(*value, *context, target); }

void FromJson::operator()(unsigned char& target) const { readUnsigned(*value, *context, target); }
void FromJson::operator()(unsigned short& target) const { readUnsigned(*value, *context, target); }
void FromJson::operator()(unsigned int& target) const { readUnsigned(*value, *context, target); }
void FromJson::operator()(unsigned long long& target) const {
  readUnsigned(*value, *context, target);
}
void FromJson::operator()(unsigned long& target) const { readUnsigned(*value, *context, target); }

// Integers are accepted as well as reals, so 3 is read as 3.0.
void FromJson::operator()(float& target) const {
  if (!value->isNumeric()) {
    context->storeError(ParseContext::EXPECTED_FLOAT_VALUE);
    return;
  }
  target = value->asFloat();
}

void FromJson::operator()(double& target) const {
  if (!value->isNumeric()) {
    context->storeError(ParseContext::EXPECTED_DOUBLE_VALUE);
    return;
  }
  target = value->asDouble();
}

void FromJson::operator()(std::string& target) const {
  if (!value->isString()) {
    context->storeError(ParseContext::EXPECTED_STRING_VALUE);
    return;
  }
  target = value->asString();
}

}  // namespace reflection::json
