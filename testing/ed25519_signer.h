// Ed25519 signing for tests and the release builder. The product only verifies; signing
// lives here so no private key or signing code ships in the launcher.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace testing_support {

struct Ed25519Key {
  std::array<uint8_t, 32> seed;        // the private key (RFC 8032 "secret key")
  std::array<uint8_t, 32> public_key;  // derived from the seed
};

// The key pair for a 32-byte seed.
Ed25519Key Ed25519FromSeed(std::span<const uint8_t> seed);
// The fixed test key of this project: the public key the development build carries.
const Ed25519Key& TestKey();

std::array<uint8_t, 64> Ed25519Sign(const Ed25519Key& key, std::span<const uint8_t> message);
inline std::array<uint8_t, 64> Ed25519Sign(const Ed25519Key& key, std::string_view message) {
  return Ed25519Sign(key, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(message.data()), message.size()));
}

}  // namespace testing_support
