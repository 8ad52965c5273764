/*
 * Checks what the reflection registry holds after types register, in which order entries appear,
 * and that repeated or concurrent registration adds nothing twice. Constructing a record or
 * calling registerType fills one TypeInfo per type and, for records, one StructInfo. Both last for
 * the whole process, so tests that must watch a first registration define record types of their
 * own. Two of those types have constructors that copy the registry's state into a global snapshot,
 * which the test then inspects.
 */
#include "reflection/Registration.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/reflection/test_types.h"

namespace reflection_test {
namespace {

using reflection::FieldInfo;
using reflection::StructInfo;
using reflection::TypeInfo;
using reflection::TypeKind;

// Keeps the order of info.fields, so comparing the result checks registration order as well as
// content.
std::vector<std::string> fieldNames(const StructInfo& info) {
  std::vector<std::string> names;
  for (const FieldInfo& field : info.fields) names.push_back(field.name);
  return names;
}

// What had registered when the first OrderItem was constructed.
struct OrderSnapshot {
  // Set by the first construction; later ones would see a finished registry and must not overwrite
  // the snapshot.
  bool taken = false;
  // The description flags come from a nonzero TypeInfo size, which stays zero until the type has
  // been described.
  bool ownerDescription = false;
  std::size_t ownerFields = 0;
  bool itemDescription = false;
  std::size_t itemFields = 0;
  bool vectorDescription = false;
};
OrderSnapshot itemSnapshot;

struct OrderItem : reflection::ReflectedStruct {
  // Defined below OrderOwner because its body names that type.
  OrderItem();
  REFLECTION_FIELD(OrderItem, value, "value", int);
};

// Its only field is a vector of records.
struct OrderOwner : reflection::ReflectedStruct {
  REFLECTION_FIELD(OrderOwner, items, "items", std::vector<OrderItem>);
};

// The body runs after the members are initialised, so the item's own field has had its chance to
// register by then.
OrderItem::OrderItem() {
  if (itemSnapshot.taken) return;
  itemSnapshot.taken = true;
  itemSnapshot.ownerDescription = TypeInfo::getMutable<OrderOwner>().size != 0;
  itemSnapshot.ownerFields = StructInfo::getMutable<OrderOwner>().fields.size();
  itemSnapshot.itemDescription = TypeInfo::getMutable<OrderItem>().size != 0;
  itemSnapshot.itemFields = StructInfo::getMutable<OrderItem>().fields.size();
  itemSnapshot.vectorDescription = TypeInfo::getMutable<std::vector<OrderItem>>().size != 0;
}

// Depends on nothing having constructed OrderOwner or OrderItem earlier in the process. The
// owner's vector starts empty, so the item that took the snapshot was made by registration itself.
TEST(Registration, ContainerRegistersAfterItsElementAndOwnerFieldBefore) {
  OrderOwner owner;
  ASSERT_TRUE(itemSnapshot.taken);
  EXPECT_TRUE(itemSnapshot.ownerDescription);
  EXPECT_EQ(itemSnapshot.ownerFields, 1u);
  EXPECT_TRUE(itemSnapshot.itemDescription);
  EXPECT_EQ(itemSnapshot.itemFields, 1u);
  // Not described while its element was being constructed, but described once the owner exists, as
  // the next check shows. The element therefore comes first.
  EXPECT_FALSE(itemSnapshot.vectorDescription);
  EXPECT_NE(TypeInfo::getMutable<std::vector<OrderItem>>().size, 0u);
}

OrderSnapshot partSnapshot;

struct Part : reflection::ReflectedStruct {
  Part();
  REFLECTION_FIELD(Part, value, "value", int);
};

// Its only field is a record (not a container).
struct Whole : reflection::ReflectedStruct {
  REFLECTION_FIELD(Whole, part, "part", Part);
};

// Same probe as OrderItem, but for a record held directly as a member.
Part::Part() {
  if (partSnapshot.taken) return;
  partSnapshot.taken = true;
  partSnapshot.ownerDescription = TypeInfo::getMutable<Whole>().size != 0;
  partSnapshot.ownerFields = StructInfo::getMutable<Whole>().fields.size();
  partSnapshot.itemFields = StructInfo::getMutable<Part>().fields.size();
}

// The reverse of the container case: when Part is first constructed, its own field is entered
// while Whole has neither a description nor a field. The entry "part" follows afterwards.
TEST(Registration, RecordFieldRegistersItsFieldsBeforeTheOwnersEntry) {
  Whole whole;
  ASSERT_TRUE(partSnapshot.taken);
  EXPECT_EQ(partSnapshot.itemFields, 1u);
  EXPECT_FALSE(partSnapshot.ownerDescription);
  EXPECT_EQ(partSnapshot.ownerFields, 0u);
  EXPECT_EQ(fieldNames(StructInfo::getMutable<Whole>()), std::vector<std::string>{"part"});
}

TEST(Registration, FieldsRegisterOnceInDeclarationOrder) {
  // Three temporaries, two explicit registrations and a copy all touch the same type; each field
  // must still appear once.
  for (int i = 0; i < 3; ++i) Everything();
  reflection::registerType<Everything>();
  reflection::registerType<Everything>();
  const Everything original;
  const Everything copy = original;

  const StructInfo& info = StructInfo::getMutable<Everything>();
  EXPECT_EQ(
      fieldNames(info),
      (std::vector<std::string>{
          "flag",  "letter", "i8",     "u8",     "i16",  "u16",  "i32",        "u32",
          "i64",   "u64",    "size",   "f32",    "f64",  "text", "color",      "point",
          "pairs", "bits",   "counts", "groups", "tags", "note", "maybePoint", "maybeColors"}));
  // A second registration would show up here as two entries under one name.
  for (const auto& [name, entries] : info.nameIndex) EXPECT_EQ(entries.size(), 1u) << name;
  // Point is not registered by name in this test; it arrives through the fields of Everything.
  EXPECT_EQ(fieldNames(StructInfo::getMutable<Point>()), (std::vector<std::string>{"x", "y"}));
}

TEST(Registration, FieldsKnowTheirOffsetsAndTypes) {
  reflection::registerType<Everything>();
  const StructInfo& info = StructInfo::getMutable<Everything>();
  Everything sample;
  // Offsets count bytes from the start of the record, so base plus offset must give the address of
  // the field object.
  const char* base = reinterpret_cast<const char*>(&sample);
  // Position 14 counts from zero in declaration order. The name check below stops the test if a
  // field is inserted ahead of it.
  const FieldInfo& color = info.fields[14];
  ASSERT_EQ(color.name, "color");
  EXPECT_EQ(base + color.offset, reinterpret_cast<const char*>(&sample.color));
  EXPECT_EQ(color.type, &TypeInfo::getMutable<Color>());
  // An enum field is stored as its underlying type, int here, while for the vector below both
  // pointers name the same description.
  EXPECT_EQ(color.storageType, &TypeInfo::getMutable<int>());
  const FieldInfo& pairs = info.fields[16];
  ASSERT_EQ(pairs.name, "pairs");
  EXPECT_EQ(base + pairs.offset, reinterpret_cast<const char*>(&sample.pairs));
  EXPECT_EQ(pairs.type, &TypeInfo::getMutable<std::vector<Pair>>());
  EXPECT_EQ(pairs.storageType, pairs.type);
}

// The real type behind detail depends on kind. The vector and map checks therefore assert the kind
// before casting, as a cast for the wrong kind would read unrelated memory.
TEST(Registration, DescriptionsCarryKindSizeAndDetail) {
  reflection::registerType<Everything>();
  const TypeInfo& record = TypeInfo::getMutable<Everything>();
  EXPECT_EQ(record.variant.kind, TypeKind::Struct);
  EXPECT_EQ(record.size, sizeof(Everything));
  EXPECT_EQ(record.alignment, alignof(Everything));
  EXPECT_EQ(static_cast<const reflection::StructTypeInfo*>(record.variant.detail)->structInfo,
            &StructInfo::getMutable<Everything>());

  const TypeInfo& pairs = TypeInfo::getMutable<std::vector<Pair>>();
  ASSERT_EQ(pairs.variant.kind, TypeKind::Vector);
  EXPECT_EQ(static_cast<const reflection::VectorTypeInfo*>(pairs.variant.detail)->elementType,
            &TypeInfo::getMutable<Pair>());
  const TypeInfo& groups = TypeInfo::getMutable<std::map<std::string, std::vector<Point>>>();
  ASSERT_EQ(groups.variant.kind, TypeKind::Map);
  EXPECT_EQ(static_cast<const reflection::MapTypeInfo*>(groups.variant.detail)->valueType,
            &TypeInfo::getMutable<std::vector<Point>>());
  EXPECT_EQ(TypeInfo::getMutable<std::set<std::string>>().variant.kind, TypeKind::Set);
  EXPECT_EQ(TypeInfo::getMutable<std::optional<Point>>().variant.kind, TypeKind::Optional);
  EXPECT_EQ(TypeInfo::getMutable<Color>().variant.kind, TypeKind::Enum);
  const TypeInfo& text = TypeInfo::getMutable<std::string>();
  EXPECT_EQ(text.variant.kind, TypeKind::Primitive);
  // A primitive has no detail, so code must look at kind before following the pointer.
  EXPECT_EQ(text.variant.detail, nullptr);
  EXPECT_EQ(text.size, sizeof(std::string));
}

TEST(Registration, ConstructValueInitialises) {
  reflection::registerType<unsigned long long>();
  unsigned long long storage;
  // Fills the storage with nonzero bytes, so a construct that merely default-initialised would
  // leave them in place and fail.
  std::memset(&storage, 0xAB, sizeof storage);
  TypeInfo::getMutable<unsigned long long>().construct(&storage);
  EXPECT_EQ(storage, 0u);
}

// Lookup ignores case. Among fields of equal name the later one comes first, and an alias comes
// after real names even if its field was declared earlier: "Legacy" yields field 3, then field 2
// through its alias.
TEST(Registration, NameIndexPutsLaterCaseTwinsFirstAndAliasesLast) {
  reflection::registerType<Names>();
  const StructInfo& info = StructInfo::getMutable<Names>();
  ASSERT_EQ(fieldNames(info), (std::vector<std::string>{"size", "Size", "current", "LEGACY"}));
  EXPECT_EQ(info.fields[2].aliasName, "legacy");

  const auto entries = [&](const std::string& name) {
    std::vector<std::pair<std::size_t, bool>> result;
    for (const auto& entry : info.nameIndex.at(name))
      result.emplace_back(entry.index, entry.isAlias);
    return result;
  };
  using Entries = std::vector<std::pair<std::size_t, bool>>;
  // Four names and one alias fold into three keys: size, current and legacy.
  EXPECT_EQ(info.nameIndex.size(), 3u);
  EXPECT_EQ(entries("SIZE"), (Entries{{1, false}, {0, false}}));
  EXPECT_EQ(entries("current"), (Entries{{2, false}}));
  EXPECT_EQ(entries("Legacy"), (Entries{{3, false}, {2, true}}));
}

TEST(Registration, ModifiersSetLegacyNamesFlag) {
  FieldInfo field;
  reflection::modifiers::allowLegacyNames(field);
  EXPECT_TRUE(field.allowLegacyNames);
  // Must leave the field as it stands, so the flag set above survives.
  reflection::detail::noModifiers(field);
  EXPECT_TRUE(field.allowLegacyNames);
  EXPECT_TRUE(field.aliasName.empty());
}

// Records of their own for every round of the concurrency test, so that
// each round starts unregistered.
template <int N>
struct RacerInner : reflection::ReflectedStruct {
  REFLECTION_FIELD(RacerInner, a, "a", int);
  REFLECTION_FIELD(RacerInner, b, "b", std::string);
};

// Registering a Racer also draws in its inner record, a vector and a map, giving threads several
// nested types to collide on. The optional does not depend on N, so at most the first round finds
// it unregistered.
template <int N>
struct Racer : reflection::ReflectedStruct {
  REFLECTION_FIELD(Racer, first, "first", int);
  REFLECTION_FIELD(Racer, inner, "inner", RacerInner<N>);
  REFLECTION_FIELD(Racer, list, "list", std::vector<RacerInner<N>>);
  REFLECTION_FIELD(Racer, byName, "byName", std::map<std::string, RacerInner<N>>);
  REFLECTION_FIELD(Racer, last, "last", std::optional<Color>);
};

// Starts eight threads, holds them at a gate, then lets them register the same types together. The
// registry is read only after every thread has been joined.
template <int N>
void raceRound() {
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop changes t while threads are starting.
    threads.emplace_back([&, t] {
      ++ready;
      while (!go.load()) std::this_thread::yield();
      // Half the threads register explicitly and half by construction, so both ways in race each
      // other.
      if (t % 2 == 0) {
        reflection::registerType<Racer<N>>();
      } else {
        Racer<N> racer;
        (void)racer;
      }
    });
  }
  while (ready.load() < kThreads) std::this_thread::yield();
  // Opened only when all threads have checked in; otherwise early ones could finish registering
  // before the rest exist.
  go = true;
  for (auto& thread : threads) thread.join();

