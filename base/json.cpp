/*
 * Holds the part of JSON reading and writing that does not depend on the record type. For writing,
 * codecs drive a Writer, whose stack of flags, one per open container, decides where commas and
 * line breaks go; a bad string is only remembered and surfaces at Finish. For reading, ParseThen
 * builds the whole tree under a depth limit, then hands its root to a callback that uses the typed
 * readers, with ReadMembers matching an object's keys to bound names. Failures travel as Error
 * values, and a chain of Where links supplies the member path for their text.
 */
#include "base/json.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace base::json {

const Error ErrSyntax = NewError("json: not valid JSON");
const Error ErrTruncated = NewError("json: unexpected end of JSON input");
const Error ErrType = NewError("json: wrong type");
const Error ErrMissing = NewError("json: missing required member");
const Error ErrValue = NewError("json: value not accepted");
const Error ErrUtf8 = NewError("json: text is not valid UTF-8");

// Walks from the value outwards, so names come innermost first and are joined in reverse: links c,
// b, a give "a.b.c". Links without a name, such as the top one Decode passes, add no part and no
// dot.
std::string Where::Path() const {
  std::vector<std::string_view> names;
  for (const Where* w = this; w; w = w->parent)
    if (!w->name.empty()) names.push_back(w->name);
  std::string out;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!out.empty()) out += '.';
    out += *it;
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// Writing.

namespace {

const char kHex[] = "0123456789abcdef";

void AppendHexEscape(std::string& out, int32_t cp) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 15];
}

