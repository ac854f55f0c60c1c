// JSON records: a record's members are bound once, by name, and the same binding reads a
// document onto the record and writes the record back, members in the order they are bound.
//
//   struct Point { std::string name; int64_t x = 0; std::optional<int> y; };
//   const base::json::Record<Point>& PointRecord() {
//     static const auto record = base::json::Record<Point>()
//                                    .Required("name", &Point::name)
//                                    .Optional("x", &Point::x)
//                                    .Optional("y", &Point::y, base::json::Omit::kEmpty);
//     return record;
//   }
//   Point p;                                             // the defaults
//   if (base::Error e = base::json::Decode(text, PointRecord(), p)) ...   // p unchanged
//   base::Result<std::string> out = base::json::Encode(p, PointRecord(), base::json::Style::kCompact);
//   // {"name":"a","x":1} (y absent: left out)
//
// Reading, for every record:
//   - the document must be one JSON value; syntax errors, a cut-off text and trailing data
//     fail with ErrSyntax or ErrTruncated; so does nesting deeper than kMaxDepth;
//   - an object's members are matched to the bound names exactly or, failing that, in any
//     ASCII letter case, and applied in document order (of two spellings the later wins);
//     members that match nothing are ignored;
//   - a member that is missing or null leaves its field as it was (so a record read onto
//     its defaults keeps them), except a Required one, which fails with ErrMissing;
//     a null document reads as an empty object;
//   - a value of the wrong type fails with ErrType, naming the member; a record's own check
//     fails with what it returns (ErrValue by convention);
//   - on any failure the target is left exactly as it was: nothing of a partly read
//     document survives.
// Lists are replaced; maps gain the document's entries (an existing entry of the same key is
// replaced); null items of a list or values of a map read as the type's default.
//
// The header does not include nlohmann/json (only its forward declarations): the parser is
// an implementation detail of json.cpp, which is also the one place its exceptions are
// caught. Records are immutable once built and may be shared between threads.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"

namespace base::json {

// The parsed form handed to codecs. Only json.cpp looks inside.
using Value = nlohmann::ordered_json;

// The most objects and arrays one document may hold inside each other, the outermost
// counted; every reader refuses more as ill-formed (ErrSyntax here, Events::kTooDeep for
// the event reader). The program's documents need about four levels; 64 leaves them room
// to grow while staying far from what could exhaust a thread's stack: building a tree
// copies its members level by level (an object's next member copies the one before, down
// through everything it holds), and a few thousand levels end a 32-bit process.
inline constexpr size_t kMaxDepth = 64;

// The text is not one well-formed JSON value (the detail is the parser's message).
extern const Error ErrSyntax;
// The text ends inside a value, or is empty.
extern const Error ErrTruncated;
// A value has the wrong JSON type, or a number is out of its field's range.
extern const Error ErrType;
// A Required member is missing or null.
extern const Error ErrMissing;
// A value of the right type that its record does not accept (returned by record checks).
extern const Error ErrValue;
// Compact writing met text that is not valid UTF-8.
extern const Error ErrUtf8;

// What the reader does with ill-formed UTF-8 inside strings.
enum class Utf8 : uint8_t {
  kStrict,   // the document does not parse (ErrSyntax)
  kReplace,  // each bad byte reads as U+FFFD
};

// How a document is written.
enum class Style : uint8_t {
  // No white space at all; the escapes \" \\ \b \f \n \r \t and \u00XX for other control
  // characters, everything else as it is; ill-formed UTF-8 fails with ErrUtf8.
  kCompact,
  // One member or item per line, two blanks of indentation per level, ": " after a key,
  // no line break at the end; escapes safe inside HTML (<, > and & as \u00XX, U+2028 and
  // U+2029 escaped, control characters but \n \r \t as \u00XX); ill-formed bytes are
  // written as U+FFFD. Never fails.
  kIndented,
};

// When a bound member is left out of what is written.
enum class Omit : uint8_t {
  kNever,  // always written (an absent optional as null)
  kEmpty,  // left out when empty: "", false, 0, an absent optional, an empty list or map
           // (also inside an optional)
};

// Where a value sits, for error texts: the chain of member names from the top.
struct Where {
  const Where* parent = nullptr;
  std::string_view name;
  // "a.b.c"; empty at the top.
  std::string Path() const;
};

// Streams JSON text in one Style. Keys and values must alternate correctly inside objects;
// a misuse is a bug of the caller, not a run-time error.
class Writer {
 public:
  explicit Writer(Style style) : style_(style) {}

