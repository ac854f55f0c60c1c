// The manifest's signature and the public key that checks it.
//
// The server publishes "manifest.sig" beside "manifest.json": UTF-8 text of at most
// 16,384 bytes, an optional byte order mark, lines separated by line feeds. Blank lines and
// lines starting with "#" are comments; every other line is one Ed25519 signature (RFC 8032,
// pure) over the exact manifest bytes, in standard Base64. Only the first eight signature
// lines count and any one of them that verifies suffices, so a release can be signed by
// the old and the new key while keys change.
//
//   base::Bytes key = BASE_TRY(ParsePublicKey(built_in_key_text));
//   BASE_TRY(Verify(key, manifest_bytes, sig_bytes));   // before parsing a single byte
//
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/encoding.h"
#include "base/error.h"

namespace updates::manifest {

// Every refusal of Verify is or wraps this ("manifest signature does not verify").
extern const base::Error ErrBadSignature;

inline constexpr size_t kMaxSignatureFileBytes = 16384;
inline constexpr int kMaxSignatureLines = 8;

// No error when a signature line of sig verifies msg under the 32-byte key pub. Otherwise:
// "…: bad public key length N", "…: signature file too big", "…: no signature" (no
// signature line at all), or ErrBadSignature itself (lines present, none verifies).
base::Error Verify(std::span<const uint8_t> pub, std::string_view msg, std::string_view sig);

// The 32 bytes of an Ed25519 public key written as a PEM "PUBLIC KEY" block (PKIX), as 64
// hex digits, or as 44 Base64 characters. Hex and Base64 may be spread over lines with
// "#" comment lines. A plain failure (no sentinel) when the text is none of these.
base::Result<base::Bytes> ParsePublicKey(std::string_view text);

}  // namespace updates::manifest
