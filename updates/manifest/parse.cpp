// Reading a manifest document straight into the records, event by event, so that a large
// release never exists as a JSON tree in memory.
#include <fmt/format.h>

#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/json_events.h"
#include "base/text.h"
#include "updates/manifest/manifest.h"

namespace updates::manifest {
namespace {

using json = nlohmann::json;

base::Error invalid(std::string_view detail) { return base::Detail(ErrInvalid, detail); }

// ---- Times ---------------------------------------------------------------------------

constexpr int64_t kZeroTimeUnix = -62135596800;  // 0001-01-01T00:00:00Z, "no time"

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// An RFC 3339 time of a manifest. Wall time spans only the years 1678 to 2262, while the
// format allows 0000 to 9999 and uses 0001-01-01T00:00:00Z for "no time"; such years are
// checked with a stand-in year of the same leap kind and the instant is then clamped.
base::Result<std::optional<base::Timestamp>> ParseTime(const std::string& s) {
  int year = -1;
  if (s.size() >= 4 && std::all_of(s.begin(), s.begin() + 4, [](char c) { return c >= '0' && c <= '9'; }))
    year = std::stoi(s.substr(0, 4));
  if (year < 0 || (year >= base::kMinYear && year <= base::kMaxYear)) {
    return std::optional<base::Timestamp>(BASE_TRY(base::ParseRFC3339(s)));
  }
  std::string standIn = s;
  standIn.replace(0, 4, LeapYear(year) ? "2000" : "2001");
  auto t = base::ParseRFC3339(standIn);
  if (!t) return base::NewError(fmt::format("parsing time {}: not an RFC 3339 time", base::Quote(s)));
  base::CivilTime c = base::ToCivil(t->utc, t->offset_sec);
  int64_t days = DaysFromCivil(year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day));
  int64_t unix = days * 86400 + c.hour * 3600 + c.minute * 60 + c.second - t->offset_sec;
  if (unix == kZeroTimeUnix && c.nanos == 0) return std::optional<base::Timestamp>();
  base::WallTime clamped = year < base::kMinYear ? base::FromCivil(1678, 1, 1, 0, 0, 0) : base::FromCivil(2262, 1, 1, 0, 0, 0);
  return std::optional<base::Timestamp>(base::Timestamp{clamped, 0});
}

// ---- Keys ------------------------------------------------------------------------------

enum class Field : uint8_t {
  kUnknown,
  // manifest
  kFormat, kChannel, kVersion, kSequence, kCreated, kExpires, kChunking, kEntry, kNotes, kIgnore, kDeletes,
  kTotalSize, kFiles,
  // chunking
  kAlg, kMin, kAvg, kMax,
  // file and chunk
  kPath, kSize, kSHA256, kChunks,
};

// Where the parser is: which record the current object or array fills.
enum class Ctx : uint8_t { kTop, kManifest, kChunking, kFiles, kFile, kChunks, kChunk, kStrings };

struct KeyName {
  std::string_view name;
  Field field;
};

constexpr KeyName kManifestKeys[] = {
    {"format", Field::kFormat},     {"channel", Field::kChannel}, {"version", Field::kVersion},
    {"sequence", Field::kSequence}, {"created", Field::kCreated}, {"expires", Field::kExpires},
    {"chunking", Field::kChunking}, {"entry", Field::kEntry},     {"notes", Field::kNotes},
    {"ignore", Field::kIgnore},     {"deletes", Field::kDeletes}, {"total_size", Field::kTotalSize},
    {"files", Field::kFiles},
};
constexpr KeyName kChunkingKeys[] = {{"alg", Field::kAlg}, {"min", Field::kMin}, {"avg", Field::kAvg}, {"max", Field::kMax}};
constexpr KeyName kFileKeys[] = {{"path", Field::kPath}, {"size", Field::kSize}, {"sha256", Field::kSHA256}, {"chunks", Field::kChunks}};
constexpr KeyName kChunkKeys[] = {{"size", Field::kSize}, {"sha256", Field::kSHA256}};

template <size_t N>
Field Lookup(const KeyName (&keys)[N], std::string_view k) {
  for (const KeyName& kn : keys)
    if (base::EqualsIgnoreCase(kn.name, k)) return kn.field;
  return Field::kUnknown;
}

std::string_view FieldName(Field f) {
  for (const KeyName& kn : kManifestKeys)
    if (kn.field == f) return kn.name;
  for (const KeyName& kn : kChunkingKeys)
    if (kn.field == f) return kn.name;
  for (const KeyName& kn : kFileKeys)
    if (kn.field == f) return kn.name;
  return "?";
}

// ---- The event handler -----------------------------------------------------------------

class Handler {
 public:
  Handler(Manifest* m, size_t filesHint) : m_(m), filesHint_(filesHint) {
    stack_.reserve(8);
    stack_.push_back(Ctx::kTop);
  }

