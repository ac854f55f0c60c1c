/*
 * Parses text into a JSON tree and copies the members of an object into fields owned by the
 * caller. Parse builds the tree, Overlay finds the Field for each member, and a Field made by Bind
 * calls the Read overload for its target's type. The first value of a wrong type ends the overlay,
 * but fields set before it keep their new values, so a caller that wants all or nothing must read
 * into a copy.
 */
#include "launcher/app/core/config_json.h"

#include <fmt/format.h>

#include <limits>

#include "base/text.h"

namespace app::json_fields {
namespace {

// Keeps the parser's message instead of throwing it.
struct Sax : nlohmann::detail::json_sax_dom_parser<Json> {
  // Passing false turns off throwing in the base class, so the reason for a failure has to be
  // saved in parse_error.
  explicit Sax(Json& j) : json_sax_dom_parser(j, false) {}
  // sax_parse is a template over the handler's type, so this method is picked by hiding the base
  // one; nothing here is virtual. The text is copied because ex need not outlive the call.
  template <class Exception>
  bool parse_error(std::size_t pos, const std::string& token, const Exception& ex) {
    message = ex.what();
    return json_sax_dom_parser::parse_error(pos, token, ex);
  }
  std::string message;
};

// The library keeps signed, unsigned and floating numbers apart, but error texts call them all
// "number".
const char* TypeName(const Json& v) {
  switch (v.type()) {
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    default: return "null";
  }
}

base::Error TypeError(const Json& v, std::string_view key, std::string_view want) {
  return base::NewError(fmt::format("json: cannot unmarshal {} into field \"{}\" of type {}", TypeName(v), key, want));
}

// The parser stores 2000 as unsigned and -5 as signed, hence the two branches. An integer outside
// int, such as 99999999999, and a fraction such as 12.5 both end in the type error, with out
// unchanged.
base::Error ReadInt(const Json& v, std::string_view key, int& out) {
  if (v.is_number_integer() || v.is_number_unsigned()) {
    if (v.is_number_unsigned()) {
      // Compared at 64 bits before the cast, so a large value is refused and cannot wrap into a
      // small one.
      if (v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int>::max())) {
        out = static_cast<int>(v.get<uint64_t>());
        return {};
      }
    } else {
      int64_t x = v.get<int64_t>();
      if (x >= std::numeric_limits<int>::min() && x <= std::numeric_limits<int>::max()) {
        out = static_cast<int>(x);
        return {};
      }
    }
  }
  return TypeError(v, key, "int");
}

}  // namespace

base::Result<Json> Parse(std::string_view text) {
  // Ill-formed bytes can only stand inside strings in a valid document; read them as
  // U+FFFD instead of refusing the whole file.
  std::string repaired = base::RepairUtf8(text);
  Json j;
  // The handler writes into j through a reference, so j must be declared first and outlive it.
  Sax sax(j);
  if (!Json::sax_parse(repaired, &sax) || j.is_discarded())
    return base::NewError(sax.message.empty() ? std::string("json: invalid document") : "json: " + sax.message);
  return j;
}

base::Error Overlay(const Json& v, std::span<const Field> fields) {
  if (v.is_null()) return {};
  if (!v.is_object()) return TypeError(v, "", "object");
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& name = it.key();
    const Field* match = nullptr;
    // The exact pass runs over all fields before any loose match is tried, so two keys that differ
    // only in letter case can each be reached by their own spelling.
    for (const Field& f : fields)
      if (f.key == name) match = &f;
    if (!match)
      for (const Field& f : fields)
        if (base::EqualsIgnoreCase(f.key, name)) {
          match = &f;
          break;
        }
    if (!match || it.value().is_null()) continue;
    if (base::Error e = match->read(it.value())) return e;
  }
  return {};
}

base::Error Read(const Json& v, std::string_view key, std::string& out) {
  if (!v.is_string()) return TypeError(v, key, "string");
  out = v.get<std::string>();
  return {};
}

base::Error Read(const Json& v, std::string_view key, bool& out) {
  if (!v.is_boolean()) return TypeError(v, key, "bool");
  out = v.get<bool>();
  return {};
}

base::Error Read(const Json& v, std::string_view key, int& out) { return ReadInt(v, key, out); }

base::Error Read(const Json& v, std::string_view key, std::optional<int>& out) {
  int x = 0;
  // Reading into x first leaves out as it was, possibly empty, when the value is refused.
  if (base::Error e = ReadInt(v, key, x)) return e;
  out = x;
  return {};
}

base::Error Read(const Json& v, std::string_view key, std::vector<std::string>& out) {
  if (!v.is_array()) return TypeError(v, key, "[]string");
  // Filled on the side and moved at the end, so a bad item cannot leave half a list in out. A null
  // item counts as an empty string: ["a", null] gives "a" and "".
  std::vector<std::string> list;
  for (const Json& item : v) {
    if (item.is_null()) {
      list.emplace_back();
      continue;
    }
    if (!item.is_string()) return TypeError(item, key, "string");
    list.push_back(item.get<std::string>());
  }
  out = std::move(list);
  return {};
}

base::Error Read(const Json& v, std::string_view key, std::optional<std::map<std::string, std::string>>& out) {
  if (!v.is_object()) return TypeError(v, key, "map[string]string");
  // Starts from the entries already in out, so members are merged, whereas the list reader
  // replaces. {"b": "2"} over {"a": "1"} gives both, and a null member sets its key to the empty
  // string.
  std::map<std::string, std::string> map = out.value_or(std::map<std::string, std::string>{});
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (it.value().is_null()) {
      map[it.key()] = "";
      continue;
    }
    if (!it.value().is_string()) return TypeError(it.value(), key, "string");
    map[it.key()] = it.value().get<std::string>();
  }
  out = std::move(map);
  return {};
}

}  // namespace app::json_fields
