// The engine's JSON state files: read into a record, written atomically.
//
//   state st;
//   base::Result<bool> found = client::readJSON(path, stateRecord(), st);
//   if (!found) return diskErr("reading update state", found.error());
//   if (!*found) { ... no usable state: start afresh ... }
//   if (base::Error e = client::writeJSON(path, stateRecord(), st)) return diskErr("writing update state", e);
//
// Safe from any thread for distinct files; two writers of one file race like two processes
// (the last complete write wins, a reader never sees a half-written file).
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "base/json.h"

namespace updates::client {

// The bytes of path; nullopt when the file does not exist; a failure when it cannot be read
// for another reason.
[[nodiscard]] base::Result<std::optional<std::string>> readJSONText(const std::string& path);

// Writes text with fsutil::WriteAtomic and the bits 0644.
[[nodiscard]] base::Error writeJSONText(const std::string& path, const std::string& text);

// Reads a JSON state file into record. The value is found (true), or not found (false):
// the file does not exist, or its content is not valid JSON for the codec (record is then
// untouched, the file counts as absent); or a failure, when the file cannot be read for
// another reason. Members that the file leaves out keep record's values.
template <class T>
[[nodiscard]] base::Result<bool> readJSON(const std::string& path,
                                          const std::type_identity_t<base::json::Codec<T>>& codec, T& record) {
  std::optional<std::string> text = BASE_TRY(readJSONText(path));
  if (!text) return false;
  if (base::json::Decode(*text, codec, record).failed()) return false;  // damaged: as good as absent
  return true;
}

// Encodes value as compact JSON (no white space, no line break at the end; members in the
// order the codec binds them, map keys in ascending byte order) and writes it like
// writeJSONText. Text that is not valid UTF-8 is an encoding failure (base::json::ErrUtf8).
template <class T>
[[nodiscard]] base::Error writeJSON(const std::string& path, const std::type_identity_t<base::json::Codec<T>>& codec,
                                    const T& value) {
  std::string text = BASE_TRY(base::json::Encode(value, codec, base::json::Style::kCompact));
  return writeJSONText(path, text);
}

}  // namespace updates::client
