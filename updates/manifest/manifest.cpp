// Manifest records and their validation.
#include "updates/manifest/manifest.h"

#include <fmt/format.h>

#include <array>

#include "base/encoding.h"
#include "base/text.h"
#include "updates/manifest/text_internal.h"

namespace updates::manifest {

const base::Error ErrInvalid = base::NewError("invalid manifest");

namespace {

base::Error invalid(std::string_view detail) { return base::Detail(ErrInvalid, detail); }

// Value of a lower-case hex digit, -1 for any other byte.
constexpr std::array<int8_t, 256> kNibble = [] {
  // The fill must come before the digits: a zeroed table alone would read a stray byte such as 'g'
  // as the digit 0.
  std::array<int8_t, 256> t{};
  t.fill(-1);
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<int8_t>(c - 'a' + 10);
  return t;
}();

// Plain char may be signed, so the cast keeps a byte of 0x80 or more from becoming a negative
// index.
int HexNibble(char c) { return kNibble[static_cast<unsigned char>(c)]; }

bool validChannel(std::string_view c) {
  if (c.empty() || c.size() > 32) return false;
  for (char ch : c)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-')) return false;
  return true;
}

bool validVersion(std::string_view v) {
  if (v.empty() || v.size() > 64) return false;
  if (internal::StartsWithSpace(v) || internal::EndsWithSpace(v)) return false;
  // The header has no step because DecodeUtf8 moves i past the character it reads. Decoding is
  // needed to see C1 controls: U+0085 is the two bytes C2 85, which a byte test could not tell
  // from part of a letter.
  for (size_t i = 0; i < v.size();) {
    int32_t c = base::DecodeUtf8(v, i);
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == '/' || c == '\\') return false;
  }
  return true;
}

// The v > 0 test keeps 0 out, since 0 & -1 is 0 and would pass. 524288 & 524287 is 0, so it
// passes; 100000 & 99999 is not 0.
bool PowerOfTwo(int64_t v) { return v > 0 && (v & (v - 1)) == 0; }

// 32 well-mixed bits of a 64-bit FNV-1a: a set's key and the start of its probe.
uint32_t HashText(std::string_view s) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return static_cast<uint32_t>((h * 0x9E3779B97F4A7C15ull) >> 32) | 1;  // well mixed; 0 marks an empty slot
}

// Case-folded paths seen so far, for the duplicate tests of Validate. Keeps only a hash
// and an index per path (the folded text is recomputed on a hash hit), so half a million
// paths cost a few megabytes, not a second copy of every path.
class FoldedSet {
 public:
  using Text = std::string (*)(const void* ctx, uint32_t index);
  // The capacity is a power of two, so a mask can replace the modulo, and at least twice expected,
  // so that many entries never cause a Grow. 500,000 paths give 1,048,576 slots of 8 bytes, 8 MiB.
  // ctx is kept as a bare pointer: the vector behind it must outlive the set and keep its order.
  FoldedSet(size_t expected, const void* ctx, Text text) : ctx_(ctx), text_(text) {
    size_t cap = 16;
    while (cap < expected * 2) cap *= 2;
    keys_.assign(cap, 0);
    idx_.assign(cap, 0);
  }

  // The index of an earlier entry whose folded text is folded, or -1 after adding it as
  // index.
  int64_t FindOrAdd(const std::string& folded, uint32_t index) {
    uint32_t h = HashText(folded);
    size_t mask = keys_.size() - 1;
    size_t slot = static_cast<size_t>(h) & mask;
    for (;; slot = (slot + 1) & mask) {
      // Entries are never removed, so the first empty slot proves the text is absent. One always
      // turns up, because the table is kept at most half full.
      if (keys_[slot] == 0) break;
      if (keys_[slot] == h && text_(ctx_, idx_[slot]) == folded) return idx_[slot];
    }
    // The new entry is counted before the test: with 16 slots the ninth one makes 18 > 16 and
    // doubles the table. The slot found above belongs to the old mask, so it has to be searched
    // again after Grow.
    if (++used_ * 2 > keys_.size()) {
      Grow();
      slot = static_cast<size_t>(h) & (keys_.size() - 1);
      while (keys_[slot] != 0) slot = (slot + 1) & (keys_.size() - 1);
    }
    keys_[slot] = h;
    idx_[slot] = index;
    return -1;
  }

  // The index of an entry whose folded text is folded, or -1.
  int64_t Find(const std::string& folded) const {
    uint32_t h = HashText(folded);
    size_t mask = keys_.size() - 1;
    for (size_t slot = static_cast<size_t>(h) & mask; keys_[slot] != 0; slot = (slot + 1) & mask)
      if (keys_[slot] == h && text_(ctx_, idx_[slot]) == folded) return idx_[slot];
    return -1;
  }

