// The Ed25519 curve operations behind verification (base/crypto.cpp) and the test signer
// (testing/ed25519_signer.cpp), over libgcrypt's elliptic-curve API.
//
// libgcrypt's own EdDSA entry points take the message inside an S-expression, whose atoms
// hold at most 65,535 bytes; a signed manifest is far larger. These helpers let the message
// be hashed incrementally while libgcrypt still does every curve and field operation.
// Not for use beyond those two files.
#pragma once

#include <gcrypt.h>

#include <array>
#include <cstdint>
#include <span>

namespace base::ed25519 {

// Owners of libgcrypt objects.
struct Mpi {
  gcry_mpi_t m = nullptr;
  explicit Mpi(gcry_mpi_t v = nullptr) : m(v ? v : gcry_mpi_new(0)) {}
  ~Mpi() { gcry_mpi_release(m); }
  Mpi(const Mpi&) = delete;
  Mpi& operator=(const Mpi&) = delete;
};
struct Point {
  gcry_mpi_point_t p = nullptr;
  explicit Point(gcry_mpi_point_t v = nullptr) : p(v ? v : gcry_mpi_point_new(0)) {}
  ~Point() { gcry_mpi_point_release(p); }
  Point(const Point&) = delete;
  Point& operator=(const Point&) = delete;
};

// Why an encoding is not a point (RFC 8032, section 5.1.3).
enum class DecodeFault {
  kNone,
  kNotCanonical,  // y is not below p
  kNotOnCurve,    // no x satisfies the curve equation for this y
  kNegativeZero,  // x is 0 but the sign bit asks for the "negative" root
};

// The curve: its context, base point, group order and the field constants that decoding
// needs. ok() is false when libgcrypt lacks it. One context per thread: libgcrypt keeps
// scratch values in it.
class Curve {
 public:
  Curve();
  ~Curve();
  Curve(const Curve&) = delete;
  Curve& operator=(const Curve&) = delete;
  bool ok() const { return ctx_ && g_.p && n_.m; }
  gcry_mpi_t prime() const { return p_.m; }
  gcry_ctx_t ctx() const { return ctx_; }
  gcry_mpi_point_t base() const { return g_.p; }
  gcry_mpi_t order() const { return n_.m; }

  // The affine coordinates of a 32-byte encoding, decoded as RFC 8032 section 5.1.3 says:
  // y < p, x recovered from the curve equation, the sign bit choosing between x and p - x,
  // and no sign bit on x = 0. Done with field arithmetic alone: libgcrypt's own decoder
  // checks none of this, and its on-curve test aborts on points with a zero coordinate.
  DecodeFault Decode(std::span<const uint8_t, 32> enc, gcry_mpi_t x, gcry_mpi_t y) const;
  // True when [8]P is the neutral element: P is one of the eight points of small order.
  bool IsSmallOrder(gcry_mpi_point_t pt) const;
  // The 32-byte encoding of a point: y little-endian, the low bit of x in the top bit.
  bool Encode(gcry_mpi_point_t pt, std::array<uint8_t, 32>& out) const;

 private:
  gcry_ctx_t ctx_ = nullptr;
  Point g_{nullptr};
  Mpi n_{nullptr};
  Mpi p_, d_, sqrt_m1_;  // the field prime, the curve's d, and a square root of -1
};

// A little-endian number.
gcry_mpi_t FromLittleEndian(std::span<const uint8_t> bytes);
// A number below 2^256 as 32 little-endian bytes.
bool ToLittleEndian32(gcry_mpi_t v, std::array<uint8_t, 32>& out);

// SHA-512 of the parts, one after another, as a little-endian number modulo the order.
gcry_mpi_t HashModOrder(const Curve& c, std::span<const std::span<const uint8_t>> parts);

}  // namespace base::ed25519
