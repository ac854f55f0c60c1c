// Signs manifest bytes the way the release tool publishes them, so tests (and the release
// builder) make manifests that the engine's Verify accepts.
//
//   std::string sig = SignManifest(manifest_json);                 // with TestKey()
//   std::string both = SignManifest(manifest_json, {&old_key, &new_key});
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "testing/ed25519_signer.h"

namespace testing_support {

// The text of "manifest.sig" for these bytes: one Base64 signature line per key, each
// ending with a line feed, in the order given.
std::string SignManifest(std::string_view manifest, const Ed25519Key& key = TestKey());
std::string SignManifest(std::string_view manifest, std::initializer_list<const Ed25519Key*> keys);

// One signature line without its line feed (Base64 of the 64-byte signature).
std::string SignatureLine(std::string_view manifest, const Ed25519Key& key = TestKey());

}  // namespace testing_support