// The escapes of Style::kCompact; s is valid UTF-8.
void AppendCompact(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The cast matters where char is signed: a UTF-8 byte such as 0xD1 would be negative
        // there, compare below 0x20 and be escaped instead of copied.
        if (static_cast<unsigned char>(c) < 0x20) {
          AppendHexEscape(out, c);
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// The escapes of Style::kIndented: a browser-safe encoder's, so the bytes never depend on
// the encoder library.
void AppendIndented(std::string& out, std::string_view s) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    int32_t cp = DecodeUtf8(s, i);
    switch (cp) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (cp < 0x20 || cp == '<' || cp == '>' || cp == '&' || cp == 0x2028 || cp == 0x2029) {
      AppendHexEscape(out, cp);
    } else if (cp == 0xFFFD) {
      out += "\xEF\xBF\xBD";  // also what an ill-formed byte decodes as
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  out += '"';
}

}  // namespace

// Indents by the number of open containers. The End methods call this after popping theirs, which
// puts the closing bracket one level further out than the members.
void Writer::NewLine() {
  out_ += '\n';
  out_.append(2 * empty_.size(), ' ');
}

void Writer::BeforeValue() {
  // A member's value follows its key; at the top there is nothing to separate; inside an
  // array a value starts a new item.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (empty_.empty()) return;
  if (!empty_.back()) out_ += ',';
  empty_.back() = false;
  if (style_ == Style::kIndented) NewLine();
}

void Writer::BeginObject() {
  BeforeValue();
  out_ += '{';
  empty_.push_back(true);
}

// Does the separating that BeforeValue does for array items, then sets after_key_ so that the
// value adds no comma of its own. After {"a":1 the top flag is false, so Key("b") starts with a
// comma. An object must be open, since back() of an empty stack is undefined.
void Writer::Key(std::string_view key) {
  if (!empty_.back()) out_ += ',';
  empty_.back() = false;
  if (style_ == Style::kIndented) NewLine();
  AppendString(key);
  out_ += style_ == Style::kIndented ? ": " : ":";
  after_key_ = true;
}

void Writer::EndObject() {
  // Read before the pop, which uncovers the enclosing container's flag; it keeps an empty object
  // as {} without a line break.
  bool was_empty = empty_.back();
  empty_.pop_back();
  if (style_ == Style::kIndented && !was_empty) NewLine();
  out_ += '}';
}

void Writer::BeginArray() {
  BeforeValue();
  out_ += '[';
  empty_.push_back(true);
}

void Writer::EndArray() {
  bool was_empty = empty_.back();
  empty_.pop_back();
  if (style_ == Style::kIndented && !was_empty) NewLine();
  out_ += ']';
}

void Writer::AppendString(std::string_view s) {
  if (style_ == Style::kIndented) {
    AppendIndented(out_, s);
    return;
  }
  // Writing goes on after a bad string and Finish then refuses the whole text, so the write calls
  // need no error result.
  if (!IsValidUtf8(s)) bad_utf8_ = true;
  AppendCompact(out_, s);
}

void Writer::String(std::string_view s) {
  BeforeValue();
  AppendString(s);
}

void Writer::Bool(bool b) {
  BeforeValue();
  out_ += b ? "true" : "false";
}

void Writer::Int(int64_t n) {
  BeforeValue();
  out_ += fmt::format("{}", n);
}

void Writer::Uint(uint64_t n) {
  BeforeValue();
  out_ += fmt::format("{}", n);
}

void Writer::Null() {
  BeforeValue();
  out_ += "null";
}

Result<std::string> Writer::Finish() && {
  if (bad_utf8_) return ErrUtf8;
  return std::move(out_);
}

// ---------------------------------------------------------------------------------------
// Reading.

namespace internal {
namespace {

const char* TypeName(const Value& v) {
  switch (v.type()) {
    case Value::value_t::string: return "string";
    case Value::value_t::boolean: return "bool";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float: return "number";
    case Value::value_t::array: return "array";
    case Value::value_t::object: return "object";
    default: return "null";
  }
}

// Builds the document, keeping the parser's message instead of throwing it, and stops at
// a container nested deeper than kMaxDepth before the tree holds it.
struct Sax : nlohmann::detail::json_sax_dom_parser<Value> {
  Sax(Value& root, size_t size) : json_sax_dom_parser(root, /*allow_exceptions=*/false), size(size) {}
  // The base methods are not virtual: sax_parse is a template and calls these through the static
  // type Sax. A false result stops the parser before the base adds the container.
  bool start_object(std::size_t n) { return Enter() && json_sax_dom_parser::start_object(n); }
  bool end_object() { return --depth, json_sax_dom_parser::end_object(); }
  bool start_array(std::size_t n) { return Enter() && json_sax_dom_parser::start_array(n); }
  bool end_array() { return --depth, json_sax_dom_parser::end_array(); }
  // For the four characters {"a" the error comes at position 5, beyond size 4, so the text was cut
  // off; in {"a"} the brace at position 5 is within size 5 and is plain bad syntax.
  template <class Exception>
  bool parse_error(std::size_t pos, const std::string& token, const Exception& ex) {
    message = ex.what();
    // The parser counts the end of the input as one more character read.
    at_end = pos > size;
    return json_sax_dom_parser::parse_error(pos, token, ex);
  }
  bool Enter() {
    // The outermost container counts as 1. No parse_error follows this stop, so the message is set
    // here, and at_end stays false, which makes ParseThen report ErrSyntax.
    if (++depth <= kMaxDepth) return true;
    message = fmt::format("more than {} levels of nesting", kMaxDepth);
    return false;
  }
  size_t size;
  size_t depth = 0;  // the containers open
  std::string message;
  bool at_end = false;
};

}  // namespace

Error TypeError(const Value& v, const Where& where, std::string_view want) {
  std::string path = where.Path();
  if (path.empty())
    return Detail(ErrType, fmt::format("cannot unmarshal {} into a value of type {}", TypeName(v), want));
  return Detail(ErrType, fmt::format("cannot unmarshal {} into field \"{}\" of type {}", TypeName(v), path, want));
}

bool IsNull(const Value& v) { return v.is_null(); }

Error ReadString(const Value& v, std::string& out, const Where& where) {
  if (v.is_null()) return {};
  if (!v.is_string()) return TypeError(v, where, "string");
  out = v.get_ref<const std::string&>();
  return {};
}

Error ReadBool(const Value& v, bool& out, const Where& where) {
  if (v.is_null()) return {};
  if (!v.is_boolean()) return TypeError(v, where, "bool");
  out = v.get<bool>();
  return {};
}

Error ReadInt64(const Value& v, int64_t& out, const Where& where, int64_t min, int64_t max, std::string_view want) {
  if (v.is_null()) return {};
  // The parser stores numbers without a minus sign as unsigned, and is_number_integer is true for
  // those too, so this test must come first. Fractions and numbers out of range, like 3000000000
  // with the limits of int, fall through to the type error.
  if (v.is_number_unsigned()) {
    uint64_t n = v.get<uint64_t>();
    if (n <= static_cast<uint64_t>(max)) {
      out = static_cast<int64_t>(n);
      return {};
    }
  } else if (v.is_number_integer()) {
    int64_t n = v.get<int64_t>();
    if (n >= min && n <= max) {
      out = n;
      return {};
    }
  }
  return TypeError(v, where, want);
}

Error ReadUint64(const Value& v, uint64_t& out, const Where& where) {
  if (v.is_null()) return {};
  if (!v.is_number_unsigned()) return TypeError(v, where, "uint64");
  out = v.get<uint64_t>();
  return {};
}

Error ReadDouble(const Value& v, double& out, const Where& where) {
  if (v.is_null()) return {};
  if (!v.is_number()) return TypeError(v, where, "number");
  out = v.get<double>();
  return {};
}

Error ForEachItem(const Value& v, const Where& where, const std::function<Error(const Value&)>& item) {
  if (v.is_null()) return {};
  if (!v.is_array()) return TypeError(v, where, "array");
  for (const Value& e : v) BASE_TRY(item(e));
  return {};
}

Error ForEachMember(const Value& v, const Where& where,
                    const std::function<Error(const std::string& key, const Value&)>& member) {
  if (v.is_null()) return {};
  if (!v.is_object()) return TypeError(v, where, "object");
  for (auto it = v.begin(); it != v.end(); ++it) BASE_TRY(member(it.key(), it.value()));
  return {};
}

Error ReadMembers(const Value& v, const Where& where, const std::vector<std::string>& names,
                  const std::vector<bool>& required,
                  const std::function<Error(size_t index, const Value&, const Where&)>& apply) {
  if (!v.is_null() && !v.is_object()) return TypeError(v, where, "object");
  std::vector<bool> seen(names.size(), false);
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      const std::string& key = it.key();
      size_t match = names.size();
      // The exact pass covers all names first, so a key is not taken by an earlier name that
      // differs only in case. With "id" bound, {"ID":1,"id":2} applies 1 and then 2 to the same
      // index.
      for (size_t i = 0; i < names.size() && match == names.size(); ++i)
        if (names[i] == key) match = i;
      for (size_t i = 0; i < names.size() && match == names.size(); ++i)
        if (EqualsIgnoreCase(names[i], key)) match = i;
      // A null does not count as seen, so a Required member that is null fails below like a
      // missing one.
      if (match == names.size() || it.value().is_null()) continue;
      seen[match] = true;
      BASE_TRY(apply(match, it.value(), Where{&where, names[match]}));
    }
  }
  for (size_t i = 0; i < names.size(); ++i)
    if (required[i] && !seen[i]) {
      Where at{&where, names[i]};
      return Detail(ErrMissing, Quote(at.Path()));
    }
  return {};
}

