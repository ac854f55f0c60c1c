#include "base/ed25519_curve.h"

#include <algorithm>
#include <vector>

namespace base::ed25519 {

Curve::Curve() {
  if (gcry_mpi_ec_new(&ctx_, nullptr, "Ed25519") != 0) {
    ctx_ = nullptr;
    return;
  }
  gcry_mpi_point_release(g_.p);
  g_.p = gcry_mpi_ec_get_point("g", ctx_, 1);
  gcry_mpi_release(n_.m);
  n_.m = gcry_mpi_ec_get_mpi("n", ctx_, 1);
}

Curve::~Curve() { gcry_ctx_release(ctx_); }

bool Curve::Decode(std::span<const uint8_t, 32> enc, gcry_mpi_point_t out) const {
  gcry_mpi_t v = gcry_mpi_set_opaque_copy(nullptr, enc.data(), 256);
  bool ok = v && gcry_mpi_ec_decode_point(out, v, ctx_) == 0;
  gcry_mpi_release(v);
  return ok;
}

bool Curve::Encode(gcry_mpi_point_t pt, std::array<uint8_t, 32>& out) const {
  Mpi x, y;
  if (gcry_mpi_ec_get_affine(x.m, y.m, pt, ctx_) != 0) return false;
  if (!ToLittleEndian32(y.m, out)) return false;
  if (gcry_mpi_test_bit(x.m, 0)) out[31] |= 0x80;
  return true;
}

gcry_mpi_t FromLittleEndian(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> be(bytes.rbegin(), bytes.rend());
  gcry_mpi_t m = nullptr;
  if (gcry_mpi_scan(&m, GCRYMPI_FMT_USG, be.data(), be.size(), nullptr) != 0) return nullptr;
  return m;
}

bool ToLittleEndian32(gcry_mpi_t v, std::array<uint8_t, 32>& out) {
  std::array<uint8_t, 32> be{};
  size_t n = 0;
  if (gcry_mpi_print(GCRYMPI_FMT_USG, be.data(), be.size(), &n, v) != 0 || n > 32) return false;
  out.fill(0);
  // The big-endian digits fill the first n bytes; read them backwards.
  for (size_t i = 0; i < n; ++i) out[i] = be[n - 1 - i];
  return true;
}

gcry_mpi_t HashModOrder(const Curve& c, std::span<const std::span<const uint8_t>> parts) {
  gcry_md_hd_t h = nullptr;
  if (gcry_md_open(&h, GCRY_MD_SHA512, 0) != 0) return nullptr;
  for (std::span<const uint8_t> p : parts) gcry_md_write(h, p.data(), p.size());
  gcry_mpi_t k = FromLittleEndian(std::span<const uint8_t>(gcry_md_read(h, GCRY_MD_SHA512), 64));
  gcry_md_close(h);
  if (k) gcry_mpi_mod(k, k, c.order());
  return k;
}

}  // namespace base::ed25519
