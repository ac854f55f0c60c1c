// Fuzz target: ParseSettings of arbitrary bytes, as LoadSettings reads launcher.json.
// Anything may be refused; nothing may crash, leak or read out of bounds, and settings that
// parse keep the load rules and come back unchanged from a save and a load.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "launcher/app/core/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace app;
  base::Result<Settings> s = ParseSettings(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!s) return 0;
  if (!s->Remember && !s->Password.empty()) __builtin_trap();
  base::Result<Settings> back = ParseSettings(EncodeSettings(*s));
  if (!back) __builtin_trap();
  // Two members are left out of the file when empty and read back as what they mean: an
  // empty after-start choice ("tray") and an empty list of client versions (none).
  using Versions = std::map<std::string, std::string>;
  if (back->AfterStartMode() != s->AfterStartMode()) __builtin_trap();
  if (back->ClientVersions.value_or(Versions{}) != s->ClientVersions.value_or(Versions{})) __builtin_trap();
  back->AfterStart = s->AfterStart;
  back->ClientVersions = s->ClientVersions;
  if (!(*back == *s)) __builtin_trap();
  return 0;
}
