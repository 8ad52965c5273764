// The two manifest documents read through the reflection reader: what each
// field accepts, and the located errors that refuse a document.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/ferrow/manifest_text.h"
#include "ferrow/Manifests.h"
#include "reflection/EnumTypeInfo.h"
#include "reflection/StructInfo.h"
#include "reflection/TypeInfo.h"
#include "support/logging/captured_log.h"

namespace ferrow {
namespace {

using ferrow::testing::manifestText;
using logging::testing::CapturedLog;
using logging::testing::parseLine;

// "component[index] group progress sha1 size url name released" per release.
std::vector<std::string> describe(const ProductManifest& product) {
  // One line per release, so a case can list its expected result as plain text. An empty release
  // at index 0 of "c" gives "c[0] 0 0 '' 0 '' '' ''".
  std::vector<std::string> lines;
  for (const auto& [component, releases] : product) {
    for (std::size_t i = 0; i < releases.size(); ++i) {
      const Release& r = releases[i];
      lines.push_back(component + "[" + std::to_string(i) + "] " +
                      std::to_string(r.availability.group) + " " +
                      std::to_string(r.availability.progress) + " '" + r.manifest.sha1 + "' " +
                      std::to_string(r.manifest.size) + " '" + r.manifest.url + "' '" +
                      r.version.name + "' '" + r.version.released + "'");
    }
    // Keeps a component with an empty list apart from one that is not there at all.
    if (releases.empty()) lines.push_back(component + " none");
  }
  return lines;
}

// "path type executable target" and one "  download sha1 size url" line each.
std::vector<std::string> describe(const ReleaseManifest& manifest) {
  std::vector<std::string> lines;
  for (const auto& [key, entry] : manifest.files.get()) {
    const std::optional<std::string>& target = entry.target.get();
    // The type appears as its number: 0 for a file, 1 for a directory, 2 for a link. A present
    // target is quoted, so an empty one shows as '' and differs from "absent".
    lines.push_back(key + " " + std::to_string(static_cast<int>(entry.type.get())) +
                    (entry.executable ? " x " : " - ") + (target ? "'" + *target + "'" : "absent"));
    // A download with an empty name leaves three spaces before its hash: two of indent and one
    // that follows the name.
    for (const auto& [name, d] : entry.downloads.get()) {
      lines.push_back("  " + name + " '" + d.sha1 + "' " + std::to_string(d.size) + " '" + d.url +
                      "'");
    }
  }
  return lines;
}

// The messages of the manifest errors logged while `read` ran.
template <typename Read>
std::vector<std::string> loggedErrors(Read read) {
  // Has to exist before read() runs, or the messages would be missed.
  CapturedLog log;
  read();
  std::vector<std::string> messages;
  for (const std::string& line : log.lines()) {
    const auto parts = parseLine(line);
    if (!parts) {
      // Kept as a message instead of dropped, so a malformed line makes the caller's comparison
      // fail.
      messages.push_back("not a log line: " + line);
      continue;
    }
    // Not fatal, so the message is still collected and compared.
    EXPECT_EQ(parts->severity, "Error") << line;
    messages.push_back(parts->message);
  }
  return messages;
}

// Selects which of the two readers gets the text.
enum class Document { Product, Release };

// One document and its full outcome. Both lists can be empty, as for "{}", which is accepted but
// has nothing to describe; the test therefore also checks whether a value came back.
struct Case {
  const char* name;
  Document document;
  std::string text;  // manifestText form
  // Either what was read (no error) or the logged errors.
  std::vector<std::string> read;
  // Complete messages in the order they are logged. An empty list means that the document must be
  // accepted.
  std::vector<std::string> errors;
};

// Keeps a failure report to the case name instead of the bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The root of each error location. What follows is the path to the value: [c] is a map key, [0] an
// array index and .group a member, so E + "[c][0].availability.group" is the group of the first
// release of component "c".
const std::string E = "Error parsing manifest: ProductManifest.json";

// Numbers are tried at both sides of their limits. A group of 4294967295 is read and 4294967296 is
// out of range; 2147483648 is one too many for the signed progress; the size goes up to
// 18446744073709551615. A negative number for an unsigned field is a range error, while a boolean
// or a text is the wrong kind and gets another message. In the texts $A stands for forty letters
// a.
std::vector<Case> cases() {
  const Document P = Document::Product;
  const Document R = Document::Release;
  // Each entry gives name, document, text, expected lines and expected errors in that order. The
  // expected lines follow the map's key order and not the text: "Launcher-Core" comes before
  // "launcher-core" because capitals sort first.
  return {
      // Product manifest: accepted values.
      {"EmptyProduct", P, "{}", {}, {}},
      {"EmptyReleaseTakesDefaults", P, "{'c': [{}]}", {"c[0] 0 0 '' 0 '' '' ''"}, {}},
      {"EveryField", P,
       "{'c': [{'availability': {'group': 4294967295, 'progress': 150},"
       "        'manifest': {'sha1': '$A', 'size': 18446744073709551615, 'url': 'https://m'},"
       "        'version': {'name': '1.2', 'released': '2024-01-02'}},"
       "       {'availability': {'progress': -5}}]}",
       {"c[0] 4294967295 150 '" + std::string(40, 'a') +
            "' 18446744073709551615 'https://m' '1.2' '2024-01-02'",
        "c[1] 0 -5 '' 0 '' '' ''"},
       {}},
      {"MemberNamesIgnoreCase", P, "{'c': [{'Version': {'NAME': '1.2'}, 'MANIFEST': {'Sha1': 'x'}}]}",
       {"c[0] 0 0 'x' 0 '' '1.2' ''"}, {}},
      {"ComponentNamesAreExact", P, "{'launcher-core': [], 'Launcher-Core': [{}]}",
       {"Launcher-Core[0] 0 0 '' 0 '' '' ''", "launcher-core none"}, {}},
      {"EmptyComponentName", P, "{'': [{}]}", {"[0] 0 0 '' 0 '' '' ''"}, {}},

      // Product manifest: refused values.
      {"GroupTooLarge", P, "{'c': [{'availability': {'group': 4294967296}}]}", {},
       {E + "[c][0].availability.group: Value out of range"}},
      {"GroupNegative", P, "{'c': [{'availability': {'group': -1}}]}", {},
       {E + "[c][0].availability.group: Value out of range"}},
      {"GroupBoolean", P, "{'c': [{'availability': {'group': true}}]}", {},
       {E + "[c][0].availability.group: Expected non-negative integer"}},
      {"ProgressTooLarge", P, "{'c': [{'availability': {'progress': 2147483648}}]}", {},
       {E + "[c][0].availability.progress: Value out of range"}},
      {"ProgressText", P, "{'c': [{'availability': {'progress': '5'}}]}", {},
       {E + "[c][0].availability.progress: Expected integer"}},
      {"SizeNegative", P, "{'c': [{'manifest': {'size': -1}}]}", {},
       {E + "[c][0].manifest.size: Value out of range"}},
      {"SizeText", P, "{'c': [{'manifest': {'size': '12'}}]}", {},
       {E + "[c][0].manifest.size: Expected non-negative integer"}},
      {"NameNumber", P, "{'c': [{'version': {'name': 1.2}}]}", {},
       {E + "[c][0].version.name: Expected string value"}},
      {"UnknownMember", P, "{'c': [{'description': 'new!'}]}", {},
       {E + "[c][0].description: Unknown key"}},
      {"OneFieldTwoSpellings", P, "{'c': [{'version': {'name': '1', 'Name': '2'}}]}", {},
       {E + "[c][0].version.name: Field has multiple values"}},
      {"EmptyMemberName", P, "{'c': [{'': 1}]}", {},
       {E + "[c][0].: Invalid component entry key, expected string"}},
      {"ReleasesNotAnArray", P, "{'c': {}}", {}, {E + "[c]: Expected array"}},
      {"ReleaseNotAnObject", P, "{'c': [7]}", {}, {E + "[c][0]: Expected object"}},
      {"RootNotAnObject", P, "[]", {}, {E + ": Expected object"}},

      // Release manifest: accepted values.
      {"EmptyRelease", R, "{}", {}, {}},
      {"NoFiles", R, "{'files': {}}", {}, {}},
      {"FileDefaults", R, "{'files': {'a': {}}}", {"a 0 - absent"}, {}},
      {"EveryEntryField", R,
       "{'files': {'bin/tool': {'executable': true, 'type': 'file', 'downloads': {"
       "  'raw': {'sha1': '$A', 'size': 1, 'url': 'u'}, '': {}}}}}",
       {"bin/tool 0 x absent", "   '' 0 ''", "  raw '" + std::string(40, 'a') + "' 1 'u'"}, {}},
      {"TargetNullIsAbsent", R, "{'files': {'l': {'type': 'Link', 'target': null}}}",
       {"l 2 - absent"}, {}},
      {"TargetEmptyIsPresent", R, "{'files': {'l': {'type': 'link', 'target': ''}}}",
       {"l 2 - ''"}, {}},
      {"TypeAnyCase", R, "{'files': {'d': {'TYPE': 'DIRECTORY'}, 'l': {'type': 'LINK'}}}",
       {"d 1 - absent", "l 2 - absent"}, {}},

      // Release manifest: refused values; the release manifest's errors
      // carry the same root location.
      {"TypeNumber", R, "{'files': {'a': {'type': 2}}}", {},
       {E + ".files[a].type: Expected enum name"}},
      {"TypeOtherName", R, "{'files': {'a': {'type': 'Symlink'}}}", {},
       {E + ".files[a].type: Invalid enum value"}},
      {"ExecutableNumber", R, "{'files': {'a': {'executable': 1}}}", {},
       {E + ".files[a].executable: Expected boolean value"}},
      {"TargetNumber", R, "{'files': {'a': {'target': 5}}}", {},
       {E + ".files[a].target: Expected string value"}},
      {"DownloadsArray", R, "{'files': {'a': {'downloads': []}}}", {},
       {E + ".files[a].downloads: Expected object"}},
      {"UnknownEntryMember", R, "{'files': {'a': {'mode': 493}}}", {},
       {E + ".files[a].mode: Unknown key"}},
      {"UnknownRootMember", R, "{'files': {}, 'version': 2}", {}, {E + ".version: Unknown key"}},
  };
}

class ManifestSchemaCases : public ::testing::TestWithParam<Case> {
 protected:
  // Runs before every case; a repeated init() must not register anything twice, which a test below
  // checks.
  void SetUp() override { init(); }
};

// Reads the text inside loggedErrors(), so that the value and the messages come from the same
// call.
TEST_P(ManifestSchemaCases, ReadsOrRefuses) {
  const Case& c = GetParam();
  const std::string text = manifestText(c.text);
  std::vector<std::string> read;
  // Kept apart from `read`, which is empty for a refused document and for an accepted empty one
  // alike.
  bool gotValue = false;
  const std::vector<std::string> errors = loggedErrors([&] {
    if (c.document == Document::Product) {
      const auto product = readProductManifest(text);
      gotValue = product.has_value();
      if (product) read = describe(*product);
    } else {
      const auto manifest = readReleaseManifest(text);
      gotValue = manifest.has_value();
      if (manifest) read = describe(*manifest);
    }
  });
  EXPECT_EQ(errors, c.errors);
  // Ties the two results together: a document with any error must give no value, and one without
  // errors must give one.
  EXPECT_EQ(gotValue, c.errors.empty());
  // For a refused document both sides are empty.
  EXPECT_EQ(read, c.read);
}

// The case names become part of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Fields, ManifestSchemaCases, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ManifestSchemaTest, SourceTypeNamesItsValues) {
  // Taken before init(), so the checks below look at what init() leaves in this same object.
  const reflection::TypeInfo& type = reflection::TypeInfo::getMutable<SourceType>();
  init();
  // Fatal because the cast below is unchecked and holds only for an enum.
  ASSERT_EQ(type.variant.kind, reflection::TypeKind::Enum);
  const auto* info = static_cast<const reflection::EnumTypeInfo*>(type.variant.detail);
  EXPECT_EQ(info->name(), "SourceType");
  EXPECT_EQ(info->toString(0), "File");
  EXPECT_EQ(info->toString(2), "Link");
  // A number without a name gives this text instead of a failure.
  EXPECT_EQ(info->toString(7), "INVALID");
}

// Registering again would append the fields a second time. ElementsAre compares count and order,
// so a doubled or moved field fails.
TEST(ManifestSchemaTest, InitTwiceRegistersEachFieldOnce) {
  init();
  init();
  // Constructing a value after init() must not add fields either.
  Release constructedAfterwards;
  const auto names = [](const reflection::StructInfo& info) {
    std::vector<std::string> names;
    for (const reflection::FieldInfo& field : info.fields) names.push_back(field.name);
    return names;
  };
  using ::testing::ElementsAre;
  EXPECT_THAT(names(reflection::StructInfo::getMutable<Release>()),
              ElementsAre("availability", "manifest", "version"));
  EXPECT_THAT(names(reflection::StructInfo::getMutable<Availability>()),
              ElementsAre("group", "progress"));
  EXPECT_THAT(names(reflection::StructInfo::getMutable<Downloadable>()),
              ElementsAre("sha1", "size", "url"));
  // The order matters to the end of this test, which picks the type field by its index, 3.
  EXPECT_THAT(names(reflection::StructInfo::getMutable<SourceEntry>()),
              ElementsAre("downloads", "target", "executable", "type"));
  EXPECT_THAT(names(reflection::StructInfo::getMutable<ReleaseManifest>()), ElementsAre("files"));
  EXPECT_THAT(names(reflection::StructInfo::getMutable<ReleaseVersion>()),
              ElementsAre("name", "released"));
  // The enum field is stored as its underlying integer.
  const reflection::FieldInfo& type = reflection::StructInfo::getMutable<SourceEntry>().fields[3];
  // The field keeps two types: the enum that describes its names and the integer that is stored.
  EXPECT_EQ(type.type, &reflection::TypeInfo::getMutable<SourceType>());
  EXPECT_EQ(type.storageType, &reflection::TypeInfo::getMutable<int>());
  // The product manifest is itself a map and not a struct with a map in it, which is why its error
  // locations go straight from the root to [c].
  EXPECT_EQ(reflection::TypeInfo::getMutable<ProductManifest>().variant.kind,
            reflection::TypeKind::Map);
}

}  // namespace
}  // namespace ferrow
