/*
 * Checks the shape and the spread of random hex text: two lower-case digits per byte, all sixteen
 * digits turning up in both halves of a byte, and no repeats within a batch of ids.
 */
#include "util/hex_id.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace util {
namespace {

bool isLowerHex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(GenerateHexTest, GivesTwoLowerCaseDigitsPerByte) {
  EXPECT_EQ(generateHex(0), "");
  for (unsigned int n : {1u, 2u, 7u, 64u}) {
    const std::string hex = generateHex(n);
    EXPECT_EQ(hex.size(), 2 * n);
    EXPECT_TRUE(isLowerHex(hex)) << hex;
  }
}

TEST(GenerateHexTest, UsesEveryDigitInBothPositions) {
  // 2048 bytes: missing any digit in either nibble position by chance is
  // below 1e-55.
  const std::string hex = generateHex(2048);
  std::set<char> high, low;
  // Even positions count as the high nibble of a byte and odd ones as the low nibble, hence the
  // step of two.
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    high.insert(hex[i]);
    low.insert(hex[i + 1]);
  }
  EXPECT_EQ(high.size(), 16u);
  EXPECT_EQ(low.size(), 16u);
}

TEST(CreateHexIdTest, GivesDistinct32DigitIds) {
  std::set<std::string> ids;
  for (int i = 0; i < 50; ++i) {
    const std::string id = createHexId();
    ASSERT_EQ(id.size(), 32u);
    ASSERT_TRUE(isLowerHex(id)) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 50u);
}

}  // namespace
}  // namespace util
