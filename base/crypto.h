// Cryptography over libgcrypt: SHA-256, Ed25519 verification and secure random bytes.
// Every function is safe from any thread; libgcrypt is initialised on first use.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/encoding.h"
#include "base/error.h"

namespace base {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest Sha256(std::span<const uint8_t> data);
inline Sha256Digest Sha256(std::string_view data) {
  return Sha256(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}
// Lower-case hex of the digest.
std::string Sha256Hex(std::string_view data);

// Streaming SHA-256. Not copyable; one thread at a time.
class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;

  void Update(std::span<const uint8_t> data);
  void Update(std::string_view data) {
    Update(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
  }
  // The digest of everything written since construction or the last Reset; then resets.
  Sha256Digest Finish();
  void Reset();

 private:
  void* handle_;  // gcry_md_hd_t
};

inline constexpr size_t kEd25519PublicKeySize = 32;
inline constexpr size_t kEd25519SignatureSize = 64;

// An Ed25519 public key (RFC 8032, pure Ed25519), decoded once with every check of the
// RFC's point decoding (section 5.1.3). Decode refuses, each with its own text:
//   "ed25519 public key is N bytes, want 32"
//   "ed25519 public key is not canonical: y is not below 2^255-19"
//   "ed25519 public key is not canonical: x is zero and the sign bit is set"
//   "ed25519 public key is not a point of the curve"
//   "ed25519 public key is of small order"   (the eight points whose multiples are only
//       themselves: any signature made for such a key verifies for every key holder)
class Ed25519PublicKey {
 public:
  static Result<Ed25519PublicKey> Decode(std::span<const uint8_t> encoded);

  const std::array<uint8_t, 32>& bytes() const { return encoded_; }

  // True when sig is a valid signature of message under this key, checked as RFC 8032
  // section 5.1.7 does without the cofactor: S < L, and [S]B - [k]A, encoded, equals the
  // 32 bytes of R (so R is never decoded and only its canonical encoding verifies). A
  // signature of the wrong size never verifies. The message is hashed in one pass, so its
  // size is not limited.
  bool Verify(std::span<const uint8_t> message, std::span<const uint8_t> sig) const;

 private:
  Ed25519PublicKey() = default;
  std::array<uint8_t, 32> encoded_{};
  std::array<uint8_t, 32> minus_x_{};  // x of -A, little-endian: verification adds [k](-A)
};

// Ed25519PublicKey::Decode and Verify in one: false for a key that does not decode.
bool Ed25519Verify(std::span<const uint8_t> public_key, std::span<const uint8_t> message,
                   std::span<const uint8_t> sig);

// Fills out with bytes from the cryptographically secure generator.
void RandomBytes(std::span<uint8_t> out);
uint64_t RandomUint64();

// Overwrites memory in a way the compiler may not drop (for secrets before they are freed).
void SecureWipe(void* data, size_t size);
inline void SecureWipe(std::string& s) {
  SecureWipe(s.data(), s.size());
  s.clear();
}

namespace internal {
// Makes sure libgcrypt is initialised; returns once it is.
void EnsureGcrypt();
}  // namespace internal

}  // namespace base
