// "cache.json": its compact entries, and its reader and writer.
//
// The reader takes the document event by event (as the manifest's reader does) straight
// into the entries, so that a cache of half a million files never exists as a JSON tree,
// nor as its whole text, in a 32-bit process.
#include <algorithm>

#include "base/json_events.h"
#include "base/path.h"
#include "base/text.h"
#include "updates/client/check_internal.h"
#include "updates/client/json_file.h"

namespace updates::client {

// ---------------------------------------------------------------------------------------
// The entries.

const cacheFiles::slot* cacheFiles::findLoaded(std::string_view path, size_t* hint) const {
  // A binary search of half a million paths misses the processor's caches at every step;
  // the entry after the last one found is tried first.
  if (hint && *hint < loaded_.size() && pathOf(loaded_[*hint]) == path) return &loaded_[(*hint)++];
  auto it = std::lower_bound(loaded_.begin(), loaded_.end(), path,
                             [&](const slot& s, std::string_view p) { return pathOf(s) < p; });
  if (it == loaded_.end() || pathOf(*it) != path) return nullptr;
  if (hint) *hint = static_cast<size_t>(it - loaded_.begin()) + 1;
  return &*it;
}

const cacheEntry* cacheFiles::find(std::string_view path) const {
  size_t none = SIZE_MAX;
  return find(path, none);
}

const cacheEntry* cacheFiles::find(std::string_view path, size_t& hint) const {
  if (const slot* s = findLoaded(path, &hint); s && !s->erased) return &s->entry;
  auto it = added_.find(path);
  return it == added_.end() ? nullptr : &it->second;
}

cacheEntry& cacheFiles::operator[](std::string_view path) {
  if (const slot* found = findLoaded(path)) {
    slot& s = const_cast<slot&>(*found);
    if (s.erased) {
      s.erased = false;
      s.entry = cacheEntry{};
      --erased_;
    }
    return s.entry;
  }
  auto it = added_.find(path);
  if (it == added_.end()) it = added_.emplace(std::string(path), cacheEntry{}).first;
  return it->second;
}

size_t cacheFiles::erase(std::string_view path) {
  if (const slot* found = findLoaded(path); found && !found->erased) {
    slot& s = const_cast<slot&>(*found);
    s.erased = true;
    s.entry = cacheEntry{};  // gives back its chunk list
    ++erased_;
    return 1;
  }
  auto it = added_.find(path);
  if (it == added_.end()) return 0;
  added_.erase(it);
  return 1;
}

void cacheFiles::forEach(const std::function<void(std::string_view, const cacheEntry&)>& fn) const {
  // A merge of the two sorted sequences; a path is in at most one of them.
  auto added = added_.begin();
  for (const slot& s : loaded_) {
    if (s.erased) continue;
    std::string_view path = pathOf(s);
    for (; added != added_.end() && std::string_view(added->first) < path; ++added) fn(added->first, added->second);
    fn(path, s.entry);
  }
  for (; added != added_.end(); ++added) fn(added->first, added->second);
}

size_t cacheFiles::eraseIf(const std::function<bool(std::string_view, const cacheEntry&)>& drop) {
  size_t n = 0;
  for (slot& s : loaded_) {
    if (s.erased || !drop(pathOf(s), s.entry)) continue;
    s.erased = true;
    s.entry = cacheEntry{};
    ++erased_;
    ++n;
  }
  n += std::erase_if(added_, [&](const auto& kv) { return drop(kv.first, kv.second); });
  return n;
}

void cacheFiles::appendLoaded(std::string_view path, cacheEntry e) {
  loaded_.push_back(slot{.offset = static_cast<uint32_t>(paths_.size()),
                         .length = static_cast<uint32_t>(path.size()),
                         .erased = false,
                         .entry = std::move(e)});
  paths_.append(path);
}

void cacheFiles::finishLoading() {
  // The writer lists the paths in order, so this is usually only the check of it.
  auto before = [&](const slot& a, const slot& b) { return pathOf(a) < pathOf(b); };
  if (!std::is_sorted(loaded_.begin(), loaded_.end(), before)) std::stable_sort(loaded_.begin(), loaded_.end(), before);
  // Of two entries of one path the later in the file wins: keep the last of each run.
  size_t out = 0;
  for (size_t i = 0; i < loaded_.size(); ++i) {
    if (i + 1 < loaded_.size() && pathOf(loaded_[i]) == pathOf(loaded_[i + 1])) continue;
    if (out != i) loaded_[out] = std::move(loaded_[i]);
    ++out;
  }
  loaded_.resize(out);
  // A list sized for the release's files fits; only a large excess is worth a copy.
  if (loaded_.capacity() > out + out / 4 + 1024) loaded_.shrink_to_fit();
  paths_.shrink_to_fit();
}

bool operator==(const cacheFiles& a, const cacheFiles& b) {
  if (a.size() != b.size()) return false;
  std::vector<std::pair<std::string_view, const cacheEntry*>> left;
  left.reserve(a.size());
  a.forEach([&](std::string_view p, const cacheEntry& e) { left.emplace_back(p, &e); });
  size_t i = 0;
  bool same = true;
  b.forEach([&](std::string_view p, const cacheEntry& e) {
    same = same && left[i].first == p && *left[i].second == e;
    ++i;
  });
  return same;
}

// ---------------------------------------------------------------------------------------
// Reading.

namespace {

// Where the reader is: which record the current object or array fills.
enum class At : uint8_t { kTop, kCache, kChunking, kFiles, kEntry, kChunks, kChunk };

// What the current key names.
enum class Key : uint8_t {
  kUnknown,
  kChunking, kFiles,           // cache
  kAlg, kMin, kAvg, kMax,      // chunking
  kS, kM, kH, kC,              // entry
  kSize, kSHA256,              // chunk
};

struct KeyName {
  std::string_view name;
  Key key;
};
constexpr KeyName kCacheKeys[] = {{"chunking", Key::kChunking}, {"files", Key::kFiles}};
constexpr KeyName kChunkingKeys[] = {{"alg", Key::kAlg}, {"min", Key::kMin}, {"avg", Key::kAvg}, {"max", Key::kMax}};
constexpr KeyName kEntryKeys[] = {{"s", Key::kS}, {"m", Key::kM}, {"h", Key::kH}, {"c", Key::kC}};
constexpr KeyName kChunkKeys[] = {{"size", Key::kSize}, {"sha256", Key::kSHA256}};

// The names of one record differ in more than letter case, so a match in any case is the
// exact match when there is one.
template <size_t N>
Key lookup(const KeyName (&keys)[N], std::string_view k) {
  for (const KeyName& kn : keys)
    if (base::EqualsIgnoreCase(kn.name, k)) return kn.key;
  return Key::kUnknown;
}

// The event handler. Any value of the wrong type, a damaged chunk or a missing required
// member stops the reader; the caller then drops everything read.
class handler {
 public:
  explicit handler(cache& c) : c_(c) {}

