// Errors as values.
//
// A base::Error is a cheap, copyable handle to an immutable node: its text, the errors it
// wraps (zero, one or two) and optional facts (a system error code, a kind, a payload).
// A null Error means "no error"; functions that produce no value return Error, functions
// that produce one return base::Result<T>: a std::expected<T, Error> with every member of
// std::expected (`*r`, `r->`, `r.error()`, `has_value()`), made a class of its own only so
// that it is [[nodiscard]] (libstdc++ does not mark std::expected).
//
// Neither may be dropped: a discarded Error or Result does not build (-Werror=unused-result).
// Handle it, log it, or drop it on purpose with IgnoreError and a comment saying why. An
// Error reads as what it means, never as a bare `if (call())`:
//
//   if (base::Error err = Write(path)) return base::Prefix("saving", err);
//   if (Remove(path).failed()) keep = true;
//
// Identity is the node: a sentinel is an Error made once, and base::Is(err, sentinel)
// searches the whole wrap tree of err for it, however deep.
//
//   const base::Error ErrBusy = base::NewError("another update is already running");
//
//   base::Result<int> Parse(std::string_view s) {
//     if (s.empty()) return base::Detail(ErrInvalid, "empty input");  // "invalid: empty input"
//     return 42;
//   }
//   base::Error Run() {
//     int v = BASE_TRY(Parse("x"));     // returns the error, or yields the value
//     ...
//   }
//   if (base::Is(err, ErrBusy)) ...
//
// Propagate with BASE_TRY, not by hand (`if (!r) return r.error();`).
//
// The wrapping forms:
//   Detail(e, "d")  -> "e: d",            wraps e
//   Both(a, b)      -> "a: b",            wraps a and b (both stay testable by identity)
//   Text(a, b)      -> "a: b",            wraps a; b contributes only its text
//   Prefix("p", e)  -> "p: e",            wraps e (context added by a caller)
//
// Errors are immutable and may be shared between threads.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

namespace base {

// What kind of failure a platform error is; a fact carried by the node, found by HasKind
// anywhere in the chain.
enum class ErrorKind : uint8_t {
  kNone = 0,
  kNetworkOp,   // a network operation failed (connect, read, write, DNS)
  kPathOp,      // a file-system operation on a path failed
  kPermission,  // access was refused by the system
  kTimeout,     // an operation ran out of time
  kCanceled,    // an operation was canceled by its caller
  kNotExist,    // the named file or folder does not exist
};

class [[nodiscard]] Error {
 public:
  Error() = default;  // no error

  // True when this is an error. Explicit, so an Error never passes for a bool by accident.
  explicit operator bool() const { return node_ != nullptr; }
  bool ok() const { return node_ == nullptr; }
  bool failed() const { return node_ != nullptr; }

  // The full text, as it would be printed. Empty for no error.
  const std::string& text() const;

  // The system error code of this node, if it carries one (not of wrapped errors).
  std::optional<int64_t> code() const;
  ErrorKind kind() const;

  // The wrapped errors, null when absent.
  Error first() const;
  Error second() const;

  // Identity: two handles to the same node.
  friend bool operator==(const Error& a, const Error& b) { return a.node_ == b.node_; }

  struct Node;
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  const Node* node() const { return node_.get(); }

 private:
  std::shared_ptr<const Node> node_;
};

struct Error::Node {
  std::string text;
  Error wrapped[2];
  std::optional<int64_t> code;
  ErrorKind kind = ErrorKind::kNone;
  std::shared_ptr<const void> payload;
  const std::type_info* payload_type = nullptr;
};

// The value of a call that can fail: std::expected<T, Error>, [[nodiscard]]. A Result<T>
// function may `return value;`, `return err;` (a non-null Error) or
// `return std::unexpected(err);`.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
  using Base = std::expected<T, Error>;

 public:
  using Base::Base;
  Result() = default;
  Result(Error err) : Base(std::unexpect, std::move(err)) {}  // NOLINT(google-explicit-constructor)
};

// Drops an error on purpose, where nothing can be done about it and nobody needs to know
// (a best-effort cleanup on a path that has already failed). The call site says why.
inline void IgnoreError(const Error&) {}
template <class T>
void IgnoreError(const Result<T>&) {}

// A new error with this text and no wrapped errors. Use it for sentinels (made once) and
// for plain messages.
Error NewError(std::string text);

// The wrapping forms; see the top of this file. Wrapping a null error gives a null error
// for Prefix; the others treat a null operand as absent.
Error Detail(const Error& sentinel, std::string_view detail);
Error Both(const Error& a, const Error& b);
Error Text(const Error& a, const Error& cause);
Error Prefix(std::string_view prefix, const Error& err);

// A platform failure: a system error code (errno or GetLastError) and its kind.
Error SysError(std::string text, int64_t code, ErrorKind kind = ErrorKind::kNone);
// A node with a kind but no code (time-outs and the like).
Error KindError(std::string text, ErrorKind kind);

// True when target is err or anywhere in err's wrap tree. A null target never matches.
bool Is(const Error& err, const Error& target);

// True when a node of this kind is anywhere in err's wrap tree.
bool HasKind(const Error& err, ErrorKind kind);

// The first system error code found in err's wrap tree, depth first, first wrap first.
std::optional<int64_t> FirstSysCode(const Error& err);

// True when any node of the tree carries one of these codes.
bool HasSysCode(const Error& err, std::initializer_list<int64_t> codes);

// Payloads: a typed value attached to a wrapper node whose text is the wrapped error's.
// Unwrapping the node yields err, so identity checks see through it.
template <class T>
Error WithPayload(const Error& err, T value) {
  auto node = std::make_shared<Error::Node>();
  node->text = err.text();
  node->wrapped[0] = err;
  node->payload = std::make_shared<const T>(std::move(value));
  node->payload_type = &typeid(T);
  return Error(std::move(node));
}

// The payload of type T nearest the top of err's tree, or null.
const void* FindPayloadRaw(const Error& err, const std::type_info& type);
template <class T>
const T* FindPayload(const Error& err) {
  return static_cast<const T*>(FindPayloadRaw(err, typeid(T)));
}

// err with every payload node of type T removed from its tree (the nodes around them are
// rebuilt; everything else keeps its identity).
Error StripPayload(const Error& err, const std::type_info& type);

namespace internal {
inline bool Failed(const Error& e) { return static_cast<bool>(e); }
template <class T>
bool Failed(const Result<T>& r) {
  return !r.has_value();
}
inline Error TakeError(Error&& e) { return std::move(e); }
template <class T>
Error TakeError(Result<T>&& r) {
  return std::move(r).error();
}
inline void TakeValue(Error&&) {}
template <class T>
T TakeValue(Result<T>&& r) {
  return std::move(*r);
}
inline void TakeValue(Result<void>&&) {}
}  // namespace internal

}  // namespace base

// BASE_TRY(expr): expr is an Error or a Result<T>. On failure, returns the error from the
// enclosing function (which returns Error or any Result<U>); otherwise the expression
// yields the value (nothing for Error and Result<void>).
#define BASE_TRY(expr)                                                 \
  ({                                                                   \
    auto&& base_try_r_ = (expr);                                       \
    if (::base::internal::Failed(base_try_r_))                         \
      return ::base::internal::TakeError(std::move(base_try_r_));      \
    ::base::internal::TakeValue(std::move(base_try_r_));               \
  })
