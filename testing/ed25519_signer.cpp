#include "testing/ed25519_signer.h"

#include <gcrypt.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "base/crypto.h"
#include "base/ed25519_curve.h"
#include "base/encoding.h"

namespace testing_support {

Ed25519Key Ed25519FromSeed(std::span<const uint8_t> seed) {
  base::internal::EnsureGcrypt();
  Ed25519Key key{};
  if (seed.size() != 32) std::abort();
  std::memcpy(key.seed.data(), seed.data(), 32);
  // Signing anything yields the derived public key as libgcrypt computes it; ask for it
  // through a key-pair s-expression without q, then read q back from a signature key.
  gcry_sexp_t sk = nullptr;
  if (gcry_sexp_build(&sk, nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (d %b)))", 32, seed.data()))
    std::abort();
  gcry_ctx_t ctx = nullptr;
  if (gcry_mpi_ec_new(&ctx, sk, nullptr)) std::abort();
  gcry_mpi_t q = gcry_mpi_ec_get_mpi("q@eddsa", ctx, 1);
  if (!q) std::abort();
  unsigned int nbits = 0;
  const unsigned char* buf = static_cast<const unsigned char*>(gcry_mpi_get_opaque(q, &nbits));
  size_t nbytes = (nbits + 7) / 8;
  if (!buf || nbytes != 32) std::abort();
  std::memcpy(key.public_key.data(), buf, 32);
  gcry_mpi_release(q);
  gcry_ctx_release(ctx);
  gcry_sexp_release(sk);
  return key;
}

const Ed25519Key& TestKey() {
  // A fixed seed, published here on purpose: it signs only test and development releases.
  static const Ed25519Key key = [] {
    base::Sha256Digest seed = base::Sha256("launcher development release key");
    return Ed25519FromSeed(seed);
  }();
  return key;
}

std::array<uint8_t, 64> Ed25519Sign(const Ed25519Key& key, std::span<const uint8_t> message) {
  namespace ed = base::ed25519;
  base::internal::EnsureGcrypt();
  // RFC 8032 5.1.6, hashing the message incrementally (see base/ed25519_curve.h).
  ed::Curve curve;
  if (!curve.ok()) std::abort();
  std::array<uint8_t, 64> h{};
  gcry_md_hash_buffer(GCRY_MD_SHA512, h.data(), key.seed.data(), key.seed.size());
  std::array<uint8_t, 32> scalar{};
  std::copy_n(h.begin(), 32, scalar.begin());
  scalar[0] &= 248;
  scalar[31] &= 127;
  scalar[31] |= 64;
  ed::Mpi a(ed::FromLittleEndian(scalar));
  const std::span<const uint8_t> noncePart[] = {std::span<const uint8_t>(h).subspan(32), message};
  ed::Mpi r(ed::HashModOrder(curve, noncePart));
  ed::Point rPoint;
  gcry_mpi_ec_mul(rPoint.p, r.m, curve.base(), curve.ctx());
  std::array<uint8_t, 64> out{};
  std::array<uint8_t, 32> rEnc{}, sEnc{};
  if (!curve.Encode(rPoint.p, rEnc)) std::abort();
  const std::span<const uint8_t> challenge[] = {rEnc, key.public_key, message};
  ed::Mpi k(ed::HashModOrder(curve, challenge));
  ed::Mpi s;
  gcry_mpi_mulm(s.m, k.m, a.m, curve.order());
  gcry_mpi_addm(s.m, s.m, r.m, curve.order());
  if (!ed::ToLittleEndian32(s.m, sEnc)) std::abort();
  std::copy(rEnc.begin(), rEnc.end(), out.begin());
  std::copy(sEnc.begin(), sEnc.end(), out.begin() + 32);
  base::SecureWipe(h.data(), h.size());
  base::SecureWipe(scalar.data(), scalar.size());
  return out;
}

}  // namespace testing_support
