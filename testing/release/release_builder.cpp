/*
 * Turns a folder into a manifest, a signature and a store of blobs, and lets tests rewrite or
 * re-sign what was built. A build walks the source, hashes each file that no ignore pattern
 * matches and writes its blobs at once. It then turns the records into JSON, has the engine parse
 * that text, signs it and writes the two manifest files last. The set of hashes and the count of
 * new blobs are shared by the files of one build, so equal content is stored and counted once.
 */
#include "testing/release/release_builder.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <system_error>

#include "base/crypto.h"
#include "base/encoding.h"
#include "base/path.h"
#include "testing/manifest_signer.h"
#include "updates/cdc/file_reader.h"
#include "updates/fsutil/fsutil.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;
namespace cdc = updates::cdc;
namespace manifest = updates::manifest;

// rel has to be relative, since operator/ drops the folder when its right side is absolute.
// make_preferred turns "blobs/ab" into "blobs\ab" on Windows and changes nothing on POSIX.
std::string Native(const std::string& folder, std::string_view rel) {
  fs::path p = base::FsPath(folder) / base::FsPath(rel);
  return base::Utf8Path(p.make_preferred());
}

std::string HexOf(std::span<const uint8_t> bytes) {
  base::Sha256Digest d = base::Sha256(bytes);
  return base::HexEncode(d);
}

// The whole content of a file, however it is named on this platform.
base::Result<std::string> ReadWhole(const std::string& path) {
  auto file = BASE_TRY(cdc::FileReader::Open(path));
  std::string out;
  char buf[64 * 1024];
  for (;;) {
    size_t n = BASE_TRY(file->Read(std::span<uint8_t>(reinterpret_cast<uint8_t*>(buf), sizeof buf)));
    if (n == 0) return out;
    out.append(buf, n);
  }
}