  bool complete() const { return sawChunking_ && sawFiles_; }

  bool null() {
    if (skip_) return true;
    switch (at_) {
      case At::kTop: return false;  // reads as an empty object, which lacks the required members
      case At::kFiles: c_.files.appendLoaded(path_, cacheEntry{}); return true;
      case At::kChunks: entry_.chunks.emplace_back(); return true;  // a null item: the default chunk
      default: return true;  // a null member leaves its field as it is
    }
  }
  bool boolean(bool) { return unknownScalar(); }
  bool number_integer(int64_t v) { return integer(v); }
  bool number_unsigned(uint64_t v) {
    if (v > static_cast<uint64_t>(INT64_MAX)) return unknownScalar();
    return integer(static_cast<int64_t>(v));
  }
  bool number_float(double, const std::string&) { return unknownScalar(); }
  bool string(std::string& s) {
    if (skip_) return true;
    if (at_ == At::kChunking && key_ == Key::kAlg) {
      c_.chunking.Alg = std::move(s);
      return true;
    }
    if (at_ == At::kEntry && key_ == Key::kH) {
      entry_.hash = manifest::Digest::FromHex(s);
      return true;
    }
    if (at_ == At::kChunk && key_ == Key::kSHA256) {
      chunk().SHA256 = manifest::Digest::FromHex(s);
      sawHash_ = true;
      return chunk().SHA256.valid;
    }
    return unknownScalar();
  }

  bool start_object(std::size_t) {
    if (skip_) return ++skip_, true;
    switch (at_) {
      case At::kTop: return enter(At::kCache);
      case At::kCache:
        if (key_ == Key::kChunking) return sawChunking_ = true, enter(At::kChunking);
        if (key_ == Key::kFiles) return sawFiles_ = true, enter(At::kFiles);
        break;
      case At::kFiles: entry_ = cacheEntry{}; return enter(At::kEntry);
      case At::kChunks:
        entry_.chunks.emplace_back();
        sawSize_ = sawHash_ = false;
        return enter(At::kChunk);
      default: break;
    }
    return unknownContainer();
  }
  bool key(std::string& k) {
    if (skip_) return true;
    switch (at_) {
      case At::kCache: key_ = lookup(kCacheKeys, k); break;
      case At::kChunking: key_ = lookup(kChunkingKeys, k); break;
      case At::kFiles: path_ = k; break;  // the entry's path; its value comes next
      case At::kEntry: key_ = lookup(kEntryKeys, k); break;
      case At::kChunk: key_ = lookup(kChunkKeys, k); break;
      default: key_ = Key::kUnknown; break;
    }
    return true;
  }
  bool end_object() {
    if (skip_) return --skip_, true;
    switch (at_) {
      case At::kEntry: c_.files.appendLoaded(path_, std::move(entry_)); return leave(At::kFiles);
      case At::kChunk:
        if (!sawSize_ || !sawHash_ || chunk().Size <= 0) return false;
        return leave(At::kChunks);
      case At::kChunking:
      case At::kFiles: return leave(At::kCache);
      default: return leave(At::kTop);
    }
  }
  bool start_array(std::size_t) {
    if (skip_) return ++skip_, true;
    if (at_ == At::kEntry && key_ == Key::kC) {
      entry_.chunks.clear();  // a list is replaced, not extended
      return enter(At::kChunks);
    }
    return unknownContainer();
  }
  bool end_array() {
    if (skip_) return --skip_, true;
    return leave(At::kEntry);
  }

