/*
 * Opens sealed log text with the receiver's key pair. openSealedText checks the layout, decodes
 * the hex, derives the session keys from the packet and decrypts the box with them; a failure at
 * one of these steps gives nullopt. makeReceiverKeys supplies a matching key pair.
 */
#include "support/logging/sealed_line_opener.h"

#include <cstdint>
#include <vector>

#include "logging/sealed_line.h"

namespace logging {
namespace testing {
namespace {

constexpr char DATA_TAG[] = "[DATA]";
// sizeof counts the terminating NUL, so one is taken off, which leaves 6.
constexpr std::size_t TAG_CHARS = sizeof DATA_TAG - 1;
constexpr std::size_t PACKET_DIGITS = 2 * hydro_kx_N_PACKET1BYTES;

// Parses exactly `digits` characters of `hex` into `bin`.
bool parseHex(std::uint8_t* bin, std::size_t binBytes, const char* hex,
              std::size_t digits) {
  // A character that is not hex makes hydro_hex2bin return something other than binBytes.
  return digits == 2 * binBytes &&
         hydro_hex2bin(bin, binBytes, hex, digits, nullptr, nullptr) ==
             static_cast<int>(binBytes);
}

}  // namespace

ReceiverKeys makeReceiverKeys() {
  ReceiverKeys keys;
  hydro_kx_keygen(&keys.keyPair);
  char hex[2 * hydro_kx_PUBLICKEYBYTES + 1];
  hydro_bin2hex(hex, sizeof hex, keys.keyPair.pk, sizeof keys.keyPair.pk);
  keys.publicKeyHex = hex;
  return keys;
}

std::optional<std::string> openSealedText(const std::string& sealedText,
                                          const hydro_kx_keypair& receiver) {
  const std::size_t headDigits = TAG_CHARS + PACKET_DIGITS;
  // The size check also keeps the message length computed below from wrapping around; a box of
  // just the header stands for an empty message.
  if (sealedText.compare(0, TAG_CHARS, DATA_TAG) != 0 ||
      sealedText.size() < headDigits + 2 * hydro_secretbox_HEADERBYTES ||
      (sealedText.size() - headDigits) % 2 != 0) {
    return std::nullopt;
  }
  std::uint8_t packet[hydro_kx_N_PACKET1BYTES];
  std::vector<std::uint8_t> box((sealedText.size() - headDigits) / 2);
  if (!parseHex(packet, sizeof packet, sealedText.data() + TAG_CHARS,
                PACKET_DIGITS) ||
      !parseHex(box.data(), box.size(), sealedText.data() + headDigits,
                sealedText.size() - headDigits)) {
    return std::nullopt;
  }
  hydro_kx_session_keypair session;
  if (hydro_kx_n_2(&session, packet, nullptr, &receiver) != 0) {
    return std::nullopt;
  }
  std::string message(box.size() - hydro_secretbox_HEADERBYTES, '\0');
  // Decryption authenticates the box, so a changed byte or a different message id, context or key
  // fails here.
  if (hydro_secretbox_decrypt(message.data(), box.data(), box.size(),
                              detail::SEAL_MESSAGE_ID, detail::SEAL_CONTEXT,
                              session.rx) != 0) {
    return std::nullopt;
  }
  return message;
}

}  // namespace testing
}  // namespace logging
