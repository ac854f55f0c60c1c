// The signed release description of one update channel.
//
// A release is one JSON document (manifest.json): its identity (channel, version, sequence,
// validity), its chunking parameters, its files with sizes, SHA-256 hashes and
// content-defined chunks, the paths it deletes and the local paths it never touches.
// Parse reads it into compact records and refuses it unless every limit below holds; the
// signature over its bytes is checked first, by Verify of signature.h.
//
//   BASE_TRY(Verify(key, bytes, sig));
//   Manifest m = BASE_TRY(Parse(bytes));      // parsed and validated
//   for (const File& f : m.Files) ... f.Path, f.Size, f.SHA256.Hex(), f.Blobs()
//
// A manifest may list 500,000 files and the product is a 32-bit process, so the parser
// never builds a tree of the whole document and each file costs little more than its path:
// hashes are kept as 32 bytes, not as text.
//
// Everything here is a pure function or an immutable value: safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"

namespace updates::manifest {

// Every refusal of Parse and Validate wraps this ("invalid manifest: <detail>").
extern const base::Error ErrInvalid;

// Limits of the format.
inline constexpr size_t kMaxManifestBytes = 67108864;  // 64 MiB
inline constexpr int64_t kFormat = 1;
inline constexpr size_t kMaxFiles = 500000;
inline constexpr size_t kMaxDeletes = 500000;
inline constexpr size_t kMaxIgnorePatterns = 1000;
inline constexpr size_t kMaxBlobs = 4000000;
inline constexpr size_t kMaxNotesBytes = 65536;
inline constexpr size_t kMaxPathBytes = 200;
inline constexpr int64_t kMaxFileSize = int64_t{1} << 40;
inline constexpr int64_t kMaxReleaseSize = int64_t{1} << 42;
inline constexpr int64_t kMinChunk = 65536;
inline constexpr int64_t kMaxChunk = 8388608;  // 8 MiB
inline constexpr std::string_view kChunkingAlg = "fastcdc-v1";
// SHA-256 of no bytes: the only hash an empty file may carry.
inline constexpr std::string_view kEmptySHA256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// The engine's state folder inside a client folder; no published path may lie in it.
inline constexpr std::string_view kStateDir = ".vexsync";

// True when s is exactly 64 lower-case hexadecimal digits.
bool IsSHA256(std::string_view s);

// A SHA-256 hash as read from the manifest. `valid` is false when the text was missing
// or not 64 lower-case hex digits; Validate refuses such a hash.
struct Digest {
  std::array<uint8_t, 32> bytes{};
  bool valid = false;

  // The digest of a hex text; an invalid digest unless IsSHA256(hex).
  static Digest FromHex(std::string_view hex);
  // 64 lower-case hex digits; empty for an invalid digest.
  std::string Hex() const;
  friend bool operator==(const Digest&, const Digest&) = default;
};

struct Chunk {
  int64_t Size = 0;
  Digest SHA256;
  friend bool operator==(const Chunk&, const Chunk&) = default;
};

struct File {
  std::string Path;  // relative, "/"-separated, as published
  int64_t Size = 0;
  Digest SHA256;              // of the whole file
  std::vector<Chunk> Chunks;  // content-defined chunks in file order; empty for small files

  // What the server stores for this file: its chunks; else, when it is not empty, one
  // blob that is the whole file; an empty file has none.
  std::vector<Chunk> Blobs() const;
};

struct Chunking {
  std::string Alg;
  int64_t Min = 0;
  int64_t Avg = 0;
  int64_t Max = 0;
  friend bool operator==(const Chunking&, const Chunking&) = default;
};

struct Manifest {
  int64_t Format = 0;
  std::string Channel;
  std::string Version;
  uint64_t Sequence = 0;
  // Absent when the document gave no time (or the zero time 0001-01-01T00:00:00Z).
  // Instants outside 1678..2261 are clamped to that span.
  std::optional<base::Timestamp> Created;
  std::optional<base::Timestamp> Expires;
  ::updates::manifest::Chunking Chunking;
  std::string Entry;  // the release's executable entry file, or empty
  std::string Notes;
  std::vector<std::string> Ignore;   // ignore patterns as written (compile with NewIgnore)
  std::vector<std::string> Deletes;  // paths to delete from a client folder
  int64_t TotalSize = 0;
  std::vector<File> Files;

  // The first rule this manifest breaks, wrapping ErrInvalid; no error when it is sound.
  base::Error Validate() const;
};

// Reads and validates a manifest. Fails (wrapping ErrInvalid) when data is over 64 MiB,
// not UTF-8, not one JSON object followed only by white space, nests objects and arrays
// deeper than base::json::kMaxDepth (unknown keys included), has a value of the wrong
// type or range, or breaks a rule of Validate. Keys match without regard to letter case,
// unknown keys are ignored, a repeated key keeps its last value, null leaves a field as it
// was (and empties a list).
base::Result<Manifest> Parse(std::string_view data);

// Whether p may be published as a client path. A plain failure (no sentinel) naming the
// first broken rule: empty, too long, not UTF-8, forbidden characters, absolute, bad
// segments, reserved device names, inside the state folder, or a name the updater uses
// for its own side files.
base::Error ValidatePath(std::string_view p);

// Whether p is a usable ignore pattern (a plain failure otherwise).
base::Error ValidatePattern(std::string_view p);

// Compiled ignore patterns: local paths that a release never deletes or replaces.
//
// A pattern is "/"-separated; "**" as a whole segment spans any number of folders, other
// segments are shell patterns ("*", "?", "[a-z]", "[^x]"). A pattern without an inner
// "/" that does not begin with "/" matches at any depth; one ending with "/" matches only
// folders. A path matches when it, or a folder above it, matches. Letter case does not
// count: patterns and paths are compared folded by base::FoldCase, as Windows names files.
class Ignore {
 public:
  Ignore() = default;  // matches nothing

  bool Match(std::string_view path) const;
  bool empty() const { return pats_.empty(); }

 private:
  struct pattern {
    std::string raw;
    std::vector<std::string> segs;
    bool dirOnly = false;
  };
  std::vector<pattern> pats_;

  // Match of a path already folded with base::FoldCase.
  bool matchFolded(std::string_view folded) const;

  friend base::Result<Ignore> NewIgnore(std::span<const std::string> patterns);
  friend struct Manifest;
};

// Validates and compiles the patterns; the first bad pattern's failure otherwise.
base::Result<Ignore> NewIgnore(std::span<const std::string> patterns);

// -1, 0 or 1 as version a is older than, equal to or newer than b. Numbers compare as
// numbers (1.10 > 1.9), a letter suffix is a pre-release (1.0rc1 < 1.0), a leading "v"
// and letter case do not count.
int CompareVersions(std::string_view a, std::string_view b);

// Where the server keeps a blob: "blobs/<first two hex digits>/<hex>".
std::string BlobPath(const Digest& hash);

}  // namespace updates::manifest