  const std::string& error() const { return error_; }
  // The reader stopped at something after a complete top-level value.
  bool trailing() const { return trailing_; }

  // Scalars.
  bool null() {
    if (skip_) return true;
    switch (Where()) {
      case Ctx::kTop: rootDone_ = true; return true;  // a document of only null leaves everything empty
      case Ctx::kFiles: m_->Files.emplace_back(); return true;
      case Ctx::kChunks: m_->Files.back().Chunks.emplace_back(); return true;
      case Ctx::kStrings: strings_->emplace_back(); return true;
      default: break;
    }
    // Null empties a list and leaves any other field as it was.
    switch (field_) {
      case Field::kIgnore: m_->Ignore.clear(); break;
      case Field::kDeletes: m_->Deletes.clear(); break;
      case Field::kFiles: m_->Files.clear(); break;
      case Field::kChunks: m_->Files.back().Chunks.clear(); break;
      default: break;
    }
    return true;
  }
  bool boolean(bool) { return skip_ || Scalar("bool"); }
  bool number_integer(json::number_integer_t v) {
    if (skip_) return true;
    if (Where() == Ctx::kTop || IsArray(Where())) return Mismatch("number");
    switch (IntKind()) {
      case 0: return Scalar("number");
      case 1: *Int64Target() = v; return true;
      default: return Fail(fmt::format("json: cannot unmarshal number {} into field {} of type uint64", v, Name()));
    }
  }
  bool number_unsigned(json::number_unsigned_t v) {
    if (skip_) return true;
    if (Where() == Ctx::kTop || IsArray(Where())) return Mismatch("number");
    switch (IntKind()) {
      case 0: return Scalar("number");
      case 1:
        if (v > static_cast<uint64_t>(INT64_MAX))
          return Fail(fmt::format("json: cannot unmarshal number {} into field {} of type int64", v, Name()));
        *Int64Target() = static_cast<int64_t>(v);
        return true;
      default: m_->Sequence = v; return true;
    }
  }
  bool number_float(json::number_float_t, const std::string& raw) {
    if (skip_) return true;
    if (Where() == Ctx::kTop || IsArray(Where()) || IntKind() == 0) return Scalar("number");
    return Fail(fmt::format("json: cannot unmarshal number {} into field {} of type {}", raw, Name(),
                            IntKind() == 1 ? "int64" : "uint64"));
  }
  bool string(std::string& s) {
    if (skip_) return true;
    Ctx w = Where();
    if (w == Ctx::kStrings) {
      strings_->emplace_back(s);
      return true;
    }
    if (w != Ctx::kManifest && w != Ctx::kChunking && w != Ctx::kFile && w != Ctx::kChunk) return Mismatch("string");
    switch (field_) {
      case Field::kUnknown: return true;
      case Field::kChannel: m_->Channel = std::move(s); return true;
      case Field::kVersion: m_->Version = std::move(s); return true;
      case Field::kEntry: m_->Entry = std::move(s); return true;
      case Field::kNotes: m_->Notes = std::move(s); return true;
      case Field::kAlg: m_->Chunking.Alg = std::move(s); return true;
      // Copied, not moved: the copy is sized to the text, the reader's buffer is not.
      case Field::kPath: m_->Files.back().Path.assign(s); return true;
      case Field::kSHA256:
        (w == Ctx::kFile ? m_->Files.back().SHA256 : m_->Files.back().Chunks.back().SHA256) = Digest::FromHex(s);
        return true;
      case Field::kCreated:
      case Field::kExpires: {
        auto t = ParseTime(s);
        if (!t) return Fail("json: " + t.error().text());
        (field_ == Field::kCreated ? m_->Created : m_->Expires) = *t;
        return true;
      }
      default: return Mismatch("string");
    }
  }
  bool binary(json::binary_t&) { return skip_ || Scalar("binary"); }

