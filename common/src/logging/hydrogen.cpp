/*
 * Makes session keys by a one-way X25519 exchange and uses such keys to encrypt and authenticate
 * byte buffers, all through libsodium. The initiator combines a fresh ephemeral secret with the
 * receiver's public key; the receiver reaches the same shared secret from its own key and the
 * packet. Both hash it into one block and take its halves in opposite roles, so what the initiator
 * encrypts with `tx` the receiver decrypts with `rx`. The hex functions stand apart and need no
 * initialisation.
 */
#include "logging/hydrogen.h"

#include <sodium.h>

#include <climits>
#include <cstring>

// The header states its sizes as plain numbers, and buffers of those sizes go straight to
// libsodium, so a mismatch has to stop the build.
static_assert(hydro_kx_PUBLICKEYBYTES == crypto_scalarmult_BYTES, "X25519 keys");
static_assert(hydro_kx_SECRETKEYBYTES == crypto_scalarmult_SCALARBYTES, "X25519 keys");
static_assert(hydro_secretbox_KEYBYTES == crypto_aead_xchacha20poly1305_ietf_KEYBYTES,
              "secret-box key");
static_assert(hydro_secretbox_HEADERBYTES ==
                  20 + crypto_aead_xchacha20poly1305_ietf_ABYTES,
              "secret-box header: random value and tag");

