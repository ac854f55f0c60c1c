// Fuzz target: RewriteSystemCfg of arbitrary bytes, as the game's system.cfg is brought in
// line before a start; the first byte picks the display settings. Nothing may crash, leak
// or read out of bounds, and the rewritten file needs no further change: the next start
// with the same settings leaves it untouched.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "launcher/app/core/gamecfg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace app;
  if (size == 0) return 0;
  static const char* const kModes[] = {"game", "window", "borderless", "fullscreen", "other"};
  const GameDisplaySpec spec{.Mode = kModes[data[0] % 5],
                             .Res = {1920, 1080},
                             .Pos = {-8, 40},
                             .SkipIntro = (data[0] & 8) != 0,
                             .WindowFit = {1280, 720}};
  const std::string_view content(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string once = RewriteSystemCfg(content, spec);
  if (RewriteSystemCfg(once, spec) != once) __builtin_trap();
  return 0;
}
