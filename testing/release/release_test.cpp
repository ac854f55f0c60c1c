/*
 * Builds releases in temporary folders and checks them from the engine's side: the manifest parsed
 * and verified, the blobs on the disk, and what a client gets over HTTP. A test fills the source
 * folder, builds into the output folder, and compares the returned Release with the files read
 * back. Building twice into one output folder shows which blobs are reused. Large contents come
 * from a seeded generator, so the chunk cuts are the same on every run.
 */
#include "testing/release/release_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>

#include "base/context.h"
#include "base/crypto.h"
#include "base/http/http.h"
#include "testing/http/test_server.h"
#include "testing/matchers.h"
#include "testing/temp_dir.h"
#include "updates/cdc/file_reader.h"
#include "updates/manifest/signature.h"

namespace testing_support {
namespace {

namespace manifest = updates::manifest;
namespace cdc = updates::cdc;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Reproducible bytes that do not repeat, so content-defined cuts fall where the data says.
std::string Noise(size_t n, uint64_t seed) {
  std::string out(n, '\0');
  // The + 1 keeps seed 0 from starting at state 0, which the shifts and xors below never leave.
  uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x >> 32);
  }
  return out;
}

base::Timestamp At(const char* text) { return base::ParseRFC3339(text).value(); }

// Blobs() covers files without a chunk list too, as their one blob. The set merges blobs shared
// between files and sorts them, which is also the order of Release::blobs.
std::set<std::string> BlobsOf(const manifest::Manifest& m) {
  std::set<std::string> out;
  for (const manifest::File& f : m.Files)
    for (const manifest::Chunk& c : f.Blobs()) out.insert(c.SHA256.Hex());
  return out;
}

// gtest makes a new fixture for each test, so no blobs carry over from one test to another.
class ReleaseTest : public ::testing::Test {
 protected:
  // Fixed dates make two builds of the same folder give the same manifest bytes; tests change the
  // returned copy.
  ReleaseOptions Options() {
    return {.source = src_.path(),
            .out = out_.path(),
            .created = At("2030-01-02T03:04:05Z"),
            .expires = At("2030-02-01T00:00:00Z")};
  }
  std::string Read(std::string_view rel) { return ReadFileOrDie(out_.Join(rel)); }

  TempDir src_, out_;
};

TEST_F(ReleaseTest, PublishesWhatTheEngineAcceptsAndComputes) {
  // 1 MiB is above the 262144 byte limit for a single blob, so this file is chunked; the other
  // four are not.
  std::string big = Noise(1 << 20, 1);
  WriteFileOrDie(src_.Join("bin/game.exe"), big);
  WriteFileOrDie(src_.Join("data/a.txt"), "hello");
  WriteFileOrDie(src_.Join("empty.dat"), "");
  WriteFileOrDie(src_.Join("logs/today.log"), "never published");
  WriteFileOrDie(src_.Join("Z.txt"), "upper case sorts first");
  ReleaseOptions o = Options();
  o.version = "2.1.0";
  o.sequence = 7;
  o.entry = "bin/game.exe";
  o.deletes = {"old/gone.dll"};
  o.ignore = {"logs/"};
  o.notes = "first";
  base::Result<Release> r = BuildRelease(o);
  ASSERT_THAT(r, IsOk());

  // What the engine downloads: the bytes on the disk, signed by the test key.
  std::string json = Read("manifest.json");
  EXPECT_EQ(json, r->manifest_json);
  EXPECT_EQ(Read("manifest.sig"), r->signature);
  EXPECT_THAT(manifest::Verify(TestKey().public_key, json, Read("manifest.sig")), IsOk());
  Ed25519Key other = Ed25519FromSeed(base::Sha256("another key"));
  EXPECT_THAT(manifest::Verify(other.public_key, json, Read("manifest.sig")), FailsWith(manifest::ErrBadSignature));

  base::Result<manifest::Manifest> m = manifest::Parse(json);
  ASSERT_THAT(m, IsOk());
  EXPECT_EQ(m->Format, 1);
  EXPECT_EQ(m->Channel, "client");
  EXPECT_EQ(m->Version, "2.1.0");
  EXPECT_EQ(m->Sequence, 7u);
  EXPECT_EQ(m->Created, At("2030-01-02T03:04:05Z"));
  EXPECT_EQ(m->Expires, At("2030-02-01T00:00:00Z"));
  EXPECT_EQ(m->Chunking, (manifest::Chunking{.Alg = "fastcdc-v1", .Min = 65536, .Avg = 131072, .Max = 262144}));
  EXPECT_EQ(m->Entry, "bin/game.exe");
  EXPECT_EQ(m->Notes, "first");
  EXPECT_THAT(m->Ignore, ElementsAre("logs/"));
  EXPECT_THAT(m->Deletes, ElementsAre("old/gone.dll"));
  // 1048576 + 5 + 22 = 1048603: the empty file adds 0 and the ignored log is not counted.
  EXPECT_EQ(m->TotalSize, static_cast<int64_t>(big.size() + 5 + 22));
  std::vector<std::string> paths;
  for (const manifest::File& f : m->Files) paths.push_back(f.Path);
  EXPECT_THAT(paths, ElementsAre("Z.txt", "bin/game.exe", "data/a.txt", "empty.dat"));

  // Every file is described exactly as the engine's hash of a local copy describes it, so
  // an unchanged client file matches chunk for chunk.
  for (const manifest::File& f : m->Files) {
    SCOPED_TRACE(f.Path);
    auto reader = cdc::FileReader::Open(src_.Join(f.Path));
    ASSERT_THAT(reader, IsOk());
    base::Result<cdc::Result> want = cdc::HashReader(**reader, f.Size, kTestChunking);
    ASSERT_THAT(want, IsOk());
    EXPECT_EQ(f.SHA256.Hex(), want->SHA256);
    std::vector<cdc::Chunk> got;
    for (const manifest::Chunk& c : f.Chunks) got.push_back({c.Size, c.SHA256.Hex()});
    // For the three small files both lists have to be empty, which checks that the builder and the
    // engine agree on when to chunk.
    EXPECT_EQ(got, want->Chunks);
  }
  // Files[1] is bin/game.exe in byte order. A chunk holds at most 262144 bytes, so 1048576 bytes
  // need 4 or more.
  EXPECT_THAT(m->Files[1].Chunks, SizeIs(::testing::Ge(4u)));
}

