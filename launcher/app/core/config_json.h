// Reading JSON objects over records with defaults, shared by the built-in configuration and
// the settings file. Internal to launcher/app/core.
//
// The rules: member names match a field exactly or, failing that, in any ASCII letter case;
// members are applied in document order (so of two spellings the later wins); unknown
// members are ignored; null keeps the field's value; a value of the wrong type fails the
// whole read. Ill-formed UTF-8 inside strings reads as U+FFFD rather than failing.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace app::json_fields {

using Json = nlohmann::ordered_json;

// Parses text as one JSON value; the error carries the parser's message.
base::Result<Json> Parse(std::string_view text);

struct Field {
  std::string_view key;
  std::function<base::Error(const Json&)> read;  // called for non-null values only
};

// Applies the members of v (which must be an object, or null for no change) to fields.
base::Error Overlay(const Json& v, std::span<const Field> fields);

// Typed readers, for use in Field::read. key names the field in error texts.
base::Error Read(const Json& v, std::string_view key, std::string& out);
base::Error Read(const Json& v, std::string_view key, bool& out);
base::Error Read(const Json& v, std::string_view key, int& out);
base::Error Read(const Json& v, std::string_view key, std::optional<int>& out);
base::Error Read(const Json& v, std::string_view key, std::vector<std::string>& out);
base::Error Read(const Json& v, std::string_view key, std::optional<std::map<std::string, std::string>>& out);

template <class T>
Field Bind(std::string_view key, T& target) {
  return Field{key, [key, &target](const Json& v) { return Read(v, key, target); }};
}

}  // namespace app::json_fields