  void BeginObject();
  void Key(std::string_view key);
  void EndObject();
  void BeginArray();
  void EndArray();
  void String(std::string_view s);
  void Bool(bool b);
  void Int(int64_t n);
  void Uint(uint64_t n);
  void Null();

  // The text written; ErrUtf8 when a compact string was not valid UTF-8.
  [[nodiscard]] Result<std::string> Finish() &&;

 private:
  void BeforeValue();
  void NewLine();
  void AppendString(std::string_view s);

  Style style_;
  std::string out_;
  std::vector<bool> empty_;  // per open object or array: nothing written in it yet
  bool after_key_ = false;  // a key was written; its value comes next
  bool bad_utf8_ = false;
};

// Reads and writes one C++ type. read is given a value that may be null (then it leaves
// out alone, or for a record reads an empty object); write emits exactly one value.
template <class M>
struct Codec {
  std::function<Error(const Value& v, M& out, const Where& where)> read;
  std::function<void(Writer& w, const M& in)> write;
};

namespace internal {

// The non-template work, in json.cpp.
Error TypeError(const Value& v, const Where& where, std::string_view want);
bool IsNull(const Value& v);
Error ReadString(const Value& v, std::string& out, const Where& where);
Error ReadBool(const Value& v, bool& out, const Where& where);
Error ReadInt64(const Value& v, int64_t& out, const Where& where, int64_t min, int64_t max, std::string_view want);
Error ReadUint64(const Value& v, uint64_t& out, const Where& where);
// Any JSON number (integer or not) as a double; ErrType for anything else but null.
Error ReadDouble(const Value& v, double& out, const Where& where);
// Calls item for each element of an array (ErrType for anything else but null).
Error ForEachItem(const Value& v, const Where& where, const std::function<Error(const Value&)>& item);
// Calls member for each member of an object, in document order (ErrType for anything else
// but null).
Error ForEachMember(const Value& v, const Where& where,
                    const std::function<Error(const std::string& key, const Value&)>& member);
// Applies an object's members to bound names: each member is matched exactly, else in any
// ASCII case, and handed to apply with the index of its name; non-null members mark their
// name as seen. Null reads as an empty object. A Required name not seen fails.
Error ReadMembers(const Value& v, const Where& where, const std::vector<std::string>& names,
                  const std::vector<bool>& required,
                  const std::function<Error(size_t index, const Value&, const Where&)>& apply);
// Parses text and hands the root to read; the parser's failures, and nesting deeper than
// kMaxDepth, become ErrSyntax or ErrTruncated.
Error ParseThen(std::string_view text, Utf8 utf8, const std::function<Error(const Value&)>& read);

template <class M>
struct IsOptional : std::false_type {};
template <class U>
struct IsOptional<std::optional<U>> : std::true_type {};

template <class M>
bool IsEmpty(const M& m) {
  if constexpr (IsOptional<M>::value) {
    if (!m.has_value()) return true;
    if constexpr (requires { m->empty(); }) return m->empty();
    return false;
  } else if constexpr (requires { m.empty(); }) {
    return m.empty();
  } else if constexpr (requires { m == M{}; }) {
    return m == M{};
  } else {
    return false;
  }
}

}  // namespace internal

// The codec of a list, from the codec of its items.
template <class U>
Codec<std::vector<U>> ListOf(Codec<U> item) {
  return {
      .read = [item](const Value& v, std::vector<U>& out, const Where& where) -> Error {
        if (internal::IsNull(v)) return {};
        std::vector<U> list;
        BASE_TRY(internal::ForEachItem(v, where, [&](const Value& e) -> Error {
          list.emplace_back();
          if (internal::IsNull(e)) return {};
          return item.read(e, list.back(), where);
        }));
        out = std::move(list);
        return {};
      },
      .write =
          [item](Writer& w, const std::vector<U>& in) {
            w.BeginArray();
            for (const U& e : in) item.write(w, e);
            w.EndArray();
          },
  };
}

// The codec of a map from text, from the codec of its values; keys are written in the
// map's order (ascending byte order for std::map).
template <class U>
Codec<std::map<std::string, U>> MapOf(Codec<U> value) {
  return {
      .read = [value](const Value& v, std::map<std::string, U>& out, const Where& where) -> Error {
        if (internal::IsNull(v)) return {};
        std::map<std::string, U> map = out;
        BASE_TRY(internal::ForEachMember(v, where, [&](const std::string& key, const Value& e) -> Error {
          U got{};
          if (!internal::IsNull(e)) BASE_TRY(value.read(e, got, where));
          map.insert_or_assign(key, std::move(got));
          return {};
        }));
        out = std::move(map);
        return {};
      },
      .write =
          [value](Writer& w, const std::map<std::string, U>& in) {
            w.BeginObject();
            for (const auto& [key, e] : in) {
              w.Key(key);
              value.write(w, e);
            }
            w.EndObject();
          },
  };
}

// The codec of the types every record uses: std::string, bool, int, int64_t, uint64_t,
// and optionals, lists and maps from text of these.
template <class M>
Codec<M> DefaultCodec() {
  if constexpr (std::same_as<M, std::string>) {
    return {.read = internal::ReadString, .write = [](Writer& w, const std::string& s) { w.String(s); }};
  } else if constexpr (std::same_as<M, bool>) {
    return {.read = internal::ReadBool, .write = [](Writer& w, bool b) { w.Bool(b); }};
  } else if constexpr (std::same_as<M, uint64_t>) {
    return {.read = internal::ReadUint64, .write = [](Writer& w, uint64_t n) { w.Uint(n); }};
  } else if constexpr (std::same_as<M, int> || std::same_as<M, int64_t>) {
    return {
        .read = [](const Value& v, M& out, const Where& where) -> Error {
          int64_t n = 0;
          BASE_TRY(internal::ReadInt64(v, n, where, std::numeric_limits<M>::min(), std::numeric_limits<M>::max(),
                                       std::same_as<M, int> ? "int" : "int64"));
          if (!internal::IsNull(v)) out = static_cast<M>(n);
          return {};
        },
        .write = [](Writer& w, M n) { w.Int(n); },
    };
  } else if constexpr (internal::IsOptional<M>::value) {
    using U = typename M::value_type;
    Codec<U> inner = DefaultCodec<U>();
    return {
        .read = [inner](const Value& v, M& out, const Where& where) -> Error {
          if (internal::IsNull(v)) return {};
          U got = out.value_or(U{});
          BASE_TRY(inner.read(v, got, where));
          out = std::move(got);
          return {};
        },
        .write =
            [inner](Writer& w, const M& in) {
              if (in) {
                inner.write(w, *in);
              } else {
                w.Null();
              }
            },
    };
  } else if constexpr (requires { typename M::value_type; typename M::allocator_type; } &&
                       std::same_as<M, std::vector<typename M::value_type>>) {
    return ListOf(DefaultCodec<typename M::value_type>());
  } else if constexpr (requires { typename M::mapped_type; } &&
                       std::same_as<M, std::map<std::string, typename M::mapped_type>>) {
    return MapOf(DefaultCodec<typename M::mapped_type>());
  } else {
    static_assert(sizeof(M) == 0, "no default codec: bind a Record or pass a Codec");
  }
}

// The codec of a type M kept in JSON as a type W that has a codec: from turns a read W into
// M (its failure, ErrValue by convention, fails the read), to turns M into the W written.
template <class M, class W>
Codec<M> Convert(std::function<Error(W&& wire, M& out)> from, std::function<W(const M&)> to,
                 Codec<W> wire = DefaultCodec<W>()) {
  return {
      .read = [from, wire](const Value& v, M& out, const Where& where) -> Error {
        if (internal::IsNull(v)) return {};
        W got{};
        BASE_TRY(wire.read(v, got, where));
        M converted = out;
        BASE_TRY(from(std::move(got), converted));
        out = std::move(converted);
        return {};
      },
      .write = [to, wire](Writer& w, const M& in) { wire.write(w, to(in)); },
  };
}

// A JSON object bound to the fields of T.
template <class T>
class Record {
 public:
  Record() : fields_(std::make_shared<Fields>()) {}