TEST_F(ReleaseTest, StoresEveryBlobOnceUnderItsHash) {
  std::string big = Noise(700000, 2);
  WriteFileOrDie(src_.Join("a/big.pak"), big);
  WriteFileOrDie(src_.Join("b/big-copy.pak"), big);
  WriteFileOrDie(src_.Join("a/small.ini"), "x=1");
  WriteFileOrDie(src_.Join("b/small-copy.ini"), "x=1");
  // A small file equal to one chunk of the big one shares that chunk's blob too.
  base::Result<Release> first = BuildRelease(Options());
  ASSERT_THAT(first, IsOk());
  // Files[0] is a/big.pak, the first path in byte order. Its first chunk is at most 262144 bytes,
  // so as a file of its own it is not cut again and its whole hash is the chunk's hash.
  std::string chunk0 = big.substr(0, static_cast<size_t>(first->manifest.Files[0].Chunks[0].Size));
  WriteFileOrDie(src_.Join("c/chunk.bin"), chunk0);
  base::Result<Release> r = BuildRelease(Options());
  ASSERT_THAT(r, IsOk());
  // The output folder already holds the first build's blobs, and c/chunk.bin brings no new
  // content.
  EXPECT_EQ(r->new_blobs, 0);

  std::map<std::string, const manifest::File*> by_path;
  for (const manifest::File& f : r->manifest.Files) by_path[f.Path] = &f;
  EXPECT_EQ(by_path["a/big.pak"]->Chunks, by_path["b/big-copy.pak"]->Chunks);
  EXPECT_EQ(by_path["c/chunk.bin"]->SHA256, by_path["a/big.pak"]->Chunks[0].SHA256);

  std::set<std::string> wanted = BlobsOf(r->manifest);
  EXPECT_THAT(r->blobs, ElementsAreArray(wanted));
  EXPECT_THAT(ListBlobs(out_.path()), ElementsAreArray(wanted));
  size_t chunk_count = by_path["a/big.pak"]->Chunks.size();
  EXPECT_EQ(wanted.size(), chunk_count + 1);  // the big file's chunks and the small one

  for (const std::string& h : wanted) {
    SCOPED_TRACE(h);
    EXPECT_EQ(BlobFile(out_.path(), h), out_.Join("blobs/" + h.substr(0, 2) + "/" + h));
    EXPECT_EQ(base::Sha256Hex(ReadFileOrDie(BlobFile(out_.path(), h))), h);
  }
  // The chunks laid end to end are the file.
  std::string joined;
  for (const manifest::Chunk& c : by_path["a/big.pak"]->Chunks) joined += ReadFileOrDie(BlobFile(out_.path(), c.SHA256.Hex()));
  // EXPECT_TRUE instead of EXPECT_EQ, so a failure does not print 700000 bytes of noise.
  EXPECT_TRUE(joined == big);
}

