// The engine's JSON state files: read into a record, written atomically.
//
//   State st;                                   // with nlohmann from_json/to_json
//   auto found = client::readJSON(path, st);
//   if (!found) return diskErr("reading update state", found.error());
//   if (!*found) { ... no usable state: start afresh ... }
//   if (base::Error e = client::writeJSON(path, st)) return diskErr("writing update state", e);
//
// Safe from any thread for distinct files; two writers of one file race like two processes
// (the last complete write wins, a reader never sees a half-written file).
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "base/error.h"

namespace updates::client {

// Reads path as JSON. nullopt when the file does not exist or is not valid JSON (a damaged
// state file counts as absent); a failure when it cannot be read for another reason.
[[nodiscard]] base::Result<std::optional<nlohmann::json>> readJSONValue(const std::string& path);

// Writes value as compact JSON (no indentation, no line break at the end, object keys in
// ascending byte order) with fsutil::WriteAtomic and the bits 0644. Text that is not valid
// UTF-8 is an encoding failure, as is a failing to_json.
[[nodiscard]] base::Error writeJSONValue(const std::string& path, const nlohmann::json& value);
// The same for a value whose object keys keep the order they were inserted in.
[[nodiscard]] base::Error writeJSONValue(const std::string& path, const nlohmann::ordered_json& value);

// Reads a JSON state file into record. The value is found (true), or not found (false):
// the file does not exist, or its content is not valid JSON for record (record is then
// untouched, the file counts as absent); or a failure, when the file cannot be read for
// another reason. Fields that the file leaves out keep record's values.
template <class T>
[[nodiscard]] base::Result<bool> readJSON(const std::string& path, T& record) {
  base::Result<std::optional<nlohmann::json>> value = readJSONValue(path);
  if (!value) return std::unexpected(value.error());
  if (!*value) return false;
  try {
    T parsed = record;
    (*value)->get_to(parsed);
    record = std::move(parsed);
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;  // the wrong shape for record: as good as absent
  }
}

// Encodes value (through its to_json) and writes it like writeJSONValue.
template <class T>
[[nodiscard]] base::Error writeJSON(const std::string& path, const T& value) {
  nlohmann::json j;
  try {
    j = value;
  } catch (const nlohmann::json::exception& e) {
    return base::NewError(std::string("json: ") + e.what());
  }
  return writeJSONValue(path, j);
}

}  // namespace updates::client