  // Adds the round number to any failure message below.
  SCOPED_TRACE(N);
  const StructInfo& outer = StructInfo::getMutable<Racer<N>>();
  EXPECT_EQ(fieldNames(outer),
            (std::vector<std::string>{"first", "inner", "list", "byName", "last"}));
  EXPECT_EQ(outer.nameIndex.size(), 5u);
  for (const auto& [name, entries] : outer.nameIndex) EXPECT_EQ(entries.size(), 1u) << name;
  const StructInfo& inner = StructInfo::getMutable<RacerInner<N>>();
  EXPECT_EQ(fieldNames(inner), (std::vector<std::string>{"a", "b"}));
  for (const auto& [name, entries] : inner.nameIndex) EXPECT_EQ(entries.size(), 1u) << name;
  EXPECT_EQ(TypeInfo::getMutable<Racer<N>>().variant.kind, TypeKind::Struct);
  EXPECT_EQ(TypeInfo::getMutable<std::vector<RacerInner<N>>>().variant.kind, TypeKind::Vector);
  EXPECT_EQ((TypeInfo::getMutable<std::map<std::string, RacerInner<N>>>().variant.kind),
            TypeKind::Map);
  EXPECT_EQ(TypeInfo::getMutable<std::optional<Color>>().variant.kind, TypeKind::Optional);
}

// The comma fold runs the rounds one after another, from N = 0 upwards.
template <int... N>
void raceRounds(std::integer_sequence<int, N...>) {
  (raceRound<N>(), ...);
}

// A type registers for the first time only once per process, so 24 attempts at the race need 24
// separate instantiations.
TEST(Registration, ConcurrentRegistrationRegistersEverythingOnce) {
  raceRounds(std::make_integer_sequence<int, 24>());
}

}  // namespace
}  // namespace reflection_test
