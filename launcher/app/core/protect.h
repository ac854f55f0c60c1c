// Sealing of the remembered password.
//
// A Protector seals bytes so that only the same Windows user on the same machine can
// unseal them. The real launcher uses the platform's data protection (NewDpapiProtector);
// tests and the self-test bring their own.
//
//   std::unique_ptr<app::Protector> p = app::NewDpapiProtector();   // null off Windows
//   base::Result<base::Bytes> sealed = p->Protect(bytes);
//
// Implementations are safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "base/encoding.h"
#include "base/error.h"

namespace app {

class Protector {
 public:
  virtual ~Protector() = default;
  // Seals data. Empty input is refused.
  virtual base::Result<base::Bytes> Protect(std::span<const uint8_t> data) = 0;
  // Unseals what Protect made; fails for bytes sealed by another user, on another
  // machine, or changed since. The caller wipes the result when done with it.
  virtual base::Result<base::Bytes> Unprotect(std::span<const uint8_t> data) = 0;
};

// The platform data protection for the current user, no user interface allowed. Null
// where the platform has none (the portable builds).
std::unique_ptr<Protector> NewDpapiProtector();

}  // namespace app
