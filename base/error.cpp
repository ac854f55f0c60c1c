/*
 * Builds immutable error nodes and searches the trees they form by wrapping one another. The
 * wrapping functions join texts up front, so text() only reads a stored string, and they keep
 * handles to the errors they wrap so that identity survives. The queries share Walk and differ in
 * the test they run on each node. StripPayload rebuilds the affected part of a tree instead of
 * editing it, since nodes may be shared.
 */
#include "base/error.h"

#include <vector>

namespace base {
namespace {

// Allocated once and never freed, so a reference from text() stays valid even while static objects
// are being destroyed.
const std::string& EmptyText() {
  static const std::string* empty = new std::string();
  return *empty;
}

Error Make(std::string text, Error a = {}, Error b = {}) {
  auto node = std::make_shared<Error::Node>();
  node->text = std::move(text);
  node->wrapped[0] = std::move(a);
  node->wrapped[1] = std::move(b);
  return Error(std::move(node));
}

std::string Join(std::string_view a, std::string_view b) {
  std::string s;
  s.reserve(a.size() + 2 + b.size());
  s.append(a);
  s.append(": ");
  s.append(b);
  return s;
}

// Visits the tree depth first, first wrap first; stops when fn returns true.
template <class Fn>
bool Walk(const Error& err, Fn&& fn) {
  if (!err) return false;
  // An explicit stack: wrap trees built from outside input must not exhaust the stack.
  std::vector<const Error::Node*> stack{err.node()};
  while (!stack.empty()) {
    const Error::Node* n = stack.back();
    stack.pop_back();
    if (fn(n)) return true;
    // The second wrap is pushed first because the stack pops in reverse; this visits the whole
    // first subtree before the second.
    if (n->wrapped[1]) stack.push_back(n->wrapped[1].node());
    if (n->wrapped[0]) stack.push_back(n->wrapped[0].node());
  }
  return false;
}

}  // namespace

const std::string& Error::text() const { return node_ ? node_->text : EmptyText(); }
std::optional<int64_t> Error::code() const { return node_ ? node_->code : std::nullopt; }
ErrorKind Error::kind() const { return node_ ? node_->kind : ErrorKind::kNone; }
Error Error::first() const { return node_ ? node_->wrapped[0] : Error(); }
Error Error::second() const { return node_ ? node_->wrapped[1] : Error(); }

Error NewError(std::string text) { return Make(std::move(text)); }

Error Detail(const Error& sentinel, std::string_view detail) {
  if (!sentinel) return NewError(std::string(detail));
  return Make(Join(sentinel.text(), detail), sentinel);
}

Error Both(const Error& a, const Error& b) {
  if (!a) return b;
  if (!b) return a;
  return Make(Join(a.text(), b.text()), a, b);
}

// The cause leaves only its words: Is, HasKind and the code searches cannot find it through the
// result, even when a is null.
Error Text(const Error& a, const Error& cause) {
  if (!cause) return a;
  if (!a) return NewError(cause.text());
  return Make(Join(a.text(), cause.text()), a);
}

Error Prefix(std::string_view prefix, const Error& err) {
  if (!err) return err;
  return Make(Join(prefix, err.text()), err);
}

Error SysError(std::string text, int64_t code, ErrorKind kind) {
  auto node = std::make_shared<Error::Node>();
  node->text = std::move(text);
  node->code = code;
  node->kind = kind;
  return Error(std::move(node));
}

Error KindError(std::string text, ErrorKind kind) {
  auto node = std::make_shared<Error::Node>();
  node->text = std::move(text);
  node->kind = kind;
  return Error(std::move(node));
}

// Compares node addresses, so two errors made separately with the same text do not match.
bool Is(const Error& err, const Error& target) {
  if (!target) return false;
  const Error::Node* want = target.node();
  return Walk(err, [&](const Error::Node* n) { return n == want; });
}

bool HasKind(const Error& err, ErrorKind kind) {
  return Walk(err, [&](const Error::Node* n) { return n->kind == kind; });
}

std::optional<int64_t> FirstSysCode(const Error& err) {
  std::optional<int64_t> found;
  Walk(err, [&](const Error::Node* n) {
    if (n->code) found = n->code;
    return found.has_value();
  });
  return found;
}

bool HasSysCode(const Error& err, std::initializer_list<int64_t> codes) {
  return Walk(err, [&](const Error::Node* n) {
    // A node without a code, or with a different one, does not end the search; the nodes it wraps
    // are still visited.
    if (!n->code) return false;
    for (int64_t c : codes)
      if (*n->code == c) return true;
    return false;
  });
}

// The pointer refers to a payload owned by the tree, so the caller must keep the error alive while
// using it.
const void* FindPayloadRaw(const Error& err, const std::type_info& type) {
  const void* found = nullptr;
  Walk(err, [&](const Error::Node* n) {
    if (n->payload_type && *n->payload_type == type) found = n->payload.get();
    return found != nullptr;
  });
  return found;
}

Error StripPayload(const Error& err, const std::type_info& type) {
  if (!err) return err;
  const Error::Node* n = err.node();
  if (n->payload_type && *n->payload_type == type) return StripPayload(n->wrapped[0], type);
  Error a = StripPayload(n->wrapped[0], type);
  Error b = StripPayload(n->wrapped[1], type);
  // An unchanged subtree returns its original handle, so sentinels below stay recognisable. A
  // rebuilt node has a new identity, and Is no longer matches the old one.
  if (a == n->wrapped[0] && b == n->wrapped[1]) return err;
  auto copy = std::make_shared<Error::Node>(*n);
  copy->wrapped[0] = std::move(a);
  copy->wrapped[1] = std::move(b);
  return Error(std::move(copy));
}

}  // namespace base
