// The release builder: a folder in, a signed release out, laid out exactly as the update
// server publishes one channel:
//
//   <out>/manifest.json            the manifest (format 1), keys in the writer's order
//   <out>/manifest.sig             one Ed25519 signature line per key over manifest.json
//   <out>/blobs/<h[0..1]>/<h>      every distinct blob once, named by its SHA-256
//
// Every regular file below the source folder becomes one manifest file (paths sorted by
// their bytes, "/" separators), cut with the engine's own chunker so that the chunks match
// what the engine computes for a local copy. Files that match an ignore pattern are left
// out, as a client never receives them. The manifest is checked with the engine's Parse
// before anything is signed, so a built release is one the engine accepts.
//
//   TempDir src, out;
//   WriteFileOrDie(src.Join("bin/game.exe"), bytes);
//   Release r = BuildRelease({.source = src.path(), .out = out.path(), .entry = "bin/game.exe"}).value();
//   server.ServeFolder(out.path());
//
// Tests that need a broken release build a sound one and then spoil it: EditManifest
// rewrites manifest.json (and signs it again), PublishManifest writes any bytes, SignRelease
// signs the current bytes with another key, BlobFile names a blob to truncate or overwrite.
//
// Plain functions of the file system; two calls must not write the same output folder at
// the same time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/time.h"
#include "testing/ed25519_signer.h"
#include "updates/cdc/cdc.h"
#include "updates/manifest/manifest.h"

namespace testing_support {

// The smallest chunks the manifest format allows with a real content-defined spread, so a
// test file of a few hundred KiB is already chunked: files above 256 KiB are cut into
// chunks of 64 KiB to 256 KiB, about 128 KiB on average.
inline constexpr updates::cdc::Params kTestChunking{.Min = 65536, .Avg = 131072, .Max = 262144};

struct ReleaseOptions {
  std::string source;  // folder to publish (native path, UTF-8)
  // Channel folder to write (not inside source); created when missing. Blobs already
  // there are kept, so building the next release into the same folder publishes only
  // what changed, as a server accumulates blobs over releases.
  std::string out;
  std::string channel = "client";
  std::string version = "1.0.0";
  uint64_t sequence = 1;
  // Default: now, whole seconds, UTC.
  std::optional<base::Timestamp> created;
  // Default: 30 days after created.
  std::optional<base::Timestamp> expires;
  std::string entry;  // a published path, or empty
  std::string notes;
  std::vector<std::string> deletes;
  std::vector<std::string> ignore;  // ignore patterns; matching source files are not published
  updates::cdc::Params chunking = kTestChunking;
  // Signers of manifest.sig, one line each, in this order. Empty: TestKey().
  std::vector<Ed25519Key> keys;
};

// What BuildRelease wrote.
struct Release {
  std::string manifest_json;  // the bytes of manifest.json
  std::string signature;      // the text of manifest.sig
  updates::manifest::Manifest manifest;  // manifest_json as the engine's Parse reads it
  std::vector<std::string> blobs;        // hashes of the release's distinct blobs, sorted
  int new_blobs = 0;                     // how many of them were not in <out>/blobs before
};

// Publishes options.source into options.out. Fails when the source cannot be read, the
// output cannot be written, a file changes while it is read (updates::cdc::ErrFileChanged),
// chunking parameters are unusable (their check() failure), or the manifest breaks a rule of
// the format (Parse's failure, wrapping updates::manifest::ErrInvalid: a bad path, channel,
// entry, delete ...). Nothing is signed unless the manifest passed; blobs written before a
// failure stay (they are content-addressed, so harmless).
[[nodiscard]] base::Result<Release> BuildRelease(const ReleaseOptions& options);

// Writes bytes as <out>/manifest.json and signs them into <out>/manifest.sig (no checks: the
// bytes may be anything a test wants the engine to see).
[[nodiscard]] base::Error PublishManifest(const std::string& out, std::string_view bytes,
                                          const std::vector<Ed25519Key>& keys = {TestKey()});

// Reads <out>/manifest.json, lets edit change it and publishes the result (written with the
// same layout as BuildRelease, unchecked). Fails when the file is missing or not JSON.
[[nodiscard]] base::Error EditManifest(const std::string& out, const std::function<void(nlohmann::ordered_json&)>& edit,
                                       const std::vector<Ed25519Key>& keys = {TestKey()});

// Signs the current <out>/manifest.json again, replacing <out>/manifest.sig.
[[nodiscard]] base::Error SignRelease(const std::string& out, const std::vector<Ed25519Key>& keys = {TestKey()});

// The native path of the blob file of a hash (64 hex digits) under out.
std::string BlobFile(const std::string& out, std::string_view hash);

// The hashes of every blob file under <out>/blobs, sorted.
std::vector<std::string> ListBlobs(const std::string& out);

}  // namespace testing_support