// Every regular file below root as a "/"-separated relative path, sorted by its bytes.
base::Result<std::vector<std::string>> Walk(const std::string& root) {
  std::vector<std::string> paths;
  std::error_code ec;
  fs::path base_path = base::FsPath(root);
  auto it = fs::recursive_directory_iterator(base_path, ec);
  // A failed increment leaves an end iterator, so ec has to be looked at after the loop to tell a
  // broken walk from a finished one. A root that cannot be opened ends up there too.
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    // The type has its own error code, so an entry whose type cannot be read is skipped and does
    // not end the walk.
    if (!it->is_regular_file(type_ec)) continue;
    std::string rel = base::Utf8Path(it->path().lexically_relative(base_path));
    std::replace(rel.begin(), rel.end(), '\\', '/');
    paths.push_back(std::move(rel));
  }
  if (ec) return base::KindError(fmt::format("walk {}: {}", root, ec.message()), base::ErrorKind::kPathOp);
  // The iteration order of a directory is unspecified; sorting makes the manifest the same on
  // repeated runs. Bytes compare as unsigned, so "Z.txt" (0x5A) comes before "bin/game.exe"
  // (0x62).
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Writes the blob unless the server tree has it already; true when it was new.
base::Result<bool> PutBlob(const std::string& out, const std::string& hash, std::span<const uint8_t> bytes) {
  std::string path = BlobFile(out, hash);
  // Existence is judged by name alone: a blob that a test has truncated stays as it is through the
  // next build.
  if (updates::fsutil::Exists(path)) return false;
  BASE_TRY(updates::fsutil::WriteAtomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
  return true;
}

// The manifest record of one file, writing its blobs on the way. Small files are one blob;
// larger ones are cut with the engine's chunker, so the chunk list is what HashReader of a
// local copy gives.
base::Result<manifest::File> AddFile(const std::string& native, std::string rel, const cdc::Params& params,
                                     const std::string& out, std::set<std::string>& blobs, int& new_blobs) {
  auto reader = BASE_TRY(cdc::FileReader::Open(native));
  int64_t size = BASE_TRY(reader->Size());
  manifest::File f;
  f.Path = std::move(rel);
  auto keep = [&](const std::string& hash, std::span<const uint8_t> bytes) -> base::Error {
    // Marked as seen before it is written, so a second file or chunk with the same hash neither
    // touches the disk nor raises new_blobs.
    if (!blobs.insert(hash).second) return {};
    bool added = BASE_TRY(PutBlob(out, hash, bytes));
    new_blobs += added ? 1 : 0;
    return {};
  };

  // With kTestChunking a file of 262144 bytes is still one blob without a chunk list, and one of
  // 262145 bytes goes to the chunker.
  if (size <= params.Max) {
    // One byte more than the size, so growth shows: a file measured at 5 bytes that now has 7
    // fills all 6, and 6 != 5 fails below. A file that shrank ends early and fails the same check.
    std::vector<uint8_t> buf(static_cast<size_t>(size) + 1);
    size_t got = 0;
    while (got < buf.size()) {
      size_t n = BASE_TRY(reader->Read(std::span<uint8_t>(buf).subspan(got)));
      if (n == 0) break;
      got += n;
    }
    if (got != static_cast<size_t>(size)) return cdc::ErrFileChanged;
    std::span<const uint8_t> bytes(buf.data(), got);
    std::string hash = HexOf(bytes);
    f.Size = size;
    f.SHA256 = manifest::Digest::FromHex(hash);
    if (size > 0) BASE_TRY(keep(hash, bytes));
    return f;
  }

  cdc::Chunker chunker(*reader, params);
  base::Sha256Hasher whole;
  int64_t total = 0;
  for (;;) {
    std::span<const uint8_t> chunk = BASE_TRY(chunker.Next());
    if (chunk.empty()) break;
    total += static_cast<int64_t>(chunk.size());
    // Stops at the first chunk past the measured size, before it is stored, so a file that keeps
    // growing cannot keep the loop going.
    if (total > size) return cdc::ErrFileChanged;
    whole.Update(chunk);
    std::string hash = HexOf(chunk);
    f.Chunks.push_back({.Size = static_cast<int64_t>(chunk.size()), .SHA256 = manifest::Digest::FromHex(hash)});
    BASE_TRY(keep(hash, chunk));
  }
  if (total != size) return cdc::ErrFileChanged;
  f.Size = size;
  f.SHA256.bytes = whole.Finish();
  f.SHA256.valid = true;
  return f;
}

// ordered_json keeps keys in the order they are assigned, so moving a line here changes the bytes
// that get signed. Created and Expires are dereferenced unchecked; BuildRelease fills both first.
// Empty optional parts are left out entirely, and a file without "chunks" is one blob, or none
// when its size is 0.
nlohmann::ordered_json ToJson(const manifest::Manifest& m) {
  using json = nlohmann::ordered_json;
  json j;
  j["format"] = m.Format;
  j["channel"] = m.Channel;
  j["version"] = m.Version;
  j["sequence"] = m.Sequence;
  j["created"] = base::FormatRFC3339(*m.Created);
  j["expires"] = base::FormatRFC3339(*m.Expires);
  j["chunking"] = {{"alg", m.Chunking.Alg}, {"min", m.Chunking.Min}, {"avg", m.Chunking.Avg}, {"max", m.Chunking.Max}};
  if (!m.Entry.empty()) j["entry"] = m.Entry;
  if (!m.Notes.empty()) j["notes"] = m.Notes;
  if (!m.Ignore.empty()) j["ignore"] = m.Ignore;
  if (!m.Deletes.empty()) j["deletes"] = m.Deletes;
  j["total_size"] = m.TotalSize;
  json files = json::array();
  for (const manifest::File& f : m.Files) {
    json jf;
    jf["path"] = f.Path;
    jf["size"] = f.Size;
    jf["sha256"] = f.SHA256.Hex();
    if (!f.Chunks.empty()) {
      json chunks = json::array();
      for (const manifest::Chunk& c : f.Chunks) chunks.push_back({{"size", c.Size}, {"sha256", c.SHA256.Hex()}});
      jf["chunks"] = std::move(chunks);
    }
    files.push_back(std::move(jf));
  }
  j["files"] = std::move(files);
  return j;
}

// Compact: indentation alone put a manifest of 500,000 files with short paths over the
// engine's size limit.
std::string Dump(const nlohmann::ordered_json& j) { return j.dump() + "\n"; }

std::string Signature(std::string_view bytes, const std::vector<Ed25519Key>& keys) {
  if (keys.empty()) return SignManifest(bytes);
  std::string sig;
  for (const Ed25519Key& k : keys) sig += SignManifest(bytes, k);
  return sig;
}

}  // namespace