TEST_F(ReleaseTest, AFileChangedInAFewPlacesKeepsMostOfItsBlobs) {
  // 3145728 bytes in chunks of at most 262144 give at least 12; at the average of 131072 there
  // would be about 24.
  std::string v1 = Noise(3 << 20, 3);
  WriteFileOrDie(src_.Join("game.pak"), v1);
  base::Result<Release> first = BuildRelease(Options());
  ASSERT_THAT(first, IsOk());
  size_t chunks = first->manifest.Files[0].Chunks.size();
  ASSERT_GE(chunks, 15u);
  // Holds only while no two chunks are equal, which the non-repeating noise provides.
  EXPECT_EQ(first->new_blobs, static_cast<int>(chunks));

  std::string v2 = v1;
  v2[100000] ^= 1;                           // overwritten in place
  v2.insert(1500000, "inserted bytes");      // grown in the middle
  // Counted after the insertion of 14 bytes, so this is offset 2799986 of v1. The three edits lie
  // more than a million bytes apart, so no chunk holds two of them.
  v2.erase(2800000, 10);                     // shrunk near the end
  WriteFileOrDie(src_.Join("game.pak"), v2);
  ReleaseOptions o = Options();
  o.sequence = 2;
  base::Result<Release> second = BuildRelease(o);
  ASSERT_THAT(second, IsOk());

  // Each edit touches the chunk it falls in, at most its neighbour as well; the cuts after
  // it fall where they fell before.
  EXPECT_GE(second->new_blobs, 3);
  EXPECT_LE(second->new_blobs, 6);
  // The first build's blobs stay in the folder, replaced ones too, so the count is a sum.
  EXPECT_THAT(ListBlobs(out_.path()), SizeIs(chunks + static_cast<size_t>(second->new_blobs)));
  std::set<std::string> old = BlobsOf(first->manifest), now = BlobsOf(second->manifest);
  size_t kept = 0;
  for (const std::string& h : now) kept += old.count(h);
  // A blob of the second manifest was either in the first one or is new; new_blobs has to count
  // just the latter.
  EXPECT_EQ(kept + static_cast<size_t>(second->new_blobs), now.size());
}

TEST_F(ReleaseTest, AnEmptyFileHasTheEmptyHashAndNoBlob) {
  WriteFileOrDie(src_.Join("empty.txt"), "");
  base::Result<Release> r = BuildRelease(Options());
  ASSERT_THAT(r, IsOk());
  ASSERT_THAT(r->manifest.Files, SizeIs(1));
  const manifest::File& f = r->manifest.Files[0];
  EXPECT_EQ(f.Size, 0);
  EXPECT_EQ(f.SHA256.Hex(), manifest::kEmptySHA256);
  EXPECT_THAT(f.Chunks, IsEmpty());
  EXPECT_EQ(r->manifest.TotalSize, 0);
  EXPECT_THAT(r->blobs, IsEmpty());
  // No blob was written, so the blobs folder need not exist; ListBlobs gives an empty list for a
  // missing one.
  EXPECT_THAT(ListBlobs(out_.path()), IsEmpty());
}

