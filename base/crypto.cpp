#include "base/crypto.h"

#include <fmt/format.h>
#include <gcrypt.h>

#include "base/ed25519_curve.h"

#include <algorithm>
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
    // The first elliptic-curve context fills libgcrypt's cache of field primes without a
    // lock: two threads making their first at once each store one, and one is lost (a
    // leak the sanitizer reports). Making one here fills it before any thread can race.
    gcry_ctx_t warm = nullptr;
    if (gcry_mpi_ec_new(&warm, nullptr, "Ed25519") == 0) gcry_ctx_release(warm);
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

Result<Ed25519PublicKey> Ed25519PublicKey::Decode(std::span<const uint8_t> encoded) {
  if (encoded.size() != kEd25519PublicKeySize)
    return NewError(fmt::format("ed25519 public key is {} bytes, want {}", encoded.size(), kEd25519PublicKeySize));
  internal::EnsureGcrypt();
  ed25519::Curve curve;
  if (!curve.ok()) return NewError("ed25519 is not available in libgcrypt");
  ed25519::Mpi x, y, one;
  switch (curve.Decode(std::span<const uint8_t, 32>(encoded.data(), 32), x.m, y.m)) {
    case ed25519::DecodeFault::kNone:
      break;
    case ed25519::DecodeFault::kNotCanonical:
      return NewError("ed25519 public key is not canonical: y is not below 2^255-19");
    case ed25519::DecodeFault::kNegativeZero:
      return NewError("ed25519 public key is not canonical: x is zero and the sign bit is set");
    case ed25519::DecodeFault::kNotOnCurve:
      return NewError("ed25519 public key is not a point of the curve");
  }
  gcry_mpi_set_ui(one.m, 1);
  ed25519::Point a;
  gcry_mpi_point_set(a.p, x.m, y.m, one.m);
  if (curve.IsSmallOrder(a.p)) return NewError("ed25519 public key is of small order");
  Ed25519PublicKey key;
  std::copy(encoded.begin(), encoded.end(), key.encoded_.begin());
  // x is not 0 here (those points are of small order), so p - x is below p.
  gcry_mpi_sub(x.m, curve.prime(), x.m);
  if (!ed25519::ToLittleEndian32(x.m, key.minus_x_)) return NewError("ed25519 public key does not encode");
  return key;
}

bool Ed25519PublicKey::Verify(std::span<const uint8_t> message, std::span<const uint8_t> sig) const {
  if (sig.size() != kEd25519SignatureSize) return false;
  internal::EnsureGcrypt();
  ed25519::Curve curve;
  if (!curve.ok()) return false;
  const std::span<const uint8_t> r = sig.first(32);
  // A number that could not be made must not stand in as 0.
  gcry_mpi_t sRaw = ed25519::FromLittleEndian(sig.subspan(32, 32));
  if (!sRaw) return false;
  ed25519::Mpi s(sRaw);
  if (gcry_mpi_cmp(s.m, curve.order()) >= 0) return false;
  // k = SHA-512(R || A || M) mod L, over the bytes of R and A as they were given.
  const std::span<const uint8_t> parts[] = {r, encoded_, message};
  gcry_mpi_t kRaw = ed25519::HashModOrder(curve, parts);
  if (!kRaw) return false;
  ed25519::Mpi k(kRaw);
  std::array<uint8_t, 32> yBytes = encoded_;
  yBytes[31] &= 0x7f;
  ed25519::Mpi minusX(ed25519::FromLittleEndian(minus_x_)), y(ed25519::FromLittleEndian(yBytes)), one;
  gcry_mpi_set_ui(one.m, 1);
  ed25519::Point minusA, sB, kMinusA, sum;
  gcry_mpi_point_set(minusA.p, minusX.m, y.m, one.m);
  gcry_mpi_ec_mul(sB.p, s.m, curve.base(), curve.ctx());
  gcry_mpi_ec_mul(kMinusA.p, k.m, minusA.p, curve.ctx());
  gcry_mpi_ec_add(sum.p, sB.p, kMinusA.p, curve.ctx());
  std::array<uint8_t, 32> check{};
  return curve.Encode(sum.p, check) && std::equal(check.begin(), check.end(), r.begin());
}

bool Ed25519Verify(std::span<const uint8_t> public_key, std::span<const uint8_t> message,
                   std::span<const uint8_t> sig) {
  Result<Ed25519PublicKey> key = Ed25519PublicKey::Decode(public_key);
  return key && key->Verify(message, sig);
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
