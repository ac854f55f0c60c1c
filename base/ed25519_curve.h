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

// The curve: its context, base point and group order. ok() is false when libgcrypt lacks it.
class Curve {
 public:
  Curve();
  ~Curve();
  Curve(const Curve&) = delete;
  Curve& operator=(const Curve&) = delete;
  bool ok() const { return ctx_ && g_.p && n_.m; }
  gcry_ctx_t ctx() const { return ctx_; }
  gcry_mpi_point_t base() const { return g_.p; }
  gcry_mpi_t order() const { return n_.m; }

  // The point of a 32-byte encoding; false when it is not on the curve.
  bool Decode(std::span<const uint8_t, 32> enc, gcry_mpi_point_t out) const;
  // The 32-byte encoding of a point: y little-endian, the low bit of x in the top bit.
  bool Encode(gcry_mpi_point_t pt, std::array<uint8_t, 32>& out) const;

 private:
  gcry_ctx_t ctx_ = nullptr;
  Point g_{nullptr};
  Mpi n_{nullptr};
};

// A little-endian number.
gcry_mpi_t FromLittleEndian(std::span<const uint8_t> bytes);
// A number below 2^256 as 32 little-endian bytes.
bool ToLittleEndian32(gcry_mpi_t v, std::array<uint8_t, 32>& out);

// SHA-512 of the parts, one after another, as a little-endian number modulo the order.
gcry_mpi_t HashModOrder(const Curve& c, std::span<const std::span<const uint8_t>> parts);

}  // namespace base::ed25519
