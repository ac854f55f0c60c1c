// The password sealing over the platform's data protection for the current user (the
// Windows layer's binding, which carries the launcher's fixed entropy and wipes the
// system's clear-text copy).
#include "launcher/app/core/protect.h"
#include "launcher/app/win32/shell.h"

namespace app {
namespace {

class DpapiProtector final : public Protector {
 public:
  base::Result<base::Bytes> Protect(std::span<const uint8_t> data) override { return win32::DPAPIProtect(data); }
  base::Result<base::Bytes> Unprotect(std::span<const uint8_t> data) override {
    return win32::DPAPIUnprotect(data);
  }
};

}  // namespace

std::unique_ptr<Protector> NewDpapiProtector() { return std::make_unique<DpapiProtector>(); }

}  // namespace app
