// Fuzz target: Parse (with its Validate) of arbitrary bytes, then the path, pattern and
// version helpers on the fields that came out. Anything may be refused; nothing may crash,
// leak, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updates/manifest/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace updates::manifest;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto m = Parse(text);
  if (m) {
    // A manifest that passed must stay sound when checked again.
    if (m->Validate()) __builtin_trap();
    return 0;
  }
  // Refused documents still exercise the helpers on raw text: split the input in two and
  // use the halves as a pattern and a path, and as two versions.
  size_t half = size / 2;
  std::string_view a = text.substr(0, half), b = text.substr(half);
  (void)ValidatePath(b);
  std::string pattern(a);
  if (auto ig = NewIgnore(std::span<const std::string>(&pattern, 1))) (void)ig->Match(b);
  int c = CompareVersions(a, b);
  if (c != -CompareVersions(b, a)) __builtin_trap();
  return 0;
}
