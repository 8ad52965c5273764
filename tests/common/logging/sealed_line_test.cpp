/*
 * Tests LineSealer directly, then the process-wide encrypt that seals with the build's key. A
 * sealed text is a tag, a packet that stays the same for one sealer, and a box that differs each
 * time; the helpers cut out the last two for comparison. Fresh key pairs and openSealedText play
 * the receiver, so a text counts as correct when it opens back to its message. The last tests
 * share state across the process, because the key is fixed once encrypt has run.
 */
#include "logging/sealed_line.h"
#include "logging/sealed_line_testing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/logging/sealed_line_opener.h"

namespace logging {
namespace detail {
namespace {

using ::logging::testing::makeReceiverKeys;
using ::logging::testing::openSealedText;
using ::logging::testing::ReceiverKeys;
using ::testing::MatchesRegex;
using ::testing::Optional;

constexpr std::size_t TAG_CHARS = 6;      // "[DATA]"
constexpr std::size_t PACKET_DIGITS = 64;  // 32 bytes

// Expects a successfully sealed text. The failure text has just 18 characters, so it would yield
// 12 characters that are no packet.
std::string packetOf(const std::string& sealed) {
  return sealed.substr(TAG_CHARS, PACKET_DIGITS);
}

// Throws std::out_of_range if the text is shorter than the 70 characters of tag and packet.
std::string boxOf(const std::string& sealed) {
  return sealed.substr(TAG_CHARS + PACKET_DIGITS);
}

TEST(LineSealerTest, SealedTextHasTagPacketAndBoxDigitsForEveryLength) {
  const ReceiverKeys keys = makeReceiverKeys();
  LineSealer sealer(keys.publicKeyHex);
  // 35, 36 and 37 lie around the 36 bytes that the box adds, and 0 gives the shortest text: 6 + 64
  // + 72 = 142 characters.
  for (std::size_t n : {0u, 1u, 35u, 36u, 37u, 4096u}) {
    SCOPED_TRACE(n);
    const std::string sealed = sealer.seal(std::string(n, 'x'));
    EXPECT_EQ(sealed.size(), TAG_CHARS + PACKET_DIGITS + 2 * (n + 36));
    EXPECT_EQ(sealed.substr(0, TAG_CHARS), "[DATA]");
    EXPECT_THAT(sealed.substr(TAG_CHARS), MatchesRegex("[0-9a-f]*"));
  }
}

TEST(LineSealerTest, SealedTextOpensBackToItsMessage) {
  const ReceiverKeys keys = makeReceiverKeys();
  LineSealer sealer(keys.publicKeyHex);
  // The explicit length 11 is needed for the third message: without it the string would end at the
  // embedded zero byte, after "nul".
  const std::vector<std::string> messages = {
      "", "user name: alice", std::string("nul\0inside\xff", 11),
      std::string(10000, 'q')};
  for (const std::string& message : messages) {
    EXPECT_THAT(openSealedText(sealer.seal(message), keys.keyPair),
                Optional(message));
  }
}

TEST(LineSealerTest, OnlyTheReceiverKeyOpensAnIntactText) {
  const ReceiverKeys keys = makeReceiverKeys();
  const ReceiverKeys other = makeReceiverKeys();
  LineSealer sealer(keys.publicKeyHex);
  const std::string sealed = sealer.seal("the secret");

  EXPECT_EQ(openSealedText(sealed, other.keyPair), std::nullopt);

  // One changed digit in the packet, in the box header and in the
  // ciphertext: each breaks the authentication.
  for (std::size_t at : {TAG_CHARS + 3, TAG_CHARS + PACKET_DIGITS + 45,
                         sealed.size() - 1}) {
    std::string tampered = sealed;
    // The replacement always differs from the old digit and is still valid hex, so the refusal
    // comes from the authentication and not from parsing.
    tampered[at] = tampered[at] == '0' ? '1' : '0';
    EXPECT_EQ(openSealedText(tampered, keys.keyPair), std::nullopt) << at;
  }
}

TEST(LineSealerTest, EveryTextCarriesTheSamePacketAndAFreshCiphertext) {
  const ReceiverKeys keys = makeReceiverKeys();
  LineSealer sealer(keys.publicKeyHex);
  const std::string first = sealer.seal("same message");
  const std::string second = sealer.seal("same message");
  const std::string third = sealer.seal("another message");

  EXPECT_EQ(packetOf(first), packetOf(second));
  EXPECT_EQ(packetOf(first), packetOf(third));
  EXPECT_NE(boxOf(first), boxOf(second));
  EXPECT_THAT(openSealedText(second, keys.keyPair), Optional(std::string("same message")));
}

TEST(LineSealerTest, EachSealerMakesItsOwnExchange) {
  // Two processes sealing to the same receiver send different packets.
  const ReceiverKeys keys = makeReceiverKeys();
  LineSealer one(keys.publicKeyHex);
  LineSealer two(keys.publicKeyHex);
  // The message is the same, and packetOf leaves the box out, so the difference must come from the
  // exchange itself.
  EXPECT_NE(packetOf(one.seal("m")), packetOf(two.seal("m")));
}

TEST(LineSealerTest, RefusedOrMalformedKeyNeverGivesTheMessage) {
  const std::string valid = makeReceiverKeys().publicKeyHex;
  const std::vector<std::string> keys = {
      std::string(64, '0'),                      // low order: all-zero secret
      "01" + std::string(62, '0'),               // low order: the point 1
      "",                                        // no key at all
      valid.substr(0, 62),                       // too short
      valid + "00",                              // too long
      valid.substr(0, 63),                       // odd number of digits
      valid.substr(0, 20) + "zz" + valid.substr(22),  // not hex
      valid.substr(0, 32) + " " + valid.substr(32),   // a blank inside
  };
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    // Construction accepts even a malformed key; the refusal shows up in what seal returns.
    LineSealer sealer(key);
    EXPECT_EQ(sealer.seal("secret"), "[DATA SAVE FAILED]");
    // The exchange is tried again and refused again.
    EXPECT_EQ(sealer.seal("secret"), "[DATA SAVE FAILED]");
  }
}

TEST(LineSealerTest, UpperCaseKeyDigitsAreAccepted) {
  const ReceiverKeys keys = makeReceiverKeys();
  std::string upper = keys.publicKeyHex;
  // The cast to unsigned char is required, since std::toupper is undefined for negative values
  // other than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  LineSealer sealer(upper);
  EXPECT_THAT(openSealedText(sealer.seal("m"), keys.keyPair), Optional(std::string("m")));
}

TEST(LineSealerTest, ThreadsSealingTheirFirstTextAtOnceShareOneExchange) {
  const ReceiverKeys keys = makeReceiverKeys();
  LineSealer sealer(keys.publicKeyHex);
  constexpr int THREADS = 8;
  std::vector<std::string> sealed(THREADS);
  std::mutex mutex;
  std::condition_variable go;
  int ready = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < THREADS; ++i) {
    threads.emplace_back([&, i] {
      {
        std::unique_lock<std::mutex> lock(mutex);
        ++ready;
        go.notify_all();
        // Works as a starting gate. Waiting releases the mutex so that others can count themselves
        // in, and the predicate sends early wakers back to sleep until the eighth thread arrives.
        // All then reach their first seal at nearly the same time.
        go.wait(lock, [&] { return ready == THREADS; });
      }
      // No lock is needed here: the vector has its full size already, each thread writes its own
      // element, and the results are read after the joins.
      sealed[i] = sealer.seal("thread " + std::to_string(i));
    });
  }
  for (std::thread& t : threads) t.join();

