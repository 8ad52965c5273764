#ifndef BRENIK_LOGGING_HYDROGEN_H_
#define BRENIK_LOGGING_HYDROGEN_H_

// The few key-exchange and secret-box operations that sealed log lines need,
// with libhydrogen's names, sizes and calling conventions, built on
// libsodium. The primitives differ from libhydrogen's own (X25519 with a
// BLAKE2b key derivation, XChaCha20-Poly1305), so lines sealed here can only
// be opened with the operations of this file.
//
// All operations are thread-safe and initialise the crypto library on first
// use. Integer results are 0 (or a byte count) on success and -1 on failure.

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t hydro_kx_PUBLICKEYBYTES = 32;
inline constexpr std::size_t hydro_kx_SECRETKEYBYTES = 32;
inline constexpr std::size_t hydro_kx_PSKBYTES = 32;
inline constexpr std::size_t hydro_kx_SESSIONKEYBYTES = 32;
// The "N" exchange's one packet: the initiator's ephemeral public key.
inline constexpr std::size_t hydro_kx_N_PACKET1BYTES = 32;
inline constexpr std::size_t hydro_secretbox_CONTEXTBYTES = 8;
inline constexpr std::size_t hydro_secretbox_KEYBYTES = 32;
// A random 20-byte value followed by a 16-byte authentication tag.
inline constexpr std::size_t hydro_secretbox_HEADERBYTES = 36;

// A static key pair; the receiver of sealed lines holds one.
struct hydro_kx_keypair {
  uint8_t pk[hydro_kx_PUBLICKEYBYTES];
  uint8_t sk[hydro_kx_SECRETKEYBYTES];
};

// The keys one side of an exchange ends with: what it receives with (`rx`)
// and what it transmits with (`tx`). The initiator's `tx` is the
// responder's `rx` and the other way round.
struct hydro_kx_session_keypair {
  uint8_t rx[hydro_kx_SESSIONKEYBYTES];
  uint8_t tx[hydro_kx_SESSIONKEYBYTES];
};

// Writes the lower-case hex of `bin_len` bytes and a terminating NUL into
// `hex`. Returns `hex`, or nullptr (writing nothing) when `hex_maxlen` is
// less than 2 * bin_len + 1.
char* hydro_bin2hex(char* hex, size_t hex_maxlen, const uint8_t* bin,
                    size_t bin_len);

// Parses hex digits from the `hex_len` characters of `hex` into `bin`,
// skipping characters listed in `ignore` (may be null) between pairs.
// Stops at the first other character; when `hex_end_p` is not null it
// receives the position where parsing stopped. Returns the number of bytes
// written, or -1 when they would exceed `bin_maxlen`, when a digit pair is
// incomplete, or when `hex_end_p` is null and not all of `hex` was parsed.
int hydro_hex2bin(uint8_t* bin, size_t bin_maxlen, const char* hex,
                  size_t hex_len, const char* ignore, const char** hex_end_p);

// Makes a fresh random static key pair.
void hydro_kx_keygen(hydro_kx_keypair* static_kp);

// Initiator of the "N" exchange: knowing only the responder's static public
// key, draws an ephemeral key pair, writes its public key to `packet1` and
// derives `kp`. `psk` is an optional pre-shared key (null for none) that
// both sides must use alike. Fails (-1) when the public key is refused: a
// key of low order, whose shared secret would be all zeros.
int hydro_kx_n_1(hydro_kx_session_keypair* kp,
                 uint8_t packet1[hydro_kx_N_PACKET1BYTES],
                 const uint8_t psk[hydro_kx_PSKBYTES],
                 const uint8_t peer_static_pk[hydro_kx_PUBLICKEYBYTES]);

// Responder of the "N" exchange: derives from the initiator's `packet1` and
// its own static key pair the same keys as the initiator, swapped.
int hydro_kx_n_2(hydro_kx_session_keypair* kp,
                 const uint8_t packet1[hydro_kx_N_PACKET1BYTES],
                 const uint8_t psk[hydro_kx_PSKBYTES],
                 const hydro_kx_keypair* static_kp);

// Encrypts `mlen` bytes of `m` into `c`, which must hold
// hydro_secretbox_HEADERBYTES + mlen bytes: a random 20-byte value, a
// 16-byte authentication tag, then the ciphertext. `msg_id` and `ctx` are
// authenticated and must be given alike to decrypt. `c` and `m` must not
// overlap.
int hydro_secretbox_encrypt(uint8_t* c, const void* m, size_t mlen,
                            uint64_t msg_id,
                            const char ctx[hydro_secretbox_CONTEXTBYTES],
                            const uint8_t key[hydro_secretbox_KEYBYTES]);

// Verifies and decrypts `clen` bytes of `c` into `m`, which must hold
// clen - hydro_secretbox_HEADERBYTES bytes. Fails (-1) for an input shorter
// than the header, and for a tampered input or another key, message id or
// context; in the latter cases `m` is left zeroed.
int hydro_secretbox_decrypt(void* m, const uint8_t* c, size_t clen,
                            uint64_t msg_id,
                            const char ctx[hydro_secretbox_CONTEXTBYTES],
                            const uint8_t key[hydro_secretbox_KEYBYTES]);

#endif  // BRENIK_LOGGING_HYDROGEN_H_
