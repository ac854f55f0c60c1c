#include "updates/manifest/signature.h"

#include <fmt/format.h>

#include <array>
#include <cstring>
#include <string>

#include "base/crypto.h"
#include "base/text.h"
#include "updates/manifest/text_internal.h"

namespace updates::manifest {

const base::Error ErrBadSignature = base::NewError("manifest signature does not verify");

namespace {

constexpr std::string_view kBOM = "\xEF\xBB\xBF";

std::string_view DropBOM(std::string_view s) {
  if (s.starts_with(kBOM)) s.remove_prefix(kBOM.size());
  return s;
}

// Calls f with each line of s (split at line feeds, trimmed) until f returns false.
template <class F>
void ForEachLine(std::string_view s, F&& f) {
  size_t start = 0;
  for (;;) {
    size_t nl = s.find('\n', start);
    std::string_view line = s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!f(base::TrimSpace(line))) return;
    if (nl == std::string_view::npos) return;
    start = nl + 1;
  }
}

bool IsComment(std::string_view line) { return line.empty() || line.front() == '#'; }

// ---- PEM ---------------------------------------------------------------------------------

struct PemBlock {
  std::string type;
  base::Bytes bytes;
};

// The line at the front of s (without its line feed and trailing blanks) and what follows.
std::pair<std::string_view, std::string_view> GetLine(std::string_view s) {
  size_t nl = s.find('\n');
  std::string_view line = s.substr(0, nl), rest = nl == std::string_view::npos ? std::string_view() : s.substr(nl + 1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
  return {line, rest};
}

std::string RemoveSpace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\v' && c != '\f') out += c;
  return out;
}

// The first well-formed PEM block in s; blocks that are malformed are passed over.
std::optional<PemBlock> DecodePem(std::string_view s) {
  constexpr std::string_view kBegin = "-----BEGIN ", kDashes = "-----";
  for (;;) {
    size_t at;
    if (s.starts_with(kBegin)) {
      at = 0;
    } else if (size_t nl = s.find(std::string("\n").append(kBegin)); nl != std::string_view::npos) {
      at = nl + 1;
    } else {
      return std::nullopt;
    }
    s.remove_prefix(at + kBegin.size());
    auto [typeLine, rest] = GetLine(s);
    if (!typeLine.ends_with(kDashes)) continue;
    std::string type(typeLine.substr(0, typeLine.size() - kDashes.size()));
    // Optional "Key: value" header lines, ended by the first line without a colon.
    std::string_view body = rest;
    for (;;) {
      if (body.empty()) break;
      auto [line, next] = GetLine(body);
      if (line.find(':') == std::string_view::npos) break;
      body = next;
    }
    std::string end = "-----END " + type + kDashes.data();
    size_t endAt;
    if (body.starts_with(end)) {
      endAt = 0;
    } else if (size_t nl = body.find("\n" + end); nl != std::string_view::npos) {
      endAt = nl + 1;
    } else {
      s = rest;
      continue;
    }
    auto [trailer, after] = GetLine(body.substr(endAt + end.size()));
    (void)after;
    if (!trailer.empty()) {
      s = rest;
      continue;
    }
    auto bytes = base::Base64Decode(RemoveSpace(body.substr(0, endAt)));
    if (!bytes) {
      s = rest;
      continue;
    }
    return PemBlock{std::move(type), std::move(*bytes)};
  }
}

// ---- PKIX --------------------------------------------------------------------------------

// SubjectPublicKeyInfo of an Ed25519 key: SEQUENCE { SEQUENCE { OID 1.3.101.112 },
// BIT STRING (no unused bits) <32 key bytes> }. DER allows exactly one encoding of it.
constexpr std::array<uint8_t, 12> kEd25519Prefix = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03,
                                                     0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};

// Object identifiers (contents bytes) of other public-key algorithms, so that a sound key
// of the wrong kind is named as such.
constexpr std::array<std::string_view, 7> kOtherAlgs = {
    "\x2a\x86\x48\x86\xf7\x0d\x01\x01\x01",  // rsaEncryption
    "\x2a\x86\x48\x86\xf7\x0d\x01\x01\x0a",  // RSASSA-PSS
    "\x2a\x86\x48\xce\x3d\x02\x01",          // id-ecPublicKey
    "\x2a\x86\x48\xce\x38\x04\x01",          // DSA
    "\x2b\x65\x71",                          // Ed448
    "\x2b\x65\x6e",                          // X25519
    "\x2b\x65\x6f",                          // X448
};

const base::Error ErrMalformedKey = base::NewError("x509: malformed public key");

// One DER element: tag and contents; reads definite lengths in their shortest form only.
struct Der {
  uint8_t tag = 0;
  std::span<const uint8_t> body;
};

