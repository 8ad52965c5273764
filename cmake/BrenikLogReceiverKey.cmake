# The public key that sealed log lines are encrypted to: 32 bytes as 64 hex
# digits (an X25519 public key). Only the holder of the matching secret key
# can read sealed lines; that secret key is never part of the source tree.
# Release builds set their own key:
#   cmake -DBRENIK_LOG_RECEIVER_PUBLIC_KEY=<64 hex digits> ...
# The default below is a placeholder whose secret key was discarded when it
# was made, so lines sealed by a build that keeps it can be read by no one.
set(BRENIK_LOG_RECEIVER_PUBLIC_KEY
    "ae4dfa283a92df89d053d282548614bfef89e08da3533d804109fc41845d9d2c"
    CACHE STRING "Receiver public key of sealed log lines (64 hex digits)")

if(NOT BRENIK_LOG_RECEIVER_PUBLIC_KEY MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "BRENIK_LOG_RECEIVER_PUBLIC_KEY must be 64 hex digits")
endif()
string(LENGTH "${BRENIK_LOG_RECEIVER_PUBLIC_KEY}" _brenik_key_length)
if(NOT _brenik_key_length EQUAL 64)
  message(FATAL_ERROR "BRENIK_LOG_RECEIVER_PUBLIC_KEY must be 64 hex digits")
endif()

# Only the sealing source needs the key.
set_property(SOURCE ${PROJECT_SOURCE_DIR}/common/src/logging/sealed_line.cpp
  TARGET_DIRECTORY brenik_logging
  APPEND PROPERTY COMPILE_DEFINITIONS
  "BRENIK_LOG_RECEIVER_PUBLIC_KEY=\"${BRENIK_LOG_RECEIVER_PUBLIC_KEY}\"")
