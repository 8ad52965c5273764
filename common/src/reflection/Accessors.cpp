/*
 * Implements the accessor operations that need more than a plain forward to the detail record.
 * Enum reads and writes pass through a visitor that picks the integer type from the storage type,
 * and toString builds on read.
 */
#include "reflection/Accessors.h"

#include "reflection/Visit.h"

namespace reflection {

EnumAccessor::EnumAccessor(void* data, const EnumTypeInfo& info)
    : data_(data), info_(&info), storage_(&info.underlyingTypeInfo()) {}

unsigned long long EnumAccessor::read() const {
  return pattern::EnumStorageVisitor::visit(EnumReader{}, data_, *storage_);
}

void EnumAccessor::write(unsigned long long value) {
  pattern::EnumStorageVisitor::visit(EnumWriter{value}, data_, *storage_);
}

std::string EnumAccessor::toString() const { return std::string(info_->toString(read())); }

bool EnumAccessor::fromString(const std::string& text) { return info_->fromString(data_, text); }

void StructAccessor::fromString(const std::string& text) {
  const auto& function = info().fromString;
  if (!function) throw std::bad_function_call();
  (*function)(data_, text);
}

void* VectorAccessor::operator[](std::size_t index) const {
  // This is a plain function pointer, which unlike std::function does not throw when called empty,
  // so the check raises the same exception by hand.
  if (info_->element == nullptr) throw std::bad_function_call();
  return info_->element(data_, index);
}

OptionalAccessor& OptionalAccessor::operator=(std::nullopt_t) {
  info_->reset(data_);
  return *this;
}

}  // namespace reflection