bool ReadDer(std::span<const uint8_t>& in, Der* out) {
  if (in.size() < 2) return false;
  out->tag = in[0];
  size_t len = in[1], head = 2;
  if (len & 0x80) {
    size_t n = len & 0x7f;
    if (n == 0 || n > 4 || in.size() < 2 + n || in[2] == 0) return false;
    len = 0;
    for (size_t i = 0; i < n; ++i) len = len << 8 | in[2 + i];
    if (len < 0x80) return false;
    head = 2 + n;
  }
  if (in.size() - head < len) return false;
  out->body = in.subspan(head, len);
  in = in.subspan(head + len);
  return true;
}

base::Result<base::Bytes> ParsePKIX(std::span<const uint8_t> der) {
  if (der.size() == kEd25519Prefix.size() + 32 && std::memcmp(der.data(), kEd25519Prefix.data(), 12) == 0)
    return base::Bytes(der.begin() + 12, der.end());
  // Anything else is either malformed or another algorithm's key: walk the outer structure
  // far enough to tell which.
  std::span<const uint8_t> in = der;
  Der spki, alg, oid, bits;
  if (!ReadDer(in, &spki) || spki.tag != 0x30 || !in.empty()) return ErrMalformedKey;
  std::span<const uint8_t> inner = spki.body;
  if (!ReadDer(inner, &alg) || alg.tag != 0x30 || !ReadDer(inner, &bits) || bits.tag != 0x03 || !inner.empty() ||
      bits.body.empty())
    return ErrMalformedKey;
  std::span<const uint8_t> algBody = alg.body;
  if (!ReadDer(algBody, &oid) || oid.tag != 0x06 || oid.body.empty()) return ErrMalformedKey;
  std::string_view oidText(reinterpret_cast<const char*>(oid.body.data()), oid.body.size());
  if (oidText == "\x2b\x65\x70") {
    if (!algBody.empty()) return base::NewError("x509: Ed25519 key encoded with illegal parameters");
    return base::NewError("x509: wrong Ed25519 public key size");
  }
  for (std::string_view other : kOtherAlgs)
    if (oidText == other) return base::NewError("public key is not ed25519");
  return base::NewError("x509: unknown public key algorithm");
}

// The key bytes of the text, before they are checked as a curve point.
base::Result<base::Bytes> ParseKeyText(std::string_view text) {
  text = DropBOM(text);
  if (text.find("-----BEGIN") != std::string_view::npos) {
    auto block = DecodePem(internal::TrimSpaceRunes(text));
    if (!block || block->type != "PUBLIC KEY") return base::NewError("not a PEM \"PUBLIC KEY\"");
    return ParsePKIX(block->bytes);
  }
  std::string cleaned;
  ForEachLine(text, [&](std::string_view line) {
    if (IsComment(line)) return true;
    for (size_t i = 0; i < line.size();) {
      size_t start = i;
      int32_t c = base::DecodeUtf8(line, i);
      if (!internal::IsSpaceRune(c)) cleaned.append(line.substr(start, i - start));
    }
    return true;
  });
  if (cleaned.size() == 2 * base::kEd25519PublicKeySize) {
    if (auto hex = base::HexDecode(cleaned)) return *hex;
  }
  auto bytes = base::Base64Decode(cleaned);
  if (!bytes) return base::NewError(fmt::format("public key is not base64/hex/PEM: {}", bytes.error().text()));
  if (bytes->size() != base::kEd25519PublicKeySize)
    return base::NewError(fmt::format("public key is {} bytes, want {}", bytes->size(), base::kEd25519PublicKeySize));
  return *bytes;
}

}  // namespace

base::Error Verify(std::span<const uint8_t> pub, std::string_view msg, std::string_view sig) {
  if (pub.size() != base::kEd25519PublicKeySize)
    return base::Detail(ErrBadSignature, fmt::format("bad public key length {}", pub.size()));
  if (sig.size() > kMaxSignatureFileBytes) return base::Detail(ErrBadSignature, "signature file too big");
  // The key is decoded once for every line; one that cannot verify anything says why.
  base::Result<base::Ed25519PublicKey> key = base::Ed25519PublicKey::Decode(pub);
  if (!key) return base::Detail(ErrBadSignature, key.error().text());
  std::span<const uint8_t> message(reinterpret_cast<const uint8_t*>(msg.data()), msg.size());
  int counted = 0;
  bool verified = false;
  ForEachLine(DropBOM(sig), [&](std::string_view line) {
    if (IsComment(line)) return true;
    if (++counted > kMaxSignatureLines) return false;
    auto bytes = base::Base64Decode(line);
    if (bytes && bytes->size() == base::kEd25519SignatureSize && key->Verify(message, *bytes)) {
      verified = true;
      return false;
    }
    return true;
  });
  if (verified) return {};
  if (counted == 0) return base::Detail(ErrBadSignature, "no signature");
  return ErrBadSignature;
}

base::Result<base::Bytes> ParsePublicKey(std::string_view text) {
  base::Bytes bytes = BASE_TRY(ParseKeyText(text));
  // A key that no signature could be checked against, or that any signature verifies for,
  // is refused here, while the configuration is read.
  BASE_TRY(base::Ed25519PublicKey::Decode(bytes));
  return bytes;
}

}  // namespace updates::manifest
