#include "logging/sealed_line.h"
#include "logging/sealed_line_testing.h"

#include <sodium.h>

#include <cstring>
#include <utility>
#include <vector>

// The receiver public key is a setting of the build
// (cmake/BrenikLogReceiverKey.cmake).
#ifndef BRENIK_LOG_RECEIVER_PUBLIC_KEY
#error "BRENIK_LOG_RECEIVER_PUBLIC_KEY must be defined by the build"
#endif

namespace logging {
namespace detail {
namespace {

constexpr char DATA_TAG[] = "[DATA]";
constexpr std::size_t TAG_CHARS = sizeof DATA_TAG - 1;
constexpr std::size_t PACKET_DIGITS = 2 * hydro_kx_N_PACKET1BYTES;

static_assert(sizeof SEAL_CONTEXT - 1 == hydro_secretbox_CONTEXTBYTES,
              "the context is exactly one secret-box context long");

// The sealer behind encrypt(). Made by the first encrypt() and never
// destroyed, since hidden lines may still be emitted while other statics are
// torn down at exit.
std::mutex processSealerMutex;
LineSealer* processSealer = nullptr;
std::string* processKeyOverride = nullptr;

LineSealer& theProcessSealer() {
  std::lock_guard<std::mutex> lock(processSealerMutex);
  if (processSealer == nullptr) {
    processSealer = new LineSealer(processKeyOverride != nullptr
                                       ? *processKeyOverride
                                       : BRENIK_LOG_RECEIVER_PUBLIC_KEY);
  }
  return *processSealer;
}

}  // namespace

LineSealer::LineSealer(std::string receiverPublicKeyHex)
    : receiverPublicKeyHex_(std::move(receiverPublicKeyHex)) {}

LineSealer::~LineSealer() { sodium_memzero(&keyPair_, sizeof keyPair_); }

bool LineSealer::ensureExchanged() {
  if (initialized_.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(exchangeMutex_);
  if (initialized_.load(std::memory_order_relaxed)) return true;

  // Every digit must be part of the key: a key that is too short, too long
  // or not hex is refused like a key the exchange rejects.
  std::uint8_t publicKey[hydro_kx_PUBLICKEYBYTES];
  const char* end = nullptr;
  const char* hex = receiverPublicKeyHex_.data();
  if (hydro_hex2bin(publicKey, sizeof publicKey, hex,
                    receiverPublicKeyHex_.size(), nullptr, &end) !=
          static_cast<int>(sizeof publicKey) ||
      end != hex + receiverPublicKeyHex_.size()) {
    return false;
  }
  if (hydro_kx_n_1(&keyPair_, packet_, nullptr, publicKey) != 0) return false;
  initialized_.store(true, std::memory_order_release);
  return true;
}

std::string LineSealer::seal(const std::string& message) {
  const std::size_t n = message.size();
  // The text is 2 * (n + 36) + 70 characters; refuse sizes it cannot have.
  if (n > (std::string().max_size() - TAG_CHARS - PACKET_DIGITS - 1) / 2 -
              hydro_secretbox_HEADERBYTES ||
      !ensureExchanged()) {
    return SEAL_FAILED;
  }
  const std::size_t boxBytes = n + hydro_secretbox_HEADERBYTES;
  std::vector<std::uint8_t> box(boxBytes);
  if (hydro_secretbox_encrypt(box.data(), message.data(), n, SEAL_MESSAGE_ID,
                              SEAL_CONTEXT, keyPair_.tx) != 0) {
    return SEAL_FAILED;
  }
  // Tag, packet digits and box digits, plus the NUL each hex writer ends
  // with; the last one is cut off.
  std::string text(TAG_CHARS + PACKET_DIGITS + 2 * boxBytes + 1, '\0');
  std::memcpy(&text[0], DATA_TAG, TAG_CHARS);
  if (hydro_bin2hex(&text[TAG_CHARS], PACKET_DIGITS + 1, packet_,
                    sizeof packet_) == nullptr ||
      hydro_bin2hex(&text[TAG_CHARS + PACKET_DIGITS], 2 * boxBytes + 1,
                    box.data(), boxBytes) == nullptr) {
    return SEAL_FAILED;
  }
  text.pop_back();
  return text;
}

std::string encrypt(const std::string& message) {
  return theProcessSealer().seal(message);
}

bool setReceiverPublicKeyForTesting(const std::string& receiverPublicKeyHex) {
  std::lock_guard<std::mutex> lock(processSealerMutex);
  if (processSealer != nullptr) return false;
  delete processKeyOverride;
  processKeyOverride = new std::string(receiverPublicKeyHex);
  return true;
}

}  // namespace detail
}  // namespace logging