  // A member that must be present and not null.
  template <class M>
  Record& Required(std::string_view name, M T::*field, std::type_identity_t<Codec<M>> codec = DefaultCodec<M>()) {
    return Bind(name, field, std::move(codec), /*required=*/true, Omit::kNever);
  }
  // A member that may be missing or null: the field then keeps its value.
  template <class M>
  Record& Optional(std::string_view name, M T::*field, Omit omit = Omit::kNever) {
    return Bind(name, field, DefaultCodec<M>(), /*required=*/false, omit);
  }
  template <class M>
  Record& Optional(std::string_view name, M T::*field, std::type_identity_t<Codec<M>> codec,
                   Omit omit = Omit::kNever) {
    return Bind(name, field, std::move(codec), /*required=*/false, omit);
  }
  // A check of the whole record after its members were read; its failure fails the read.
  Record& Check(std::function<Error(const T&)> check) {
    Mutable().check = std::move(check);
    return *this;
  }

  // The record as the codec of a member, a list item or a map value.
  Codec<T> codec() const {
    std::shared_ptr<const Fields> fields = fields_;
    return {
        .read = [fields](const Value& v, T& out, const Where& where) { return Read(*fields, v, out, where); },
        .write = [fields](Writer& w, const T& in) { Write(*fields, w, in); },
    };
  }
  operator Codec<T>() const { return codec(); }  // NOLINT(google-explicit-constructor)