TEST_F(ReleaseTest, RefusesAReleaseTheEngineWouldRefuseAndSignsNothing) {
  WriteFileOrDie(src_.Join("bin/run.exe"), "MZ");
  // detail is part of the message, so a row passes when its own rule failed and not some other.
  struct Row {
    const char* name;
    std::function<void(ReleaseOptions&)> change;
    const char* detail;
  };
  // The entry must match a published path with its letter case, while a delete is compared
  // ignoring case: "bin/Run.exe" is not found, "BIN/RUN.EXE" is.
  const Row rows[] = {
      {"channel", [](ReleaseOptions& o) { o.channel = "Client"; }, "bad channel \"Client\""},
      {"launcher without entry", [](ReleaseOptions& o) { o.channel = "launcher"; },
       "launcher channel needs an entry executable"},
      {"entry", [](ReleaseOptions& o) { o.entry = "bin/Run.exe"; }, "entry \"bin/Run.exe\" is not one of the files"},
      {"delete of a published file", [](ReleaseOptions& o) { o.deletes = {"BIN/RUN.EXE"}; },
       "delete \"BIN/RUN.EXE\" is also a published file"},
      {"expiry", [](ReleaseOptions& o) { o.expires = o.created; },
       "created/expires missing or expires is not after created"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ReleaseOptions o = Options();
    row.change(o);
    EXPECT_THAT(BuildRelease(o), FailsWith(manifest::ErrInvalid, HasSubstr(row.detail)));
    // The rows share the output folder, so this also needs the earlier rows to have written
    // neither file.
    EXPECT_FALSE(FileExists(out_.Join("manifest.sig")));
    EXPECT_FALSE(FileExists(out_.Join("manifest.json")));
  }
  ReleaseOptions o = Options();
  o.chunking.Avg = 100000;
  EXPECT_THAT(BuildRelease(o), FailsWithText("bad chunking parameters 65536/100000/262144"));
}

TEST_F(ReleaseTest, SpoiledReleasesForTests) {
  WriteFileOrDie(src_.Join("a.txt"), "a");
  ASSERT_THAT(BuildRelease(Options()), IsOk());
  Ed25519Key other = Ed25519FromSeed(base::Sha256("another key"));

  // An edit is signed again and reaches the engine as written.
  ASSERT_THAT(EditManifest(out_.path(), [](nlohmann::ordered_json& j) { j["version"] = "9.9"; }), IsOk());
  EXPECT_THAT(manifest::Verify(TestKey().public_key, Read("manifest.json"), Read("manifest.sig")), IsOk());
  base::Result<manifest::Manifest> m = manifest::Parse(Read("manifest.json"));
  ASSERT_THAT(m, IsOk());
  EXPECT_EQ(m->Version, "9.9");

  // Signed by a key the client does not know.
  ASSERT_THAT(SignRelease(out_.path(), {other}), IsOk());
  EXPECT_THAT(manifest::Verify(TestKey().public_key, Read("manifest.json"), Read("manifest.sig")),
              FailsWith(manifest::ErrBadSignature));
  // Both keys, as while keys change: either verifies.
  ASSERT_THAT(SignRelease(out_.path(), {other, TestKey()}), IsOk());
  // One matching line is enough: here the test key's is the second and the other key's the first.
  EXPECT_THAT(manifest::Verify(TestKey().public_key, Read("manifest.json"), Read("manifest.sig")), IsOk());
  EXPECT_THAT(manifest::Verify(other.public_key, Read("manifest.json"), Read("manifest.sig")), IsOk());

  // Any bytes at all, signed.
  ASSERT_THAT(PublishManifest(out_.path(), "null"), IsOk());
  EXPECT_EQ(Read("manifest.json"), "null");
  // null is valid JSON, so this fails on the format, taken as 0, and not as a syntax error.
  EXPECT_THAT(manifest::Parse(Read("manifest.json")),
              FailsWith(manifest::ErrInvalid, HasSubstr("unsupported format 0")));
}

TEST_F(ReleaseTest, TheTestServerServesTheReleaseFolder) {
  // 400000 bytes is above 262144, so Chunks[0] and Chunks[1] both exist.
  std::string big = Noise(400000, 4);
  WriteFileOrDie(src_.Join("big.bin"), big);
  base::Result<Release> r = BuildRelease(Options());
  ASSERT_THAT(r, IsOk());
  TestServer server;
  server.ServeFolder(out_.path());
  server.Serve("/scripted", {.body = "a script wins"});

  base::http::Options ho;
  ho.connect_timeout = std::chrono::seconds(10);
  ho.header_timeout = std::chrono::seconds(10);
  ho.idle_timeout = std::chrono::seconds(10);
  ho.proxy = base::http::ProxyConfig{};
  base::http::Client client(ho);
  // A failed request gives status -1 and an unreadable body its error text, so the reason shows up
  // in the row's comparison.
  auto get = [&](const std::string& path) -> std::pair<int, std::string> {
    auto resp = client.Do(base::Context::Background(), {.url = server.URL(path)});
    if (!resp) return {-1, resp.error().text()};
    auto body = (*resp)->ReadAll(16 << 20);
    return {(*resp)->status(), body ? *body : body.error().text()};
  };
  std::string h = r->manifest.Files[0].Chunks[1].SHA256.Hex();
  std::string chunk = big.substr(static_cast<size_t>(r->manifest.Files[0].Chunks[0].Size),
                                 static_cast<size_t>(r->manifest.Files[0].Chunks[1].Size));
  struct Row {
    std::string path;
    int status;
    std::string body;
  };
  // Apart from the files, a hash with no blob, a folder and a file path with a trailing slash all
  // give 404.
  const Row rows[] = {
      {"/manifest.json", 200, r->manifest_json},
      {"/manifest.sig", 200, r->signature},
      {"/blobs/" + h.substr(0, 2) + "/" + h, 200, chunk},
      {"/scripted", 200, "a script wins"},
      {"/blobs/" + h.substr(0, 2) + "/" + std::string(64, '0'), 404, "not found"},
      {"/blobs", 404, "not found"},
      {"/manifest.json/", 404, "not found"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    auto [status, body] = get(row.path);
    EXPECT_EQ(status, row.status);
    // Prints at most 200 bytes of what came back, since a chunk may be as long as 262144.
    EXPECT_TRUE(body == row.body) << body.substr(0, 200);
  }
}

}  // namespace
}  // namespace testing_support