 private:
  // Rehashes from the stored keys alone, without folding a path again. Stored entries are already
  // known to differ, so a free slot is all each one needs.
  void Grow() {
    std::vector<uint32_t> keys(keys_.size() * 2, 0);
    std::vector<uint32_t> idx(keys.size(), 0);
    size_t mask = keys.size() - 1;
    for (size_t i = 0; i < keys_.size(); ++i) {
      if (keys_[i] == 0) continue;
      size_t slot = static_cast<size_t>(keys_[i]) & mask;
      while (keys[slot] != 0) slot = (slot + 1) & mask;
      keys[slot] = keys_[i];
      idx[slot] = idx_[i];
    }
    keys_.swap(keys);
    idx_.swap(idx);
  }

  const void* ctx_;
  Text text_;
  std::vector<uint32_t> keys_;  // 32 bits: a false hit only costs the text's comparison
  std::vector<uint32_t> idx_;
  size_t used_ = 0;
};

// ctx must be the address of a vector<File>, as Validate passes it together with this function;
// the cast cannot check that.
std::string FoldedFilePath(const void* ctx, uint32_t i) {
  return base::FoldCase((*static_cast<const std::vector<File>*>(ctx))[i].Path);
}
std::string FoldedDelete(const void* ctx, uint32_t i) {
  return base::FoldCase((*static_cast<const std::vector<std::string>*>(ctx))[i]);
}

bool IsSet(const std::optional<base::Timestamp>& t) { return t.has_value(); }

}  // namespace

bool IsSHA256(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (HexNibble(c) < 0) return false;
  return true;
}

Digest Digest::FromHex(std::string_view hex) {
  Digest d;
  if (hex.size() != 64) return d;
  int bad = 0;
  for (size_t i = 0; i < 32; ++i) {
    int hi = HexNibble(hex[2 * i]), lo = HexNibble(hex[2 * i + 1]);
    // A bad digit is -1, whose sign bit stays set through every later OR, while good digits never
    // set it. One test after the loop therefore covers all 64 characters. For "e3" the byte is 14
    // << 4 | 3 = 227.
    bad |= hi | lo;
    d.bytes[i] = static_cast<uint8_t>(hi << 4 | (lo & 15));
  }
  if (bad < 0) return Digest{};
  d.valid = true;
  return d;
}

std::string Digest::Hex() const { return valid ? base::HexEncode(bytes) : std::string(); }

std::vector<Chunk> File::Blobs() const {
  if (!Chunks.empty()) return Chunks;
  if (Size > 0) return {Chunk{Size, SHA256}};
  return {};
}