  // Containers.
  bool start_object(std::size_t) {
    if (skip_) return ++skip_, true;
    switch (Where()) {
      case Ctx::kTop: return Push(Ctx::kManifest);
      case Ctx::kFiles: m_->Files.emplace_back(); return Push(Ctx::kFile);
      case Ctx::kChunks: m_->Files.back().Chunks.emplace_back(); return Push(Ctx::kChunk);
      case Ctx::kStrings: return Mismatch("object");
      default: break;
    }
    if (field_ == Field::kUnknown) return ++skip_, true;
    if (field_ == Field::kChunking && Where() == Ctx::kManifest) return Push(Ctx::kChunking);
    return Mismatch("object");
  }
  bool key(std::string& k) {
    if (skip_) return true;
    switch (Where()) {
      case Ctx::kManifest: field_ = Lookup(kManifestKeys, k); break;
      case Ctx::kChunking: field_ = Lookup(kChunkingKeys, k); break;
      case Ctx::kFile: field_ = Lookup(kFileKeys, k); break;
      case Ctx::kChunk: field_ = Lookup(kChunkKeys, k); break;
      default: field_ = Field::kUnknown; break;
    }
    return true;
  }
  bool end_object() { return skip_ ? (--skip_, true) : Pop(); }
  bool start_array(std::size_t) {
    if (skip_) return ++skip_, true;
    Ctx w = Where();
    if (w == Ctx::kTop) return Mismatch("array");
    if (IsArray(w)) return Mismatch("array");
    switch (field_) {
      case Field::kUnknown: return ++skip_, true;
      case Field::kIgnore: m_->Ignore.clear(); strings_ = &m_->Ignore; return Push(Ctx::kStrings);
      case Field::kDeletes: m_->Deletes.clear(); strings_ = &m_->Deletes; return Push(Ctx::kStrings);
      case Field::kFiles:
        m_->Files.clear();
        m_->Files.reserve(filesHint_);
        return Push(Ctx::kFiles);
      case Field::kChunks:
        if (w != Ctx::kFile) break;
        m_->Files.back().Chunks.clear();
        return Push(Ctx::kChunks);
      default: break;
    }
    return Mismatch("array");
  }
  bool end_array() { return skip_ ? (--skip_, true) : Pop(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    if (rootDone_) {
      trailing_ = true;
      return false;
    }
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." without the
    // library's own tag.
    std::string_view what = ex.what();
    if (size_t close = what.find("] "); what.starts_with("[json.exception.") && close != std::string_view::npos)
      what.remove_prefix(close + 2);
    return Fail(fmt::format("json: {}", what));
  }

 private:
  static bool IsArray(Ctx c) { return c == Ctx::kFiles || c == Ctx::kChunks || c == Ctx::kStrings; }
  Ctx Where() const { return stack_.back(); }

  bool Push(Ctx c) {
    stack_.push_back(c);
    field_ = Field::kUnknown;
    return true;
  }
  bool Pop() {
    stack_.pop_back();
    if (stack_.size() == 1) rootDone_ = true;
    // Back in the object that holds the finished value: its key is spent, the next event
    // is a key or the object's end.
    field_ = Field::kUnknown;
    return true;
  }

  // 0: not an integer field, 1: signed 64-bit, 2: unsigned 64-bit.
  int IntKind() const {
    switch (field_) {
      case Field::kFormat: case Field::kTotalSize: case Field::kMin: case Field::kAvg: case Field::kMax:
      case Field::kSize:
        return 1;
      case Field::kSequence:
        return 2;
      default:
        return 0;
    }
  }
  int64_t* Int64Target() {
    switch (field_) {
      case Field::kFormat: return &m_->Format;
      case Field::kTotalSize: return &m_->TotalSize;
      case Field::kMin: return &m_->Chunking.Min;
      case Field::kAvg: return &m_->Chunking.Avg;
      case Field::kMax: return &m_->Chunking.Max;
      default: return Where() == Ctx::kFile ? &m_->Files.back().Size : &m_->Files.back().Chunks.back().Size;
    }
  }

  // A scalar of this JSON type arrived for the current field: fine for an unknown key,
  // a type mismatch otherwise.
  bool Scalar(std::string_view type) {
    Ctx w = Where();
    if (w != Ctx::kTop && !IsArray(w) && field_ == Field::kUnknown) return true;
    return Mismatch(type);
  }

  std::string Name() const {
    std::string prefix;
    for (Ctx c : stack_) {
      if (c == Ctx::kFile) prefix = "files.";
      if (c == Ctx::kChunk) prefix = "files.chunks.";
      if (c == Ctx::kChunking) prefix = "chunking.";
    }
    return fmt::format("\"{}{}\"", prefix, FieldName(field_));
  }

  bool Mismatch(std::string_view type) {
    Ctx w = Where();
    if (w == Ctx::kTop) return Fail(fmt::format("json: cannot unmarshal {} into a manifest object", type));
    if (w == Ctx::kStrings) return Fail(fmt::format("json: cannot unmarshal {} into a list of strings", type));
    if (w == Ctx::kFiles) return Fail(fmt::format("json: cannot unmarshal {} into a file object", type));
    if (w == Ctx::kChunks) return Fail(fmt::format("json: cannot unmarshal {} into a chunk object", type));
    return Fail(fmt::format("json: cannot unmarshal {} into field {}", type, Name()));
  }

  bool Fail(std::string msg) {
    if (error_.empty()) error_ = std::move(msg);
    return false;
  }

  Manifest* m_;
  size_t filesHint_;
  std::vector<Ctx> stack_;
  Field field_ = Field::kUnknown;
  std::vector<std::string>* strings_ = nullptr;
  int64_t skip_ = 0;  // depth inside a value of an unknown key
  bool rootDone_ = false;
  bool trailing_ = false;
  std::string error_;
};

// How many "{" the text holds, strings included: a bound on its objects.
size_t CountOpenBraces(std::string_view data) {
  size_t n = 0;
  for (const char* p = data.data(), *end = p + data.size();
       (p = static_cast<const char*>(std::memchr(p, '{', static_cast<size_t>(end - p)))) != nullptr; ++p)
    ++n;
  return n;
}

base::Error Decode(std::string_view data, Manifest* m) {
  // The JSON reader would skip a byte order mark; a manifest is plain JSON from its first
  // byte, as signed.
  if (data.starts_with("\xEF\xBB\xBF"))
    return invalid("json: parse error at line 1, column 1: unexpected byte order mark before the manifest object");
  // Every file entry is an object, so the document's count of "{" bounds the number of
  // files: the list is sized once and never holds its records twice while it grows.
  const size_t filesHint = std::min(CountOpenBraces(data), kMaxFiles + 1);
  Handler h(m, filesHint);
  // The fast reader takes a well-formed document; one that is not goes again through the
  // full parser, whose account of the fault the error carries (the handler sees the same
  // events from both, so it would stop at the same place).
  base::json::Events read = base::json::ReadEvents(data, h);
  if (read == base::json::Events::kStopped)
    return invalid(h.error().empty() ? "json: unexpected end of input" : h.error());
  if (read == base::json::Events::kTooDeep)
    return invalid(fmt::format("json: more than {} levels of nesting", base::json::kMaxDepth));
  if (read == base::json::Events::kIllFormed) {
    *m = Manifest{};
    Handler again(m, filesHint);
    bool ok;
    try {
      // Strict: after the top-level value the reader skips JSON white space and reports
      // anything else, which the handler recognises as trailing data.
      ok = json::sax_parse(data.data(), data.data() + data.size(), &again, json::input_format_t::json, /*strict=*/true);
    } catch (const std::exception& ex) {
      return invalid(fmt::format("json: {}", ex.what()));
    }
    if (again.trailing()) return invalid("trailing data after the manifest object");
    if (!ok) return invalid(again.error().empty() ? "json: unexpected end of input" : again.error());
  }
  // The list was sized by a guess from the document's length; give back a large excess
  // (a release of few files with many chunks) rather than hold it in a 32-bit process.
  if (m->Files.capacity() > m->Files.size() + m->Files.size() / 4 + 1024) m->Files.shrink_to_fit();
  return {};
}

// Most manifests are plain ASCII; that is checked eight bytes at a time.
bool IsAscii(std::string_view s) {
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w & 0x8080808080808080ull) return false;
  }
  for (; i < s.size(); ++i)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

}  // namespace

base::Result<Manifest> Parse(std::string_view data) {
  if (data.size() > kMaxManifestBytes)
    return invalid(fmt::format("manifest is {} bytes (limit {})", data.size(), kMaxManifestBytes));
  if (!IsAscii(data) && !base::IsValidUtf8(data)) return invalid("manifest is not UTF-8");
  Manifest m;
  BASE_TRY(Decode(data, &m));
  BASE_TRY(m.Validate());
  return m;
}

}  // namespace updates::manifest
