/*
 * Sets up Ed25519 arithmetic over libgcrypt, turns 32-byte encodings into affine coordinates and
 * points back into encodings, and reduces SHA-512 digests modulo the group order. The constructor
 * derives the field constants once and Decode reads them on each call, while IsSmallOrder and
 * Encode work through the curve context. Byte order is reversed on the way in and out, because
 * libgcrypt's unsigned format is big-endian and Ed25519 is little-endian.
 */
#include "base/ed25519_curve.h"

#include <algorithm>
#include <vector>

namespace base::ed25519 {

Curve::Curve() {
  if (gcry_mpi_ec_new(&ctx_, nullptr, "Ed25519") != 0) {
    ctx_ = nullptr;
    return;
  }
  // The Point and Mpi members already hold fresh allocations, so each is released before its
  // handle is replaced; otherwise it would leak.
  gcry_mpi_point_release(g_.p);
  g_.p = gcry_mpi_ec_get_point("g", ctx_, 1);
  gcry_mpi_release(n_.m);
  n_.m = gcry_mpi_ec_get_mpi("n", ctx_, 1);
  // p = 2^255 - 19; d = -121665 / 121666; sqrt(-1) = 2^((p - 1) / 4), as RFC 8032 defines them.
  gcry_mpi_set_ui(p_.m, 0);
  gcry_mpi_set_bit(p_.m, 255);
  gcry_mpi_sub_ui(p_.m, p_.m, 19);
  Mpi num, den, exp, two;
  gcry_mpi_sub_ui(num.m, p_.m, 121665);
  gcry_mpi_set_ui(den.m, 121666);
  gcry_mpi_invm(den.m, den.m, p_.m);
  gcry_mpi_mulm(d_.m, num.m, den.m, p_.m);
  gcry_mpi_sub_ui(exp.m, p_.m, 1);
  gcry_mpi_rshift(exp.m, exp.m, 2);
  gcry_mpi_set_ui(two.m, 2);
  gcry_mpi_powm(sqrt_m1_.m, two.m, exp.m, p_.m);
}

Curve::~Curve() { gcry_ctx_release(ctx_); }

DecodeFault Curve::Decode(std::span<const uint8_t, 32> enc, gcry_mpi_t x, gcry_mpi_t y) const {
  const gcry_mpi_t p = p_.m;
  std::array<uint8_t, 32> yBytes;
  std::copy(enc.begin(), enc.end(), yBytes.begin());
  // The top bit belongs to x, so it is cleared before y is read: a last byte of 0x81 gives sign 1
  // and a top byte of 0x01 for y.
  yBytes[31] &= 0x7f;
  const bool sign = enc[31] >> 7;
  Mpi yv(FromLittleEndian(yBytes));
  if (gcry_mpi_cmp(yv.m, p) >= 0) return DecodeFault::kNotCanonical;
  // x^2 = u / v with u = y^2 - 1 and v = d y^2 + 1. The candidate root is
  // x = u v^3 (u v^7)^((p - 5) / 8); it is a root when v x^2 = u, sqrt(-1) times a root when
  // v x^2 = -u, and no root exists otherwise.
  Mpi one, zero, y2, u, v, v3, v7, uv7, e, pw, cand, x2, vx2, minusU;
  gcry_mpi_set_ui(one.m, 1);
  gcry_mpi_mulm(y2.m, yv.m, yv.m, p);
  gcry_mpi_subm(u.m, y2.m, one.m, p);
  gcry_mpi_mulm(v.m, d_.m, y2.m, p);
  gcry_mpi_addm(v.m, v.m, one.m, p);
  gcry_mpi_mulm(v3.m, v.m, v.m, p);
  gcry_mpi_mulm(v3.m, v3.m, v.m, p);
  gcry_mpi_mulm(v7.m, v3.m, v3.m, p);
  gcry_mpi_mulm(v7.m, v7.m, v.m, p);
  gcry_mpi_mulm(uv7.m, u.m, v7.m, p);
  // p leaves 5 when divided by 8, so p - 5 is a multiple of 8 and the shift loses nothing.
  gcry_mpi_sub_ui(e.m, p, 5);
  gcry_mpi_rshift(e.m, e.m, 3);
  gcry_mpi_powm(pw.m, uv7.m, e.m, p);
  gcry_mpi_mulm(cand.m, u.m, v3.m, p);
  gcry_mpi_mulm(cand.m, cand.m, pw.m, p);
  gcry_mpi_mulm(x2.m, cand.m, cand.m, p);
  gcry_mpi_mulm(vx2.m, v.m, x2.m, p);
  gcry_mpi_subm(minusU.m, zero.m, u.m, p);
  if (gcry_mpi_cmp(vx2.m, u.m) == 0) {
    gcry_mpi_set(x, cand.m);
  } else if (gcry_mpi_cmp(vx2.m, minusU.m) == 0) {
    gcry_mpi_mulm(x, cand.m, sqrt_m1_.m, p);
  } else {
    return DecodeFault::kNotOnCurve;
  }
  if (gcry_mpi_cmp_ui(x, 0) == 0 && sign) return DecodeFault::kNegativeZero;
  // p is odd, so x and p - x differ in their low bit and one subtraction gives the wanted sign.
  // Zero with the sign set was refused above; here it would yield the unreduced value p.
  if ((gcry_mpi_test_bit(x, 0) != 0) != sign) gcry_mpi_sub(x, p, x);
  gcry_mpi_set(y, yv.m);
  return DecodeFault::kNone;
}

bool Curve::IsSmallOrder(gcry_mpi_point_t pt) const {
  Mpi eight, x, y;
  gcry_mpi_set_ui(eight.m, 8);
  Point q;
  gcry_mpi_ec_mul(q.p, eight.m, pt, ctx_);
  if (gcry_mpi_ec_get_affine(x.m, y.m, q.p, ctx_) != 0) return false;
  return gcry_mpi_cmp_ui(x.m, 0) == 0 && gcry_mpi_cmp_ui(y.m, 1) == 0;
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
  // Leading zero bytes are not printed, so n can be below 32: 256 prints as 01 00, giving out[0] =
  // 0, out[1] = 1 and zeros after them.
  out.fill(0);
  // The big-endian digits fill the first n bytes; read them backwards.
  for (size_t i = 0; i < n; ++i) out[i] = be[n - 1 - i];
  return true;
}

gcry_mpi_t HashModOrder(const Curve& c, std::span<const std::span<const uint8_t>> parts) {
  gcry_md_hd_t h = nullptr;
  if (gcry_md_open(&h, GCRY_MD_SHA512, 0) != 0) return nullptr;
  for (std::span<const uint8_t> p : parts) gcry_md_write(h, p.data(), p.size());
  // The digest buffer belongs to the handle, so the number is built before the handle is closed.
  // The caller owns the result.
  gcry_mpi_t k = FromLittleEndian(std::span<const uint8_t>(gcry_md_read(h, GCRY_MD_SHA512), 64));
  gcry_md_close(h);
  if (k) gcry_mpi_mod(k, k, c.order());
  return k;
}

}  // namespace base::ed25519
