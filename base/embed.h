// Files embedded in the executable at build time (translations, pictures, configuration).
//
// A unit's CMakeLists.txt calls launcher_embed(<target> NAMESPACE <ns> FILES name=path...);
// the generated source defines `std::span<const base::EmbeddedFile> <ns>::Files()`, which
// the unit declares in its own header. The bytes are read-only and live for the whole run.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace base {

struct EmbeddedFile {
  std::string_view name;
  std::span<const unsigned char> data;  // followed by one NUL byte that is not counted

  std::string_view text() const { return {reinterpret_cast<const char*>(data.data()), data.size()}; }
};

// The file of this name in the table, or null.
inline const EmbeddedFile* FindEmbedded(std::span<const EmbeddedFile> files, std::string_view name) {
  for (const EmbeddedFile& f : files)
    if (f.name == name) return &f;
  return nullptr;
}

}  // namespace base