 private:
  manifest::Chunk& chunk() { return entry_.chunks.back(); }

  bool enter(At at) {
    at_ = at;
    key_ = Key::kUnknown;
    return true;
  }
  bool leave(At at) { return enter(at); }

  // Inside a record, the value of a key it does not know is skipped whatever it is; a
  // container anywhere else is a value of the wrong type.
  bool inRecord() const {
    return at_ == At::kCache || at_ == At::kChunking || at_ == At::kEntry || at_ == At::kChunk;
  }
  bool unknownScalar() const { return skip_ || (inRecord() && key_ == Key::kUnknown); }
  bool unknownContainer() {
    if (!inRecord() || key_ != Key::kUnknown) return false;
    ++skip_;
    return true;
  }

  bool integer(int64_t v) {
    if (skip_) return true;
    int64_t* field = nullptr;
    if (at_ == At::kChunking) {
      if (key_ == Key::kMin) field = &c_.chunking.Min;
      if (key_ == Key::kAvg) field = &c_.chunking.Avg;
      if (key_ == Key::kMax) field = &c_.chunking.Max;
    } else if (at_ == At::kEntry) {
      if (key_ == Key::kS) field = &entry_.size;
      if (key_ == Key::kM) field = &entry_.mtime;
    } else if (at_ == At::kChunk && key_ == Key::kSize) {
      field = &chunk().Size;
      sawSize_ = true;
    }
    if (!field) return unknownScalar();
    *field = v;
    return true;
  }

  cache& c_;
  At at_ = At::kTop;
  Key key_ = Key::kUnknown;
  int64_t skip_ = 0;  // depth inside a value of an unknown key
  std::string path_;  // of the entry being read
  cacheEntry entry_;  // being read
  bool sawSize_ = false, sawHash_ = false;  // of the chunk being read
  bool sawChunking_ = false, sawFiles_ = false;
};

}  // namespace

base::Error decodeCache(std::istream& in, cache& c, size_t expected) {
  c = cache{};
  c.files.reserveLoaded(expected);
  handler h(c);
  // Strict: anything after the top-level value fails the read.
  const base::json::PullBytes pull = [&](char* buf, size_t n) {
    return static_cast<size_t>(std::max<std::streamsize>(in.rdbuf()->sgetn(buf, static_cast<std::streamsize>(n)), 0));
  };
  if (base::json::ReadEvents(pull, h) != base::json::Events::kDone || !h.complete()) {
    c = cache{};
    return base::Detail(base::json::ErrSyntax, "not a usable update cache");
  }
  c.files.finishLoading();
  return {};
}

// ---------------------------------------------------------------------------------------
// Writing.

base::Error writeCache(const std::string& stateDir, const cache& c) {
  base::json::Writer w(base::json::Style::kCompact);
  w.BeginObject();
  w.Key("chunking");
  w.BeginObject();
  w.Key("alg");
  w.String(c.chunking.Alg);
  w.Key("min");
  w.Int(c.chunking.Min);
  w.Key("avg");
  w.Int(c.chunking.Avg);
  w.Key("max");
  w.Int(c.chunking.Max);
  w.EndObject();
  w.Key("files");
  w.BeginObject();
  c.files.forEach([&](std::string_view path, const cacheEntry& e) {
    w.Key(path);
    w.BeginObject();
    w.Key("s");
    w.Int(e.size);
    w.Key("m");
    w.Int(e.mtime);
    w.Key("h");
    w.String(e.hash.Hex());
    if (!e.chunks.empty()) {
      w.Key("c");
      w.BeginArray();
      for (const manifest::Chunk& ch : e.chunks) {
        w.BeginObject();
        w.Key("size");
        w.Int(ch.Size);
        w.Key("sha256");
        w.String(ch.SHA256.Hex());
        w.EndObject();
      }
      w.EndArray();
    }
    w.EndObject();
  });
  w.EndObject();
  w.EndObject();
  std::string text = BASE_TRY(std::move(w).Finish());
  return writeJSONText(base::filepath::Join(stateDir, kCacheFile), text);
}

}  // namespace updates::client
