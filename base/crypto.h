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

// True when sig is a valid Ed25519 signature of message under the 32-byte public key
// (RFC 8032, pure Ed25519). Keys and signatures of the wrong size never verify.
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
