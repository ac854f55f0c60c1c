/*
 * Signs the exact manifest bytes and encodes each signature as Base64. SignatureLine returns the
 * bare line; both SignManifest overloads add the line feed, and an empty key list gives empty
 * text.
 */
#include "testing/manifest_signer.h"

#include "base/encoding.h"

namespace testing_support {

std::string SignatureLine(std::string_view manifest, const Ed25519Key& key) {
  return base::Base64Encode(Ed25519Sign(key, manifest));
}

std::string SignManifest(std::string_view manifest, const Ed25519Key& key) {
  return SignatureLine(manifest, key) + "\n";
}

std::string SignManifest(std::string_view manifest, std::initializer_list<const Ed25519Key*> keys) {
  std::string out;
  for (const Ed25519Key* key : keys) out += SignatureLine(manifest, *key) + "\n";
  return out;
}

}  // namespace testing_support
