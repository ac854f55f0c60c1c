// A JSON reader that hands a document to a handler event by event, for the large documents
// the engine reads straight into compact records (a manifest or update cache of half a
// million files). It accepts exactly the JSON of RFC 8259 (strict: one value, white space
// around it; strings of well-formed UTF-8 without raw control characters; a UTF-8 byte
// order mark at the very start is skipped), and calls the handler as nlohmann/json's SAX
// interface does, in the same order and with the same values:
//
//   bool null(); bool boolean(bool);
//   bool number_integer(int64_t);     // negative integers that fit
//   bool number_unsigned(uint64_t);   // other integers that fit
//   bool number_float(double, const std::string& text);  // the rest, finite; text as written
//   bool string(std::string&); bool key(std::string&);    // the decoded text, reused after
//   bool start_object(size_t); bool end_object();         // the size is always -1
//   bool start_array(size_t); bool end_array();
//
// A handler that returns false stops the reading. A document that is not well formed ends
// it with kIllFormed after the events of what came before; this reader gives no account of
// where or why (a caller that reports syntax errors asks the full parser for its message).
// A document that opens a container deeper than kMaxDepth ends it with kTooDeep, before
// that container's start event (the full parser has no such limit, so a caller reports
// this one itself).
// It exists because that parser takes three to four times longer on such documents; the
// tests hold the two to the same events on a table of documents.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/text.h"

namespace base::json {

// How a reading ended.
enum class Events : uint8_t {
  kDone,       // the whole document was read and every event accepted
  kStopped,    // the handler returned false
  kIllFormed,  // the text is not one well-formed JSON value
  kTooDeep,    // a container opens deeper than kMaxDepth (what follows is not read)
};

// Fills buf with up to n more bytes of a document; 0 at its end.
using PullBytes = std::function<size_t(char* buf, size_t n)>;

namespace events_internal {

class reader {
 public:
  explicit reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}
  explicit reader(const PullBytes& pull) : pull_(&pull), piece_(kPiece) {}

  template <class Handler>
  Events run(Handler& h);

 private:
  static constexpr size_t kPiece = 64 << 10;
  static constexpr int kEnd = -1;