namespace {

constexpr std::size_t RANDOM_BYTES = 20;
// 2 * 32 = 64 bytes, the longest output crypto_generichash can give, so longer session keys would
// need another derivation.
constexpr std::size_t SESSION_BYTES = 2 * hydro_kx_SESSIONKEYBYTES;

// Domain label of the key derivation, so that these session keys can never
// coincide with keys another protocol derives from the same secret.
constexpr char KX_LABEL[] = "brenik-kx-N-x25519-blake2b";

// libsodium must be initialised once before its random source is used;
// sodium_init itself is thread-safe, the static makes later calls free.
bool cryptoReady() {
  // sodium_init returns 0 the first time, 1 when already initialised and -1 on failure; a failure
  // is remembered and not retried.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Derives both session keys from the exchange's shared secret, bound to the
// two public keys taking part. The first half is the initiator's transmit
// key.
bool deriveSessionKeys(uint8_t out[SESSION_BYTES], const uint8_t shared[32],
                       const uint8_t ephemeral_pk[hydro_kx_PUBLICKEYBYTES],
                       const uint8_t static_pk[hydro_kx_PUBLICKEYBYTES],
                       const uint8_t psk[hydro_kx_PSKBYTES]) {
  crypto_generichash_state state;
  // A null `psk` gives key length 0, an unkeyed hash. The inputs have fixed lengths, so they need
  // no separators, but both sides must feed them in this same order.
  bool ok = crypto_generichash_init(&state, psk, psk ? hydro_kx_PSKBYTES : 0,
                                    SESSION_BYTES) == 0 &&
            crypto_generichash_update(
                &state, reinterpret_cast<const unsigned char*>(KX_LABEL),
                sizeof KX_LABEL - 1) == 0 &&
            crypto_generichash_update(&state, shared, 32) == 0 &&
            crypto_generichash_update(&state, ephemeral_pk,
                                      hydro_kx_PUBLICKEYBYTES) == 0 &&
            crypto_generichash_update(&state, static_pk,
                                      hydro_kx_PUBLICKEYBYTES) == 0 &&
            crypto_generichash_final(&state, out, SESSION_BYTES) == 0;
  sodium_memzero(&state, sizeof state);
  return ok;
}

// The authenticated data of a secret box: its context, then its message id
// in little-endian order.
void additionalData(uint8_t ad[hydro_secretbox_CONTEXTBYTES + 8],
                    uint64_t msg_id,
                    const char ctx[hydro_secretbox_CONTEXTBYTES]) {
  std::memcpy(ad, ctx, hydro_secretbox_CONTEXTBYTES);
  for (int i = 0; i < 8; ++i) {
    // For example, `msg_id` 0x0102 puts 02 at index 8, 01 at index 9 and zeros in the remaining
    // six bytes.
    ad[hydro_secretbox_CONTEXTBYTES + i] = static_cast<uint8_t>(msg_id >> (8 * i));
  }
}

// The cipher's 24-byte nonce: the box's random value, zero-padded.
void nonceFrom(uint8_t nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES],
               const uint8_t random[RANDOM_BYTES]) {
  std::memset(nonce, 0, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  std::memcpy(nonce, random, RANDOM_BYTES);
}

}  // namespace

char* hydro_bin2hex(char* hex, size_t hex_maxlen, const uint8_t* bin,
                    size_t bin_len) {
  // Dividing avoids overflow in 2 * bin_len: 65 characters admit (65 - 1) / 2 = 32 bytes, 64 only
  // 31. The zero test comes first because 0 - 1 would wrap. sodium_bin2hex itself aborts the
  // process on a short buffer.
  if (hex_maxlen == 0 || bin_len > (hex_maxlen - 1) / 2) return nullptr;
  return sodium_bin2hex(hex, hex_maxlen, bin, bin_len);
}

int hydro_hex2bin(uint8_t* bin, size_t bin_maxlen, const char* hex,
                  size_t hex_len, const char* ignore, const char** hex_end_p) {
  size_t bin_len = 0;
  const char* end = hex;
  const int rc =
      sodium_hex2bin(bin, bin_maxlen, hex, hex_len, ignore, &bin_len, &end);
  // Set before the failure checks, so the caller learns the stopping position even when the result
  // is -1.
  if (hex_end_p != nullptr) *hex_end_p = end;
  if (rc != 0 || bin_len > INT_MAX) return -1;
  // libsodium was given an end pointer, so it reports success when it stops early; unparsed
  // characters must be caught here.
  if (hex_end_p == nullptr && end != hex + hex_len) return -1;
  return static_cast<int>(bin_len);
}

void hydro_kx_keygen(hydro_kx_keypair* static_kp) {
  cryptoReady();
  crypto_box_keypair(static_kp->pk, static_kp->sk);
}

int hydro_kx_n_1(hydro_kx_session_keypair* kp,
                 uint8_t packet1[hydro_kx_N_PACKET1BYTES],
                 const uint8_t psk[hydro_kx_PSKBYTES],
                 const uint8_t peer_static_pk[hydro_kx_PUBLICKEYBYTES]) {
  if (!cryptoReady()) return -1;
  uint8_t ephemeral_pk[hydro_kx_PUBLICKEYBYTES];
  uint8_t ephemeral_sk[hydro_kx_SECRETKEYBYTES];
  uint8_t shared[crypto_scalarmult_BYTES];
  uint8_t keys[SESSION_BYTES];
  crypto_box_keypair(ephemeral_pk, ephemeral_sk);
  // crypto_scalarmult refuses a result of all zeros, which a public key of
  // low order gives whatever the secret: no secret would be shared then.
  const bool ok = crypto_scalarmult(shared, ephemeral_sk, peer_static_pk) == 0 &&
                  deriveSessionKeys(keys, shared, ephemeral_pk, peer_static_pk, psk);
  // On failure `kp` and `packet1` keep their previous contents.
  if (ok) {
    std::memcpy(kp->tx, keys, hydro_kx_SESSIONKEYBYTES);
    std::memcpy(kp->rx, keys + hydro_kx_SESSIONKEYBYTES, hydro_kx_SESSIONKEYBYTES);
    std::memcpy(packet1, ephemeral_pk, hydro_kx_N_PACKET1BYTES);
  }
  sodium_memzero(ephemeral_sk, sizeof ephemeral_sk);
  sodium_memzero(shared, sizeof shared);
  sodium_memzero(keys, sizeof keys);
  return ok ? 0 : -1;
}

int hydro_kx_n_2(hydro_kx_session_keypair* kp,
                 const uint8_t packet1[hydro_kx_N_PACKET1BYTES],
                 const uint8_t psk[hydro_kx_PSKBYTES],
                 const hydro_kx_keypair* static_kp) {
  if (!cryptoReady()) return -1;
  uint8_t shared[crypto_scalarmult_BYTES];
  uint8_t keys[SESSION_BYTES];
  // `packet1` takes the ephemeral key's place in the hash, as on the initiator's side. `pk` must
  // belong to `sk`, or the two sides derive different keys without any error.
  const bool ok = crypto_scalarmult(shared, static_kp->sk, packet1) == 0 &&
                  deriveSessionKeys(keys, shared, packet1, static_kp->pk, psk);
  if (ok) {
    std::memcpy(kp->rx, keys, hydro_kx_SESSIONKEYBYTES);
    std::memcpy(kp->tx, keys + hydro_kx_SESSIONKEYBYTES, hydro_kx_SESSIONKEYBYTES);
  }
  sodium_memzero(shared, sizeof shared);
  sodium_memzero(keys, sizeof keys);
  return ok ? 0 : -1;
}

int hydro_secretbox_encrypt(uint8_t* c, const void* m, size_t mlen,
                            uint64_t msg_id,
                            const char ctx[hydro_secretbox_CONTEXTBYTES],
                            const uint8_t key[hydro_secretbox_KEYBYTES]) {
  if (!cryptoReady() ||
      mlen > crypto_aead_xchacha20poly1305_ietf_MESSAGEBYTES_MAX) {
    return -1;
  }
  uint8_t ad[hydro_secretbox_CONTEXTBYTES + 8];
  uint8_t nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES];
  additionalData(ad, msg_id, ctx);
  // The nonce comes from this fresh value, which lets one key encrypt many messages even under the
  // same `msg_id`. It stays in front of the box because decryption rebuilds the nonce from it.
  randombytes_buf(c, RANDOM_BYTES);
  nonceFrom(nonce, c);
  // Layout of `c`: random value at 0, tag at 20, ciphertext from 36; a 5-byte message fills 41
  // bytes.
  return crypto_aead_xchacha20poly1305_ietf_encrypt_detached(
             c + hydro_secretbox_HEADERBYTES, c + RANDOM_BYTES, nullptr,
             static_cast<const unsigned char*>(m), mlen, ad, sizeof ad,
             nullptr, nonce, key) == 0
             ? 0
             : -1;
}

int hydro_secretbox_decrypt(void* m, const uint8_t* c, size_t clen,
                            uint64_t msg_id,
                            const char ctx[hydro_secretbox_CONTEXTBYTES],
                            const uint8_t key[hydro_secretbox_KEYBYTES]) {
  // The length test must precede the subtraction, which would wrap for a short input. Exactly 36
  // bytes is an empty message, whose tag is still verified.
  if (!cryptoReady() || clen < hydro_secretbox_HEADERBYTES) return -1;
  const size_t mlen = clen - hydro_secretbox_HEADERBYTES;
  uint8_t ad[hydro_secretbox_CONTEXTBYTES + 8];
  uint8_t nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES];
  additionalData(ad, msg_id, ctx);
  nonceFrom(nonce, c);
  auto* out = static_cast<unsigned char*>(m);
  if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(
          out, nullptr, c + hydro_secretbox_HEADERBYTES, mlen,
          c + RANDOM_BYTES, ad, sizeof ad, nonce, key) != 0) {
    // The guard keeps a null `m` away from memset when the message is empty.
    if (mlen > 0) std::memset(out, 0, mlen);
    return -1;
  }
  return 0;
}
