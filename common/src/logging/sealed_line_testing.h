// What tests of sealed log lines reach beyond the log's interface. Only
// tests include this header.

#ifndef BRENIK_LOGGING_SEALED_LINE_TESTING_H_
#define BRENIK_LOGGING_SEALED_LINE_TESTING_H_

#include <string>

namespace logging {
namespace detail {

// For tests, which hold their own key pair: makes encrypt() seal to
// `receiverPublicKeyHex` instead of the build's key. Takes effect only when
// called before the process's first encrypt(); returns whether it did.
bool setReceiverPublicKeyForTesting(const std::string& receiverPublicKeyHex);

}  // namespace detail
}  // namespace logging

#endif  // BRENIK_LOGGING_SEALED_LINE_TESTING_H_
