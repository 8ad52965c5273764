#ifndef BRENIK_TESTS_SUPPORT_LOGGING_SEALED_LINE_OPENER_H_
#define BRENIK_TESTS_SUPPORT_LOGGING_SEALED_LINE_OPENER_H_

// The receiving side of sealed log lines: what the holder of the receiver
// secret key does to read them. Tests use it with key pairs of their own.
// Users link brenik_logging, which provides the crypto operations.

#include <optional>
#include <string>

#include "logging/hydrogen.h"

namespace logging {
namespace testing {

// A fresh receiver key pair and its public key as 64 lower-case hex digits,
// the form the log system is configured with.
struct ReceiverKeys {
  hydro_kx_keypair keyPair;
  std::string publicKeyHex;
};
ReceiverKeys makeReceiverKeys();

// The message sealed in `sealedText` ("[DATA]", packet digits, box digits:
// a line without its head). Empty when the text is not of that form or the
// box does not open with `receiver`'s keys.
std::optional<std::string> openSealedText(const std::string& sealedText,
                                          const hydro_kx_keypair& receiver);

}  // namespace testing
}  // namespace logging

#endif  // BRENIK_TESTS_SUPPORT_LOGGING_SEALED_LINE_OPENER_H_