// Stops at the first broken rule, so the order decides which message is seen. The list counts are
// tested before their loops, which bounds the work and lets the indexes fit the 32 bits FoldedSet
// stores.
base::Error Manifest::Validate() const {
  if (Format != kFormat)
    return invalid(fmt::format("unsupported format {} (this program reads format {})", Format, kFormat));
  if (!validChannel(Channel)) return invalid("bad channel " + base::Quote(Channel));
  if (!validVersion(Version)) return invalid("bad version " + base::Quote(Version));
  if (Sequence < 1) return invalid("sequence must be >= 1");
  // The two presence tests must come first, as the comparison dereferences both times. Instants
  // are compared, not their written form, and equal ones are refused.
  if (!IsSet(Created) || !IsSet(Expires) || !(Expires->utc > Created->utc))
    return invalid("created/expires missing or expires is not after created");
  const auto& ck = Chunking;
  if (ck.Alg != kChunkingAlg) return invalid("unsupported chunking " + base::Quote(ck.Alg));
  // Checked before the files because Max is the border used below between a single blob and a
  // chunked file.
  if (ck.Min < kMinChunk || ck.Avg < ck.Min || ck.Max < ck.Avg || ck.Max > kMaxChunk || !PowerOfTwo(ck.Avg))
    return invalid(fmt::format("bad chunking parameters {}/{}/{}", ck.Min, ck.Avg, ck.Max));
  if (Notes.size() > kMaxNotesBytes) return invalid("notes too long");
  if (Ignore.size() > kMaxIgnorePatterns) return invalid("too many ignore patterns");
  auto ignore = NewIgnore(Ignore);
  if (!ignore) return invalid(ignore.error().text());
  if (Files.size() > kMaxFiles) return invalid(fmt::format("too many files ({})", Files.size()));

  const std::string emptyHash(kEmptySHA256);
  FoldedSet paths(Files.size(), &Files, FoldedFilePath);
  int64_t total = 0;
  size_t blobs = 0;
  for (size_t k = 0; k < Files.size(); ++k) {
    const File& f = Files[k];
    if (base::Error err = ValidatePath(f.Path)) return invalid(fmt::format("file {}: {}", k, err.text()));
    // Folded once for two uses: the duplicate test and the ignore match, which expects text that
    // is already folded.
    std::string folded = base::FoldCase(f.Path);
    if (int64_t prev = paths.FindOrAdd(folded, static_cast<uint32_t>(k)); prev >= 0)
      return invalid(fmt::format("duplicate path {} / {} (paths are case-insensitive)", base::Quote(Files[prev].Path),
                                 base::Quote(f.Path)));
    if (ignore->matchFolded(folded)) return invalid(fmt::format("file {} matches an ignore pattern", base::Quote(f.Path)));
    if (f.Size < 0 || f.Size > kMaxFileSize) return invalid(fmt::format("file {}: bad size {}", base::Quote(f.Path), f.Size));
    if (!f.SHA256.valid) return invalid(fmt::format("file {}: bad sha256", base::Quote(f.Path)));
    // Cannot overflow: total is at most 2^42 from the round before and Size is at most 2^40.
    total += f.Size;
    if (total > kMaxReleaseSize) return invalid("release too big");
    if (f.Size > 0 && !f.Chunks.empty()) {
      // A file of exactly Max bytes is still a single blob; chunks are required from Max + 1 on.
      // Each size thus has just one permitted form.
      if (f.Size <= ck.Max) return invalid(fmt::format("file {}: small file must not be chunked", base::Quote(f.Path)));
      int64_t sum = 0;
      for (size_t j = 0; j < f.Chunks.size(); ++j) {
        const Chunk& c = f.Chunks[j];
        if (c.Size < 1 || c.Size > ck.Max) return invalid(fmt::format("file {} chunk {}: bad size {}", base::Quote(f.Path), j, c.Size));
        if (!c.SHA256.valid) return invalid(fmt::format("file {} chunk {}: bad sha256", base::Quote(f.Path), j));
        sum += c.Size;
      }
      if (sum != f.Size) return invalid(fmt::format("file {}: chunk sizes add up to {}, file is {}", base::Quote(f.Path), sum, f.Size));
      blobs += f.Chunks.size();
    } else if (f.Size > 0) {
      if (f.Size > ck.Max)
        return invalid(fmt::format("file {}: {} bytes but no chunks (single-blob limit {})", base::Quote(f.Path), f.Size, ck.Max));
      blobs += 1;
    } else if (!f.Chunks.empty() || f.SHA256.Hex() != emptyHash) {
      // Negative sizes were refused above, so Size is 0 here.
      return invalid(fmt::format("file {}: empty file must have no chunks and the empty sha256", base::Quote(f.Path)));
    }
    if (blobs > kMaxBlobs) return invalid("too many chunks");
  }
  if (TotalSize != total) return invalid(fmt::format("total_size {} does not match the files ({})", TotalSize, total));

  if (Deletes.size() > kMaxDeletes) return invalid("too many deletes");
  FoldedSet deletes(Deletes.size(), &Deletes, FoldedDelete);
  for (size_t k = 0; k < Deletes.size(); ++k) {
    const std::string& d = Deletes[k];
    if (base::Error err = ValidatePath(d)) return invalid(fmt::format("delete {}: {}", base::Quote(d), err.text()));
    std::string folded = base::FoldCase(d);
    // Find only looks, so deletes never enter the set of published paths. FindOrAdd on the second
    // set then catches repeats among the deletes themselves.
    if (paths.Find(folded) >= 0) return invalid(fmt::format("delete {} is also a published file", base::Quote(d)));
    if (deletes.FindOrAdd(folded, static_cast<uint32_t>(k)) >= 0)
      return invalid("duplicate delete " + base::Quote(d));
  }

  if (Channel == "launcher" && Entry.empty()) return invalid("launcher channel needs an entry executable");
  if (!Entry.empty()) {
    bool found = false;
    for (const File& f : Files) {
      // Compared exactly, unlike the folded path tests: "bin/Game.exe" does not name the published
      // "bin/game.exe".
      if (f.Path == Entry) {
        found = true;
        break;
      }
    }
    if (!found) return invalid("entry " + base::Quote(Entry) + " is not one of the files");
  }
  return {};
}

}  // namespace updates::manifest
