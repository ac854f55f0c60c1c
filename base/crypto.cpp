#include "base/crypto.h"

#include <gcrypt.h>

#include "base/ed25519_curve.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace base {

namespace internal {
void EnsureGcrypt() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!gcry_check_version(GCRYPT_VERSION)) std::abort();
    // We keep no secret keys in libgcrypt's memory, so its secure heap is not needed.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}
}  // namespace internal

Sha256Digest Sha256(std::span<const uint8_t> data) {
  internal::EnsureGcrypt();
  Sha256Digest d;
  gcry_md_hash_buffer(GCRY_MD_SHA256, d.data(), data.data(), data.size());
  return d;
}

std::string Sha256Hex(std::string_view data) {
  Sha256Digest d = Sha256(data);
  return HexEncode(d);
}

Sha256Hasher::Sha256Hasher() {
  internal::EnsureGcrypt();
  gcry_md_hd_t h;
  if (gcry_md_open(&h, GCRY_MD_SHA256, 0) != 0) std::abort();
  handle_ = h;
}

Sha256Hasher::~Sha256Hasher() { gcry_md_close(static_cast<gcry_md_hd_t>(handle_)); }

void Sha256Hasher::Update(std::span<const uint8_t> data) {
  gcry_md_write(static_cast<gcry_md_hd_t>(handle_), data.data(), data.size());
}

Sha256Digest Sha256Hasher::Finish() {
  auto h = static_cast<gcry_md_hd_t>(handle_);
  Sha256Digest d;
  std::memcpy(d.data(), gcry_md_read(h, GCRY_MD_SHA256), d.size());
  gcry_md_reset(h);
  return d;
}

void Sha256Hasher::Reset() { gcry_md_reset(static_cast<gcry_md_hd_t>(handle_)); }

bool Ed25519Verify(std::span<const uint8_t> public_key, std::span<const uint8_t> message,
                   std::span<const uint8_t> sig) {
  if (public_key.size() != kEd25519PublicKeySize || sig.size() != kEd25519SignatureSize) return false;
  internal::EnsureGcrypt();
  // RFC 8032 5.1.7: with A the public key, R and S the signature's halves, and
  // k = SHA-512(R || A || M) mod L, the signature holds when [S]B = R + [k]A and S < L.
  // The message is only hashed, in one pass, so its size is not limited.
  ed25519::Curve curve;
  if (!curve.ok()) return false;
  ed25519::Point a, r;
  std::span<const uint8_t, 32> pub(public_key.data(), 32), rEnc(sig.data(), 32);
  if (!curve.Decode(pub, a.p) || !curve.Decode(rEnc, r.p)) return false;
  ed25519::Mpi s(ed25519::FromLittleEndian(sig.subspan(32, 32)));
  if (gcry_mpi_cmp(s.m, curve.order()) >= 0) return false;
  const std::span<const uint8_t> parts[] = {rEnc, pub, message};
  ed25519::Mpi k(ed25519::HashModOrder(curve, parts));
  ed25519::Point sB, kA, rhs;
  gcry_mpi_ec_mul(sB.p, s.m, curve.base(), curve.ctx());
  gcry_mpi_ec_mul(kA.p, k.m, a.p, curve.ctx());
  gcry_mpi_ec_add(rhs.p, r.p, kA.p, curve.ctx());
  std::array<uint8_t, 32> left{}, right{};
  return curve.Encode(sB.p, left) && curve.Encode(rhs.p, right) && left == right;
}

void RandomBytes(std::span<uint8_t> out) {
  internal::EnsureGcrypt();
  gcry_randomize(out.data(), out.size(), GCRY_STRONG_RANDOM);
}

uint64_t RandomUint64() {
  uint64_t v;
  RandomBytes({reinterpret_cast<uint8_t*>(&v), sizeof v});
  return v;
}

void SecureWipe(void* data, size_t size) {
  if (!data || size == 0) return;
  // A volatile pointer keeps each store; the barrier keeps the compiler from treating the
  // memory as dead afterwards.
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) p[i] = 0;
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

}  // namespace base
