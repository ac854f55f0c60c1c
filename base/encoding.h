// Hex and Base64 (standard alphabet, with padding). Pure functions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace base {

using Bytes = std::vector<uint8_t>;

// Lower-case hex.
std::string HexEncode(std::span<const uint8_t> data);
inline std::string HexEncode(std::string_view data) {
  return HexEncode({reinterpret_cast<const uint8_t*>(data.data()), data.size()});
}
// Accepts upper and lower case; refuses odd lengths and other characters.
Result<Bytes> HexDecode(std::string_view text);

std::string Base64Encode(std::span<const uint8_t> data);
// Strict: the standard alphabet, padding to a multiple of four, no white space, and no
// stray bits in the last group.
Result<Bytes> Base64Decode(std::string_view text);

}  // namespace base
