// Helpers shared by the chunker and the hashing code; not part of the package's interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "base/error.h"
#include "updates/cdc/cdc.h"

namespace updates::cdc::internal {

// r.Read(buf), with the reader's promise checked: a count beyond buf would make every
// caller step outside its buffer, so it becomes a failure instead.
[[nodiscard]] base::Result<size_t> ReadSome(Reader& r, std::span<uint8_t> buf);

// A buffer of n bytes whose contents start undefined (no zero fill of megabytes that are
// overwritten at once).
inline std::unique_ptr<uint8_t[]> NewBuffer(size_t n) { return std::make_unique_for_overwrite<uint8_t[]>(n); }

}  // namespace updates::cdc::internal
