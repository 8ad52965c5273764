// Feeds arbitrary bytes through the document parser and the reflection
// reader into a record that uses every kind, then checks that the writer
// and the reader agree on what was read. Any crash, sanitizer report or
// broken check is a finding.

#include <json/value.h>
#include <json/writer.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/reflection/test_types.h"
#include "reflection/FromJson.h"
#include "reflection/JsonDocument.h"
#include "reflection/Registration.h"
#include "reflection/ToJson.h"

namespace {

using reflection::TypeInfo;
using reflection::json::ParseRootContext;
using reflection_test::Everything;

const TypeInfo& everythingType() {
  static const TypeInfo& type = [&]() -> const TypeInfo& {
    reflection::registerType<Everything>();
    return TypeInfo::getMutable<Everything>();
  }();
  return type;
}

std::string compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TypeInfo& type = everythingType();
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  ParseRootContext context([] { return std::string("doc"); });
  Json::Value document = reflection::json::valueFromString(text, context);
  Everything target;
  reflection::json::deserialize(type, &target, document, context);
  for (const auto& error : context.getErrors()) {
    if (error.first.compare(0, 3, "doc") != 0) fail("error location outside the document");
    if (error.second.empty()) fail("empty error message");
  }

  // Whatever was read is written, read back into a fresh record without a
  // single error, and written again unchanged.
  Json::Value written = reflection::json::serialize(type, &target);
  ParseRootContext again([] { return std::string("again"); });
  Everything copy;
  reflection::json::deserialize(type, &copy, written, again);
  if (again.hasErrors()) fail("reading the writer's output stored errors");
  if (compact(reflection::json::serialize(type, &copy)) != compact(written)) {
    fail("writing what was read back changed the value");
  }
  return 0;
}