  // The next byte without taking it; kEnd at the end of the document.
  int peek() {
    if (p_ == end_ && !refill()) return kEnd;
    return static_cast<unsigned char>(*p_);
  }
  int take() {
    int c = peek();
    if (c != kEnd) ++p_;
    return c;
  }
  bool refill() {
    if (!pull_) return false;
    size_t n = (*pull_)(piece_.data(), piece_.size());
    p_ = piece_.data();
    end_ = p_ + n;
    return n > 0;
  }
  void skipSpace() {
    for (int c = peek(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = peek()) ++p_;
  }
  bool literal(const char* rest) {  // after its first letter
    for (; *rest; ++rest)
      if (take() != static_cast<unsigned char>(*rest)) return false;
    return true;
  }
  bool string(std::string& out);
  bool escape(std::string& out);
  bool hex4(uint32_t& out);
  bool utf8(int lead, std::string& out);
  template <class Handler>
  bool number(Handler& h, bool& ok);

  const char* p_ = nullptr;
  const char* end_ = nullptr;
  const PullBytes* pull_ = nullptr;
  std::vector<char> piece_;
  std::string text_;  // the current string or number
};

inline bool reader::string(std::string& out) {
  out.clear();
  for (;;) {
    // Runs of plain bytes go in at once.
    const char* run = p_;
    while (p_ != end_) {
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++p_;
    }
    out.append(run, static_cast<size_t>(p_ - run));
    int c = take();
    if (c == '"') return true;
    if (c == '\\') {
      if (!escape(out)) return false;
    } else if (c >= 0x80) {
      if (!utf8(c, out)) return false;
    } else if (c == kEnd || c < 0x20) {
      return false;  // cut off, or a raw control character
    } else {
      out += static_cast<char>(c);  // the first byte of the next piece
    }
  }
}

inline bool reader::hex4(uint32_t& out) {
  out = 0;
  for (int i = 0; i < 4; ++i) {
    int c = take();
    uint32_t d;
    if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
    else return false;
    out = out << 4 | d;
  }
  return true;
}

inline bool reader::escape(std::string& out) {
  int c = take();
  switch (c) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return false;
  }
  uint32_t cp;
  if (!hex4(cp)) return false;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low surrogate alone
  if (cp >= 0xD800 && cp <= 0xDBFF) {              // must be followed by its low half
    uint32_t low;
    if (take() != '\\' || take() != 'u' || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return true;
}

// One well-formed UTF-8 sequence after its lead byte: no overlong forms, no surrogates,
// nothing above U+10FFFF.
inline bool reader::utf8(int lead, std::string& out) {
  const std::optional<Utf8Lead> allowed = Utf8LeadOf(static_cast<unsigned>(lead));
  if (!allowed) return false;
  const int lo = static_cast<int>(allowed->Lo), hi = static_cast<int>(allowed->Hi);
  out += static_cast<char>(lead);
  for (int i = 0; i < allowed->More; ++i) {
    int c = take();
    if (c < (i == 0 ? lo : 0x80) || c > (i == 0 ? hi : 0xBF)) return false;
    out += static_cast<char>(c);
  }
  return true;
}

// A number at the current byte (a digit or '-'); ok is false when it is ill-formed. The
// handler's answer is returned.
template <class Handler>
bool reader::number(Handler& h, bool& ok) {
  text_.clear();
  auto digits = [&] {
    size_t n = 0;
    for (int c = peek(); c >= '0' && c <= '9'; c = peek(), ++n) text_ += static_cast<char>(take());
    return n;
  };
  bool negative = peek() == '-';
  if (negative) text_ += static_cast<char>(take());
  int first = peek();
  if (first == '0') {
    text_ += static_cast<char>(take());
  } else if (first < '1' || first > '9' || digits() == 0) {
    return ok = false;
  }
  bool integral = true;
  if (peek() == '.') {
    text_ += static_cast<char>(take());
    if (digits() == 0) return ok = false;
    integral = false;
  }
  if (peek() == 'e' || peek() == 'E') {
    text_ += static_cast<char>(take());
    if (peek() == '+' || peek() == '-') text_ += static_cast<char>(take());
    if (digits() == 0) return ok = false;
    integral = false;
  }
  if (integral) {
    uint64_t v = 0;
    bool fits = true;
    for (size_t i = negative ? 1 : 0; i < text_.size() && fits; ++i)
      fits = !__builtin_mul_overflow(v, 10u, &v) && !__builtin_add_overflow(v, static_cast<uint64_t>(text_[i] - '0'), &v);
    if (fits && !negative) return h.number_unsigned(v);
    if (fits && v <= static_cast<uint64_t>(INT64_MAX) + 1) return h.number_integer(static_cast<int64_t>(0 - v));
  }
  // A fraction, an exponent, or an integer too large for 64 bits: a double, as strtod
  // reads it (the C locale's point); one too large for a double is not accepted.
  double d = std::strtod(text_.c_str(), nullptr);
  if (!std::isfinite(d)) return ok = false;
  return h.number_float(d, text_);
}

template <class Handler>
Events reader::run(Handler& h) {
  if (peek() == 0xEF && !(take() == 0xEF && take() == 0xBB && take() == 0xBF)) return Events::kIllFormed;
  std::vector<bool> objects;  // the open containers, innermost last: true for an object
  constexpr size_t kUnknownSize = static_cast<size_t>(-1);
  auto stopped = [](bool accepted) { return !accepted; };
  // After "{" or ",": a key, its ':' and the white space up to the value.
  auto member = [&](Events& failure) {
    skipSpace();
    if (take() != '"' || !string(text_)) return failure = Events::kIllFormed, false;
    if (stopped(h.key(text_))) return failure = Events::kStopped, false;
    skipSpace();
    if (take() != ':') return failure = Events::kIllFormed, false;
    skipSpace();
    return true;
  };
  Events failure = Events::kIllFormed;
  skipSpace();
  for (;;) {
    // A value.
    int c = take();
    if ((c == '{' || c == '[') && objects.size() == kMaxDepth) return Events::kTooDeep;
    bool accepted;
    switch (c) {
      case '{':
        if (stopped(h.start_object(kUnknownSize))) return Events::kStopped;
        skipSpace();
        if (peek() == '}') {
          ++p_;
          accepted = h.end_object();
          break;
        }
        objects.push_back(true);
        if (!member(failure)) return failure;
        continue;
      case '[':
        if (stopped(h.start_array(kUnknownSize))) return Events::kStopped;
        skipSpace();
        if (peek() == ']') {
          ++p_;
          accepted = h.end_array();
          break;
        }
        objects.push_back(false);
        continue;
      case '"':
        if (!string(text_)) return Events::kIllFormed;
        accepted = h.string(text_);
        break;
      case 't':
        if (!literal("rue")) return Events::kIllFormed;
        accepted = h.boolean(true);
        break;
      case 'f':
        if (!literal("alse")) return Events::kIllFormed;
        accepted = h.boolean(false);
        break;
      case 'n':
        if (!literal("ull")) return Events::kIllFormed;
        accepted = h.null();
        break;
      default: {
        if (c != '-' && (c < '0' || c > '9')) return Events::kIllFormed;
        --p_;  // the number reads its first byte again; it is still in the buffer
        bool ok = true;
        accepted = number(h, ok);
        if (!ok) return Events::kIllFormed;
        break;
      }
    }
    if (!accepted) return Events::kStopped;
    // What follows a value: the end of its containers, or the next item.
    for (;;) {
      skipSpace();
      if (objects.empty()) return peek() == kEnd ? Events::kDone : Events::kIllFormed;
      c = take();
      if (c == ',') {
        if (objects.back() && !member(failure)) return failure;
        if (!objects.back()) skipSpace();
        break;
      }
      if (c != (objects.back() ? '}' : ']')) return Events::kIllFormed;
      bool object = objects.back();
      objects.pop_back();
      if (stopped(object ? h.end_object() : h.end_array())) return Events::kStopped;
    }
  }
}

}  // namespace events_internal

// Reads a whole text.
template <class Handler>
Events ReadEvents(std::string_view text, Handler& h) {
  return events_internal::reader(text).run(h);
}

// Reads a document pulled in pieces (neither its text nor a tree of it is held whole).
template <class Handler>
Events ReadEvents(const PullBytes& pull, Handler& h) {
  return events_internal::reader(pull).run(h);
}

}  // namespace base::json
