#ifndef BRENIK_LOGGING_SEALED_LINE_H_
#define BRENIK_LOGGING_SEALED_LINE_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "logging/hydrogen.h"

namespace logging {
namespace detail {

// Text of a line whose message could not be sealed; the message is lost.
inline constexpr char SEAL_FAILED[] = "[DATA SAVE FAILED]";

// Context and message id with which every sealed message is encrypted.
inline constexpr char SEAL_CONTEXT[] = "Launcher";
inline constexpr std::uint64_t SEAL_MESSAGE_ID = 0;

// Seals messages to one receiver public key, given as 64 hex digits.
//
// The first seal() makes a one-way key exchange with that key; its packet
// and keys then serve every later message, so each sealed text carries the
// same packet and can be opened on its own by the holder of the matching
// secret key. A failed exchange (a key that is malformed or of low order)
// is tried again by the next seal(). Thread-safe: exactly one exchange takes
// effect even when several threads seal their first message at once.
class LineSealer {
 public:
  explicit LineSealer(std::string receiverPublicKeyHex);
  ~LineSealer();

  LineSealer(const LineSealer&) = delete;
  LineSealer& operator=(const LineSealer&) = delete;

  // "[DATA]", the 64 hex digits of the exchange packet, then the hex of the
  // secret box of `message` (its 36-byte header, then one byte per message
  // byte); all digits lower case. SEAL_FAILED when the exchange or the
  // encryption fails. Never the message in clear.
  std::string seal(const std::string& message);

 private:
  // True once the exchange has been made, making it if needed.
  bool ensureExchanged();

  const std::string receiverPublicKeyHex_;
  std::mutex exchangeMutex_;
  // Set, with release order, only after keyPair_ and packet_ are complete.
  std::atomic<bool> initialized_{false};
  hydro_kx_session_keypair keyPair_{};
  std::uint8_t packet_[hydro_kx_N_PACKET1BYTES]{};
};

// The sealed text of one message for the process's log: LineSealer::seal
// with the receiver public key the build was configured with. Thread-safe;
// the process makes one key exchange.
std::string encrypt(const std::string& message);

}  // namespace detail
}  // namespace logging

#endif  // BRENIK_LOGGING_SEALED_LINE_H_