 private:
  struct Fields {
    std::vector<std::string> names;
    std::vector<bool> required;
    std::vector<std::function<Error(const Value&, T&, const Where&)>> read;
    std::vector<std::function<void(Writer&, const T&)>> write;  // writes key and value, or nothing
    std::function<Error(const T&)> check;
  };

  Fields& Mutable() {
    // Records are built before they are shared; a copy being extended gets its own fields.
    if (fields_.use_count() > 1) fields_ = std::make_shared<Fields>(*fields_);
    return *fields_;
  }

  template <class M>
  Record& Bind(std::string_view name, M T::*field, Codec<M> codec, bool required, Omit omit) {
    Fields& f = Mutable();
    f.names.emplace_back(name);
    f.required.push_back(required);
    f.read.push_back([field, read = codec.read](const Value& v, T& out, const Where& where) {
      return read(v, out.*field, where);
    });
    f.write.push_back([field, omit, key = std::string(name), write = codec.write](Writer& w, const T& in) {
      if (omit == Omit::kEmpty && internal::IsEmpty(in.*field)) return;
      w.Key(key);
      write(w, in.*field);
    });
    return *this;
  }

  static Error Read(const Fields& f, const Value& v, T& out, const Where& where) {
    BASE_TRY(internal::ReadMembers(
        v, where, f.names, f.required,
        [&](size_t i, const Value& member, const Where& at) { return f.read[i](member, out, at); }));
    if (f.check) return f.check(out);
    return {};
  }

  static void Write(const Fields& f, Writer& w, const T& in) {
    w.BeginObject();
    for (const auto& write : f.write) write(w, in);
    w.EndObject();
  }

  std::shared_ptr<Fields> fields_;
};

// Reads text onto value with codec (a Record converts to one). On failure value is left as
// it was.
template <class T>
[[nodiscard]] Error Decode(std::string_view text, const std::type_identity_t<Codec<T>>& codec, T& value,
                           Utf8 utf8 = Utf8::kStrict) {
  T read = value;
  BASE_TRY(internal::ParseThen(text, utf8, [&](const Value& root) { return codec.read(root, read, Where{}); }));
  value = std::move(read);
  return {};
}

// Writes value with codec in style.
template <class T>
[[nodiscard]] Result<std::string> Encode(const T& value, const std::type_identity_t<Codec<T>>& codec, Style style) {
  Writer w(style);
  codec.write(w, value);
  return std::move(w).Finish();
}

}  // namespace base::json