Error ParseThen(std::string_view text, Utf8 utf8, const std::function<Error(const Value&)>& read) {
  // Declared outside the block because text becomes a view into it and is parsed later. The repair
  // must also precede Sax, whose size has to be that of the text really parsed.
  std::string repaired;
  if (utf8 == Utf8::kReplace) {
    // Ill-formed bytes can only stand inside strings in a valid document; read them as
    // U+FFFD instead of refusing the whole text.
    repaired = RepairUtf8(text);
    text = repaired;
  }
  Value root;
  Sax sax(root, text.size());
  bool ok = false;
  try {
    ok = Value::sax_parse(text.begin(), text.end(), &sax) && !root.is_discarded();
  } catch (const nlohmann::json::exception& e) {
    // The one place the parser's exceptions are caught; none is expected with this handler.
    sax.message = e.what();
  }
  if (!ok) {
    if (sax.at_end) return ErrTruncated;
    std::string_view message = sax.message;
    // "[json.exception.parse_error.101] parse error at ...": the bracketed name says nothing.
    if (message.starts_with('[')) {
      size_t close = message.find("] ");
      if (close != std::string_view::npos) message.remove_prefix(close + 2);
    }
    return Detail(ErrSyntax, message.empty() ? std::string_view("invalid document") : message);
  }
  // Runs outside the try, so the readers test a value's type before taking it, as a mismatched get
  // would throw. root ends with this call; read must copy what it keeps.
  return read(root);
}

}  // namespace internal
}  // namespace base::json