  for (int i = 0; i < THREADS; ++i) {
    // If two threads had each made an exchange, their packets would differ, as they do between two
    // sealers.
    EXPECT_EQ(packetOf(sealed[i]), packetOf(sealed[0])) << i;
    EXPECT_THAT(openSealedText(sealed[i], keys.keyPair),
                Optional("thread " + std::to_string(i)));
  }
}

TEST(EncryptTest, SealsToTheBuildKeyWithOnePacketPerProcess) {
  const std::string first = encrypt("first");
  const std::string second = encrypt("second message");
  ASSERT_EQ(first.substr(0, TAG_CHARS), "[DATA]") << "the build key is refused";
  // "first" has 5 bytes, so the size is 6 + 64 + 2 * 41 = 152.
  EXPECT_EQ(first.size(), TAG_CHARS + PACKET_DIGITS + 2 * (5 + 36));
  EXPECT_EQ(packetOf(first), packetOf(second));
  // Nobody in the tests holds the build's secret key.
  EXPECT_EQ(openSealedText(first, makeReceiverKeys().keyPair), std::nullopt);
}

TEST(EncryptTest, ReceiverKeyCannotChangeOnceAProcessHasSealed) {
  // Sealing here makes the test independent of the one before it, so it also holds when run alone.
  encrypt("anything");
  EXPECT_FALSE(setReceiverPublicKeyForTesting(makeReceiverKeys().publicKeyHex));
}

}  // namespace
}  // namespace detail
}  // namespace logging