std::string BlobFile(const std::string& out, std::string_view hash) {
  return Native(out, fmt::format("blobs/{}/{}", hash.substr(0, 2), hash));
}

// A missing blobs folder sets ec and gives an empty list, which is the state after a release of
// nothing but empty files.
std::vector<std::string> ListBlobs(const std::string& out) {
  std::vector<std::string> hashes;
  std::error_code ec;
  auto it = fs::recursive_directory_iterator(base::FsPath(out) / "blobs", ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_regular_file(type_ec)) hashes.push_back(base::Utf8Path(it->path().filename()));
  }
  std::sort(hashes.begin(), hashes.end());
  return hashes;
}

base::Result<Release> BuildRelease(const ReleaseOptions& o) {
  BASE_TRY(o.chunking.check());
  manifest::Manifest m;
  m.Format = manifest::kFormat;
  m.Channel = o.channel;
  m.Version = o.version;
  m.Sequence = o.sequence;
  m.Created = o.created.value_or(base::Timestamp{.utc = std::chrono::floor<std::chrono::seconds>(base::WallNowReal())});
  m.Expires = o.expires.value_or(base::Timestamp{.utc = m.Created->utc + std::chrono::hours(24 * 30)});
  m.Chunking = {.Alg = std::string(manifest::kChunkingAlg), .Min = o.chunking.Min, .Avg = o.chunking.Avg, .Max = o.chunking.Max};
  m.Entry = o.entry;
  m.Notes = o.notes;
  m.Ignore = o.ignore;
  m.Deletes = o.deletes;

  manifest::Ignore ignore = BASE_TRY(manifest::NewIgnore(o.ignore));
  std::set<std::string> blobs;
  int new_blobs = 0;
  for (std::string& rel : BASE_TRY(Walk(o.source))) {
    if (ignore.Match(rel)) continue;
    std::string native = Native(o.source, rel);
    // rel is moved away here, so native has to be built from it before.
    m.Files.push_back(BASE_TRY(AddFile(native, std::move(rel), o.chunking, o.out, blobs, new_blobs)));
    m.TotalSize += m.Files.back().Size;
  }

  Release r;
  r.manifest_json = Dump(ToJson(m));
  // Parses the very text that is written, not m, so a format rule broken by an option or a path
  // returns here, before the signature and both files.
  r.manifest = BASE_TRY(manifest::Parse(r.manifest_json));
  r.signature = Signature(r.manifest_json, o.keys);
  r.blobs.assign(blobs.begin(), blobs.end());
  r.new_blobs = new_blobs;
  BASE_TRY(updates::fsutil::WriteAtomic(Native(o.out, "manifest.json"), r.manifest_json));
  BASE_TRY(updates::fsutil::WriteAtomic(Native(o.out, "manifest.sig"), r.signature));
  return r;
}

base::Error PublishManifest(const std::string& out, std::string_view bytes, const std::vector<Ed25519Key>& keys) {
  BASE_TRY(updates::fsutil::WriteAtomic(Native(out, "manifest.json"), bytes));
  return updates::fsutil::WriteAtomic(Native(out, "manifest.sig"), Signature(bytes, keys));
}

base::Error EditManifest(const std::string& out, const std::function<void(nlohmann::ordered_json&)>& edit,
                         const std::vector<Ed25519Key>& keys) {
  std::string text = BASE_TRY(ReadWhole(Native(out, "manifest.json")));
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return base::NewError(fmt::format("{}: manifest.json is not JSON", out));
  edit(j);
  return PublishManifest(out, Dump(j), keys);
}

// The text is signed as it stands, without parsing, so spoiled bytes from PublishManifest can be
// signed as well.
base::Error SignRelease(const std::string& out, const std::vector<Ed25519Key>& keys) {
  std::string text = BASE_TRY(ReadWhole(Native(out, "manifest.json")));
  return updates::fsutil::WriteAtomic(Native(out, "manifest.sig"), Signature(text, keys));
}

}  // namespace testing_support
