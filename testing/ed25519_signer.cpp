#include "testing/ed25519_signer.h"

#include <gcrypt.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "base/crypto.h"
#include "base/encoding.h"

namespace testing_support {
namespace {

// Copies the value of a named token of an s-expression, right-aligned into out.
void ExtractToken(gcry_sexp_t sexp, const char* name, uint8_t* out, size_t size) {
  gcry_sexp_t tok = gcry_sexp_find_token(sexp, name, 0);
  if (!tok) std::abort();
  size_t len = 0;
  const char* data = gcry_sexp_nth_data(tok, 1, &len);
  if (!data || len > size) std::abort();
  std::memset(out, 0, size);
  std::memcpy(out + (size - len), data, len);
  gcry_sexp_release(tok);
}

}  // namespace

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
  base::internal::EnsureGcrypt();
  gcry_sexp_t sk = nullptr, data = nullptr, sig = nullptr;
  if (gcry_sexp_build(&sk, nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (q %b) (d %b)))", 32,
                      key.public_key.data(), 32, key.seed.data()) ||
      gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      static_cast<int>(message.size()), message.data()) ||
      gcry_pk_sign(&sig, data, sk))
    std::abort();
  std::array<uint8_t, 64> out{};
  ExtractToken(sig, "r", out.data(), 32);
  ExtractToken(sig, "s", out.data() + 32, 32);
  gcry_sexp_release(sk);
  gcry_sexp_release(data);
  gcry_sexp_release(sig);
  return out;
}

}  // namespace testing_support
