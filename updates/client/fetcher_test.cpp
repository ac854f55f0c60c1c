/*
 * Drives the fetcher against a scripted local HTTP server and checks the error's identity and
 * text, the requests each path got and the pauses the retry loop asked for. The central table runs
 * whole downloads through fetchManifest or a retried getBlob; the tests after it single out
 * timing, buffer size, headers, cancellation and concurrent use. The last ones check redirect
 * rules, channel URLs and the key reader without a server. The fixture replaces backoffHook, so
 * back-off costs no time, whereas idle times and deadlines run on the real clock and need some
 * slack.
 */
#include "updates/client/fetcher_internal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "base/crypto.h"
#include "base/encoding.h"
#include "testing/ed25519_signer.h"
#include "testing/http/test_server.h"
#include "testing/manifest_signer.h"
#include "testing/matchers.h"
#include "updates/client/errors_internal.h"
#include "updates/client/hooks_internal.h"

namespace updates::client {
namespace {

using base::Duration;
using base::Error;
using base::http::URL;
using testing::_;
using testing::Eq;
using testing::HasSubstr;
using testing::Matcher;
using testing::StartsWith;
using testing_support::FailsWith;
using testing_support::IsOk;
using testing_support::kForever;
using testing_support::Millis;
using testing_support::Reply;
using testing_support::TestServer;
using namespace std::chrono_literals;

// total_size and the size of the one file both say 5, the length of "hello", whose hash the file
// carries. The success rows need this text to parse, and the signatures cover its exact bytes, so
// it is built once and shared.
const std::string kManifest =
    R"({"format":1,"channel":"client","version":"1.0","sequence":3,)"
    R"("created":"2026-01-01T00:00:00Z","expires":"2099-01-01T00:00:00Z",)"
    R"("chunking":{"alg":"fastcdc-v1","min":262144,"avg":524288,"max":1048576},)"
    R"("total_size":5,"files":[{"path":"a.txt","size":5,"sha256":")" +
    base::Sha256Hex("hello") + R"("}]})";
const std::string kBlob = "chunk1";
const std::string kBlobHash = base::Sha256Hex(kBlob);
// Relative to the channel folder.
const std::string kBlobPath = "blobs/" + kBlobHash.substr(0, 2) + "/" + kBlobHash;
const std::string kShort = kBlobHash.substr(0, 12);

// A second key from a fixed seed, for signatures that do not verify against Key(). The static
// local builds it once, on first use.
const testing_support::Ed25519Key& OtherKey() {
  static const testing_support::Ed25519Key key = [] {
    std::array<uint8_t, 32> seed;
    seed.fill(0x42);
    return testing_support::Ed25519FromSeed(seed);
  }();
  return key;
}

std::span<const uint8_t> Key() { return testing_support::TestKey().public_key; }

// Options for a fetcher of the channel "client" under <server>/updates/, on a client that
// ignores the machine's proxy variables (tests talk to 127.0.0.1 only).
Options TestOptions(Duration idle) {
  Options o;
  o.HTTPClient = testing_support::TestClient(2s, 5s);
  o.UserAgent = "fetch-test/1";
  o.Channel = "client";
  o.IdleTimeout = idle;
  return o;
}

fetcher MakeFetcher(const TestServer& server, Duration idle = 2s) {
  base::Result<fetcher> f = newFetcher(server.URL("/updates/"), "client", TestOptions(idle));
  EXPECT_THAT(f, IsOk());
  return *std::move(f);
}

// Records the retry pauses instead of sleeping them.
class FetcherTest : public testing::Test {
 protected:
  // Declared before hook_, so it is built first and destroyed last: the hook's lambda writes to it
  // through this.
  std::vector<Duration> pauses_;
  // The table expects 500ms, 1s and 2s for the indexes 0, 1 and 2. The null error tells retry to
  // carry on; a failure returned here would end the loop with that failure.
  ScopedHook<BackoffFunc> hook_{backoffHook, [this](const base::Context&, int i) {
                                  pauses_.push_back(backoffDelay(i));
                                  return Error();
                                }};
};

// Four attempts allow at most three pauses, as retry does not pause after the last one. The
// attempts share buf, and each fills it again from the start.
Error FetchBlob(const fetcher& f, const base::Context& ctx, std::vector<uint8_t>& buf) {
  return retry(ctx, 4, [&](const base::Context& c) { return f.getBlob(c, kBlobHash, buf); });
}

TEST_F(FetcherTest, FailureTable) {
  const Reply redirect = {.status = 302, .headers = {{"Location", "r1"}}};
  auto to = [](std::string loc) { return Reply{.status = 302, .headers = {{"Location", std::move(loc)}}}; };
  const std::string good = kBlob;
  // Flipping one bit keeps the length at six, so this reply passes the length checks and is turned
  // down by the SHA-256 alone.
  std::string wrong = kBlob;
  wrong[0] ^= 1;

  // One scripted exchange and what it must cause. Replies are used in order, one per request, and
  // the last one goes on serving: "503 on every attempt" lists a single reply for three requests.
  // A row with blob replies does not fetch the manifest, so its first two counts are 0.
  struct Row {
    std::string name;
    std::vector<Reply> manifest;  // replies for manifest.json; empty: the good manifest
    std::vector<Reply> sig;       // replies for manifest.sig; empty: its good signature
    std::vector<Reply> blob;      // not empty: a blob download of 4 attempts instead
    Error want;                   // null: success
    Matcher<const std::string&> text;
    std::array<int, 3> requests;  // manifest.json, manifest.sig, the blob
    std::vector<Duration> pauses;
    Duration idle = 2s;
    // Zero leaves the fetcher's own deadline of 3 minutes in place.
    Duration deadline{0};
    std::vector<std::pair<std::string, std::vector<Reply>>> extra = {};
    // An identity the failure must not have. A 404 on manifest.json becomes ErrNoRelease alone,
    // though its text quotes the network error; a 404 on the signature must not read as
    // ErrNoRelease, since the manifest did arrive.
    Error notWant = {};
  };
  // The right manifest signed with the wrong key. Both downloads succeed, so retry has nothing to
  // repeat and fetchManifest starts a new round instead: three rounds fetch each file three times
  // and pause with the indexes 1 and 2, hence 1s and 2s but no 500ms.
  const std::string sigOther = testing_support::SignManifest(kManifest, OtherKey());
  const std::vector<Reply> goodManifest = {{.body = kManifest}};
  // The request counts tell retried failures from final ones. A 408 on the signature repeats the
  // whole attempt, manifest included, hence 2 and 2. The deadline row sets 1s against an idle time
  // of 5s, so the deadline comes first; openBody then finds its context done and leaves the error
  // unmarked, which stops the loop after one request. A blob declared too long is final at once,
  // while one declared too short is tried four times. At the fourth redirect four requests have
  // been made, which is the limit; the fifth redirect sees five and is refused.
  std::vector<Row> rows = {
      {"good manifest", {}, {}, {}, {}, _, {1, 1, 0}, {}},
      {"503 twice then 200", {{.status = 503}, {.status = 503}, {.body = kManifest}}, {}, {}, {}, _, {3, 1, 0},
       {500ms, 1s}},
      {"503 on every attempt: no fourth", {{.status = 503}}, {}, {}, ErrNetwork,
       Eq("update: network error: manifest.json: HTTP 503"), {3, 0, 0}, {500ms, 1s}},
      {"429 is retried", {{.status = 429}, {.body = kManifest}}, {}, {}, {}, _, {2, 1, 0}, {500ms}},
      {"408 on the signature refetches both", {}, {{.status = 408}, {}}, {}, {}, _, {2, 2, 0}, {500ms}},
      {"403 is final", {{.status = 403}}, {}, {}, ErrNetwork, Eq("update: network error: manifest.json: HTTP 403"),
       {1, 0, 0}, {}},
      {"410 is final", {{.status = 410}}, {}, {}, ErrNetwork, Eq("update: network error: manifest.json: HTTP 410"),
       {1, 0, 0}, {}},
      {"404 on the manifest", {{.status = 404}}, {}, {}, ErrNoRelease,
       Eq("update: no release has been published on this channel yet (update: network error: not found: "
          "manifest.json not found on the update server (404))"),
       {1, 0, 0}, {}, 2s, {}, {}, ErrNetwork},
      {"404 on the signature", {}, {{.status = 404}}, {}, ErrNotFound,
       Eq("update: network error: not found: manifest.sig not found on the update server (404)"), {1, 1, 0}, {},
       2s, {}, {}, ErrNoRelease},
      {"declared manifest length over the limit", {{.body = "{}", .content_length = 67108865}}, {}, {}, ErrTooLarge,
       Eq("update: server sent more data than expected: manifest.json is 67108865 bytes (limit 67108864)"),
       {1, 0, 0}, {}},
      {"signature longer than its limit", {}, {{.body = std::string(16385, '#'), .framing = Reply::Framing::kClose}},
       {}, ErrTooLarge, Eq("update: server sent more data than expected: manifest.sig is bigger than 16384 bytes"),
       {1, 1, 0}, {}},
      {"connection dropped in the body", {{.body = kManifest, .close_after = 10}}, {}, {}, ErrNetwork,
       StartsWith("update: network error: reading manifest.json: "), {3, 0, 0}, {500ms, 1s}},
      // The idle time of the stall rows leaves a loaded machine room to accept and count each
      // request before the client gives up on it.
      {"no answer within the idle time", {{.stall_before_headers = kForever}}, {}, {}, ErrNetwork,
       Eq("update: network error: no answer from the update server for 300ms (manifest.json)"), {3, 0, 0},
       {500ms, 1s}, 300ms},
      {"body stalls for the idle time", {{.body = kManifest, .stall_after = 10, .stall = kForever}}, {}, {},
       ErrNetwork,
       StartsWith("update: network error: reading manifest.json: no data from the update server for 300ms: "),
       {3, 0, 0}, {500ms, 1s}, 300ms},
      // The deadline too leaves room to connect and send the request on a loaded machine.
      {"manifest deadline", {{.stall_before_headers = kForever}}, {}, {}, ErrNetwork,
       Eq("update: network error: the manifest download took longer than 1s"), {1, 0, 0}, {}, 5s, 1s},
      {"signed with another key", {}, {{.body = sigOther}}, {}, ErrSignature,
       Eq("update: manifest signature is not valid: manifest signature does not verify"), {3, 3, 0}, {1s, 2s}},
      {"manifest does not parse", {{.body = "{}"}}, {{.body = testing_support::SignManifest("{}")}}, {},
       ErrInvalidManifest, StartsWith("update: manifest is not valid: invalid manifest"), {1, 1, 0}, {}},
      {"redirect on the same host is followed", {to("mirror/manifest.json")}, {}, {}, {}, _, {1, 1, 0}, {}, 2s, {},
       {{"mirror/manifest.json", goodManifest}}},
      {"redirect to another host is refused", {to("http://localhost:1/manifest.json")}, {}, {}, ErrUnsafeURL,
       HasSubstr("update: unsafe URL or redirect: redirect to another host (localhost:1) refused"), {1, 0, 0}, {}},
      {"four redirects are followed", {redirect}, {}, {}, {}, _, {1, 1, 0}, {}, 2s, {},
       {{"r1", {to("r2")}}, {"r2", {to("r3")}}, {"r3", {to("r4")}}, {"r4", goodManifest}}},
      {"the fifth redirect is refused", {redirect}, {}, {}, ErrUnsafeURL,
       HasSubstr("update: unsafe URL or redirect: too many redirects"), {1, 0, 0}, {}, 2s, {},
       {{"r1", {to("r2")}}, {"r2", {to("r3")}}, {"r3", {to("r4")}}, {"r4", {to("r5")}}, {"r5", goodManifest}}},

      {"good blob", {}, {}, {{.body = good}}, {}, _, {0, 0, 1}, {}},
      {"blob: 503 three times then 200 (fourth attempt)", {}, {},
       {{.status = 503}, {.status = 503}, {.status = 503}, {.body = good}}, {}, _, {0, 0, 4}, {500ms, 1s, 2s}},
      {"blob declared one byte longer", {}, {}, {{.body = good, .content_length = 7}}, ErrTooLarge,
       Eq("update: server sent more data than expected: blob " + kShort + " is 7 bytes, expected 6"), {0, 0, 1},
       {}},
      {"blob declared one byte shorter", {}, {}, {{.body = good, .content_length = 5, .close = true}}, ErrMismatch,
       Eq("update: downloaded data does not match the manifest: blob " + kShort + " is 5 bytes, expected 6"),
       {0, 0, 4}, {500ms, 1s, 2s}},
      {"blob body longer without a declared length", {}, {}, {{.body = good + "x", .framing = Reply::Framing::kClose}},
       ErrTooLarge, Eq("update: server sent more data than expected: blob " + kShort + " is longer than 6 bytes"),
       {0, 0, 1}, {}},
      {"blob body ends early", {}, {}, {{.body = good.substr(0, 5), .framing = Reply::Framing::kClose}}, ErrNetwork,
       StartsWith("update: network error: blob " + kShort + ": "), {0, 0, 4}, {500ms, 1s, 2s}},
      {"blob with a wrong hash", {}, {}, {{.body = wrong}}, ErrMismatch,
       Eq("update: downloaded data does not match the manifest: blob " + kShort + " has a wrong sha256"),
       {0, 0, 4}, {500ms, 1s, 2s}},
      {"blob 404", {}, {}, {{.status = 404}}, ErrNotFound,
       Eq("update: network error: not found: blobs/" + kBlobHash.substr(0, 2) + "/" + kBlobHash +
          " not found on the update server (404)"),
       {0, 0, 1}, {}},
      {"blob stalls once, then arrives", {}, {}, {{.body = good, .stall_after = 2, .stall = kForever}, {.body = good}},
       {}, _, {0, 0, 2}, {500ms}, 1s},
      {"blob drips slower in all than the idle time", {}, {}, {{.body = good, .drip = Millis(200)}}, {}, _,
       {0, 0, 1}, {}, 1s},
  };

  // One server for all rows (each stop waits for its poll); every row has a folder of its own.
  TestServer server;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    pauses_.clear();
    // The row's index keeps the folders apart, so replies and request counts of one row cannot mix
    // with another's.
    const std::string top = "/" + std::to_string(i) + "/updates/";
    const std::string dir = top + "client/";
    server.Script(dir + "manifest.json", row.manifest.empty() ? goodManifest : row.manifest);
    std::vector<Reply> sig = row.sig.empty() ? std::vector<Reply>{{}} : row.sig;
    // Status 200 with an empty body stands for the good signature. This covers rows without sig
    // replies and the second reply of the 408 row; the 408 reply itself stays empty.
    for (Reply& r : sig)
      if (r.status == 200 && r.body.empty()) r.body = testing_support::SignManifest(kManifest);
    server.Script(dir + "manifest.sig", sig);
    const std::string blobPath = dir + kBlobPath;
    if (!row.blob.empty()) server.Script(blobPath, row.blob);
    for (const auto& [path, replies] : row.extra) server.Script(dir + path, replies);

    base::Result<fetcher> made = newFetcher(server.URL(top), "client", TestOptions(row.idle));
    ASSERT_THAT(made, IsOk());
    fetcher& f = *made;
    if (row.deadline > Duration::zero()) f.setManifestDeadlineForTesting(row.deadline);
    Error err;
    if (row.blob.empty()) {
      base::Result<fetchedManifest> got = f.fetchManifest(base::Context::Background(), Key());
      if (got) {
        EXPECT_EQ(got->data, kManifest);
        EXPECT_EQ(got->m.Version, "1.0");
        // Ed25519 signatures are deterministic, so signing again yields the very bytes that were
        // served.
        EXPECT_EQ(got->sig, testing_support::SignManifest(kManifest));
      } else {
        err = got.error();
      }
    } else {
      std::vector<uint8_t> buf(kBlob.size());
      err = FetchBlob(f, base::Context::Background(), buf);
      if (!err) {
        EXPECT_EQ(std::string(buf.begin(), buf.end()), kBlob);
      }
    }

    if (row.want) {
      EXPECT_THAT(err, FailsWith(row.want, row.text));
      EXPECT_FALSE(isRetryable(err)) << "the mark must not leave the retry loop";
    } else {
      EXPECT_THAT(err, IsOk());
    }
    if (row.notWant) {
      EXPECT_FALSE(base::Is(err, row.notWant)) << err.text();
    }
    // The server counts a request when it has read it, which on a loaded machine may come
    // after the client has already given up on it: give the count a moment to settle.
    auto settled = [&](const std::string& path, int want) {
      // Waits at most 400 times 5 ms, about 2 s, and only while the count is too low. A count that
      // is already too high is returned at once and fails the check.
      for (int i = 0; i < 400 && server.Requests(path) < want; ++i) std::this_thread::sleep_for(5ms);
      return server.Requests(path);
    };
    EXPECT_EQ(settled(dir + "manifest.json", row.requests[0]), row.requests[0]);
    EXPECT_EQ(settled(dir + "manifest.sig", row.requests[1]), row.requests[1]);
    EXPECT_EQ(settled(blobPath, row.requests[2]), row.requests[2]);
    // Compares number, length and order, so a pause after the last attempt would show.
    EXPECT_EQ(pauses_, row.pauses);
  }
}

// A blob body without a declared length ends where the server goes silent. A server that
// keeps the connection open after exactly the expected bytes must not cost the idle time.
TEST_F(FetcherTest, BlobWithoutLengthOnAnOpenConnectionEndsAtItsSize) {
  // The check below allows half of this, 2 s. The end probe waits only 200 ms, whereas a read left
  // to the idle timer would take the full 4 s, so the bound separates the two with room on both
  // sides.
  const Duration idle = 4s;
  // Neither reply declares a length, so getBlob cannot tell from the headers that the six bytes
  // are all there is.
  const Reply rows[] = {
      {.body = kBlob, .framing = Reply::Framing::kClose, .hold_open = kForever},
      {.body = kBlob, .framing = Reply::Framing::kChunked, .hold_open = kForever},
  };
  for (const Reply& reply : rows) {
    SCOPED_TRACE(reply.framing == Reply::Framing::kClose ? "close-delimited" : "chunked");
    // Wine's WinHTTP reads the next chunk's size line inside WinHttpReadData, where no
    // cancel reaches: the read waits for the server.
    if (reply.framing == Reply::Framing::kChunked && testing_support::OnWine()) continue;
    TestServer server;
    server.Serve("/updates/client/" + kBlobPath, reply);
    fetcher f = MakeFetcher(server, idle);
    std::vector<uint8_t> buf(kBlob.size());
    auto start = std::chrono::steady_clock::now();
    EXPECT_THAT(f.getBlob(base::Context::Background(), kBlobHash, buf), IsOk());
    EXPECT_LT(std::chrono::steady_clock::now() - start, idle / 2);
    EXPECT_EQ(std::string(buf.begin(), buf.end()), kBlob);
  }
}

// A small file is read into one buffer that never grows past the limit (nor past the declared
// length); the byte after the limit only tells that the body is too long.
TEST_F(FetcherTest, SmallFileStaysWithinItsLimit) {
  // Without a declared length the buffer grows from 64 to 128 and then to 200 KiB: the limit cuts
  // the last step, which doubling would take to 256. The partial body of 150 KiB is long enough to
  // need that step.
  constexpr size_t kLimit = 200 * 1024;
  const std::string full(kLimit, 'm');
  const std::string part(150 * 1024, 'p');
  const std::string tooLarge = "update: server sent more data than expected: small is bigger than 204800 bytes";
  struct Row {
    std::string name;
    Reply reply;
    Error want;  // null: the body comes back whole
    std::string text = {};
  };
  // A body of exactly the limit fills the buffer, and the one-byte read after it returns 0, which
  // ends the loop with success. With one byte more that read returns 1, and the result is
  // ErrTooLarge. A declared length of 204801 is refused before any of the body is read, and so has
  // a text of its own.
  const Row rows[] = {
      {"declared, under the limit", {.body = part}, {}},
      {"declared, at the limit", {.body = full}, {}},
      {"no length, under the limit", {.body = part, .framing = Reply::Framing::kClose}, {}},
      {"no length, at the limit", {.body = full, .framing = Reply::Framing::kClose}, {}},
      {"chunked, at the limit", {.body = full, .framing = Reply::Framing::kChunked}, {}},
      {"declared over the limit", {.body = full + "x"}, ErrTooLarge,
       "update: server sent more data than expected: small is 204801 bytes (limit 204800)"},
      {"no length, one byte over", {.body = full + "x", .framing = Reply::Framing::kClose}, ErrTooLarge, tooLarge},
      {"chunked, far over", {.body = std::string(8 * kLimit, 'm'), .framing = Reply::Framing::kChunked}, ErrTooLarge,
       tooLarge},
      // Nothing waits for the end of a body that is already too long.
      {"over, then the connection kept open",
       {.body = full + "x", .framing = Reply::Framing::kClose, .hold_open = kForever},
       ErrTooLarge,
       tooLarge},
  };
  TestServer server;
  fetcher f = MakeFetcher(server, 4s);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server.Serve("/updates/client/small", row.reply);
    base::Result<std::string> got = f.getSmall(base::Context::Background(), "small", kLimit, false);
    if (row.want) {
      EXPECT_THAT(got, FailsWith(row.want, Eq(row.text)));
      continue;
    }
    ASSERT_THAT(got, IsOk());
    EXPECT_EQ(*got, row.reply.body);
    EXPECT_LE(got->capacity(), kLimit);
    // With a declared length the buffer is reserved once at that size; the capacity shows that it
    // was neither rounded up nor grown.
    if (row.reply.framing == Reply::Framing::kLength) {
      EXPECT_EQ(got->capacity(), row.reply.body.size());
    }
  }
}

TEST_F(FetcherTest, RequestsCarryTheirHeaders) {
  TestServer server;
  server.Serve("/updates/client/manifest.json", {.body = kManifest});
  server.Serve("/updates/client/manifest.sig", {.body = testing_support::SignManifest(kManifest)});
  server.Serve("/updates/client/" + kBlobPath, {.body = kBlob});
  fetcher f = MakeFetcher(server);
  ASSERT_THAT(f.fetchManifest(base::Context::Background(), Key()), IsOk());
  std::vector<uint8_t> buf(kBlob.size());
  ASSERT_THAT(f.getBlob(base::Context::Background(), kBlobHash, buf), IsOk());

  std::vector<testing_support::ReceivedRequest> got = server.Received();
  ASSERT_EQ(got.size(), 3u);
  for (const auto& r : got) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.Header("User-Agent"), "fetch-test/1");
    // Manifest and signature change under fixed names, so they are requested with the no-cache
    // headers. A blob is named by the hash of its bytes, and getBlob asks for it without them.
    bool small = r.path != "/updates/client/" + kBlobPath;
    EXPECT_EQ(r.Header("Cache-Control"), small ? "no-cache" : "");
    EXPECT_EQ(r.Header("Pragma"), small ? "no-cache" : "");
  }
  EXPECT_EQ(got[0].path, "/updates/client/manifest.json");
  EXPECT_EQ(got[1].path, "/updates/client/manifest.sig");
  EXPECT_EQ(got[2].path, "/updates/client/" + kBlobPath);
}

TEST_F(FetcherTest, CallerCancelIsReturnedUnchangedAndNotRetried) {
  TestServer server;
  server.Serve("/updates/client/manifest.json", {.stall_before_headers = kForever});
  fetcher f = MakeFetcher(server, 5s);
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // The server never answers and the idle time is 5 s, so this cancel after 100 ms is what ends
  // the request.
  base::Timers::Id id = base::RealTimers().After(100ms, cancel);
  base::Result<fetchedManifest> got = f.fetchManifest(ctx, Key());
  base::RealTimers().Cancel(id);
  cancel();
  // openBody sees that the context has ended and passes the error on unmarked, and retry stops
  // there. The caller can thus tell its own cancel from a network failure, and neither a second
  // request nor a pause follows.
  EXPECT_THAT(got, FailsWith(base::ErrCanceled));
  EXPECT_FALSE(base::Is(got.error(), ErrNetwork)) << got.error().text();
  EXPECT_EQ(server.Requests("/updates/client/manifest.json"), 1);
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(FetcherTest, CutPauseEndsTheRetryWithTheContextsFailure) {
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // Takes the place of the fixture's recording hook. It ends the context before it waits, so the
  // wait of an hour returns at once with the context's failure, and retry hands that back instead
  // of "flaky".
  ScopedHook<BackoffFunc> realPause(backoffHook, [&](const base::Context& c, int) {
    cancel();
    return sleepCtx(c, 1h);
  });
  int calls = 0;
  Error err = retry(ctx, 4, [&](const base::Context&) {
    ++calls;
    return markRetryable(base::Detail(ErrNetwork, "flaky"));
  });
  EXPECT_THAT(err, FailsWith(base::ErrCanceled));
  EXPECT_EQ(calls, 1);
}

// One fetcher serves many download workers at once.
TEST_F(FetcherTest, SharedByConcurrentWorkers) {
  TestServer server;
  std::vector<std::string> blobs;
  // The lengths run from 1000 to 1555 and each blob repeats a letter of its own, 'a' to 'p', so
  // bytes that ended up in another worker's buffer would show.
  for (int i = 0; i < 16; ++i) {
    blobs.push_back(std::string(1000 + i * 37, static_cast<char>('a' + i)));
    std::string h = base::Sha256Hex(blobs.back());
    server.Serve("/updates/client/blobs/" + h.substr(0, 2) + "/" + h, {.body = blobs.back()});
  }
  fetcher f = MakeFetcher(server);
  // Sized up front and not grown while the workers run. Each worker writes only the elements of
  // its own blobs (worker 1 has 1, 5, 9 and 13), so no lock is needed.
  std::vector<Error> errs(blobs.size());
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&, w] {
      for (size_t i = w; i < blobs.size(); i += 4) {
        std::vector<uint8_t> buf(blobs[i].size());
        // Called without retry, so the fixture's hook, which appends to pauses_ without a lock,
        // does not run on these threads.
        errs[i] = f.getBlob(base::Context::Background(), base::Sha256Hex(blobs[i]), buf);
        if (!errs[i] && std::string(buf.begin(), buf.end()) != blobs[i]) errs[i] = base::NewError("wrong bytes");
      }
    });
  }
  for (auto& t : workers) t.join();
  for (size_t i = 0; i < errs.size(); ++i) EXPECT_THAT(errs[i], IsOk()) << i;
}

TEST(RedirectTest, Rules) {
  struct Row {
    std::string channel;
    std::string next;
    size_t via;  // requests made so far
    std::string refusal;  // empty: followed
  };
  // via counts the first request too: with four requests made this is the fourth redirect, the
  // last one allowed. From http, https on port 443 is accepted whatever the channel's own port, so
  // h.example:8080 may move there, while https on 8443 is refused. Other moves need equal ports,
  // with 80 or 443 filled in where none is given. The host is compared whole, so h.example.evil is
  // another host.
  const std::vector<Row> rows = {
      {"http://h.example/u/", "https://h.example/u/client/x", 1, ""},
      {"http://h.example/u/", "https://H.Example:443/x", 1, ""},
      {"http://h.example:8080/u/", "https://h.example/x", 1, ""},  // upgrade to the https port
      {"http://h.example/u/", "http://h.example:80/x", 1, ""},
      {"https://h.example/u/", "https://h.example:443/x", 1, ""},
      {"http://h.example/u/", "http://h.example/x", 4, ""},
      {"http://h.example/u/", "http://h.example/x", 5, "too many redirects"},
      {"https://h.example/u/", "http://h.example/x", 1, "redirect to http scheme refused"},
      {"http://h.example/u/", "ftp://h.example/x", 1, "redirect to ftp scheme refused"},
      {"http://h.example/u/", "http://other.example/x", 1, "redirect to another host (other.example) refused"},
      {"http://h.example/u/", "http://h.example.evil/x", 1, "redirect to another host (h.example.evil) refused"},
      {"http://h.example/u/", "http://h.example:8080/x", 1, "redirect to another host (h.example:8080) refused"},
      {"http://h.example/u/", "https://h.example:8443/x", 1, "redirect to another host (h.example:8443) refused"},
      {"http://h.example:8080/u/", "http://h.example/x", 1, "redirect to another host (h.example) refused"},
      {"https://h.example:8443/u/", "https://h.example/x", 1, "redirect to another host (h.example) refused"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.channel + " -> " + row.next + " after " + std::to_string(row.via));
    // These options carry an HTTP client, which newFetcher copies; the last check of the loop
    // shows that the redirect policy is set on that copy.
    Options o = TestOptions(2s);
    base::Result<fetcher> f = newFetcher(row.channel, "client", o);
    ASSERT_THAT(f, IsOk());
    base::Result<URL> next = base::http::ParseURL(row.next);
    ASSERT_TRUE(next.has_value());
    std::vector<URL> via(row.via, f->base);
    Error got = f->checkRedirect(*next, via);
    if (row.refusal.empty())
      EXPECT_THAT(got, IsOk());
    else
      EXPECT_THAT(got, FailsWith(ErrUnsafeURL, Eq("update: unsafe URL or redirect: " + row.refusal)));
    // The client the fetcher uses applies the same rule.
    EXPECT_EQ(f->hc->redirect_policy()(*next, via).text(), got.text());
  }
}

TEST(ChannelURLTest, Table) {
  struct Row {
    std::string base;
    std::string want;  // the channel URL, or the refusal's detail
    bool ok;
  };
  // The last path segment is compared whole and unescaped: "clients" gets the folder appended,
  // while "cl%69ent" already is the folder and comes back in its plain spelling. Trailing slashes
  // go before the comparison, so "client//" keeps the folder once, and the space in "a%20b" is
  // escaped again at the end. A refusal quotes the base as it was before trimming, hence the
  // leading space and the escaped tab in the file: row. The refusal of credentials does not quote
  // the base, which keeps the password out of the text.
  const std::vector<Row> rows = {
      {"http://h.example/updates/", "http://h.example/updates/client/", true},
      {"http://h.example/updates", "http://h.example/updates/client/", true},
      {"http://h.example/updates/client", "http://h.example/updates/client/", true},
      {"http://h.example/updates/client//", "http://h.example/updates/client/", true},
      {"  https://H.example:8443/updates/?x=1#top \n", "https://H.example:8443/updates/client/", true},
      {"http://h.example", "http://h.example/client/", true},
      {"http://h.example/clients", "http://h.example/clients/client/", true},
      {"http://h.example/cl%69ent", "http://h.example/client/", true},
      {"http://h.example/a%20b", "http://h.example/a%20b/client/", true},
      {"ftp://h.example/updates/", "bad update URL \"ftp://h.example/updates/\"", false},
      {"http:///updates/", "bad update URL \"http:///updates/\"", false},
      {"/updates/", "bad update URL \"/updates/\"", false},
      {"http:opaque", "bad update URL \"http:opaque\"", false},
      {"", "bad update URL \"\"", false},
      {" file://h/x\t", "bad update URL \" file://h/x\\t\"", false},
      {"http://user:pw@h.example/updates/", "update URL must not contain credentials", false},
      {"https://user@h.example/", "update URL must not contain credentials", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.base);
    base::Result<URL> got = channelURL(row.base, "client");
    if (row.ok) {
      ASSERT_THAT(got, IsOk());
      EXPECT_EQ(got->String(), row.want);
    } else {
      EXPECT_THAT(got, FailsWith(ErrUnsafeURL, Eq("update: unsafe URL or redirect: " + row.want)));
    }
  }
  // newFetcher refuses what channelURL refuses.
  EXPECT_THAT(newFetcher("ftp://h.example/", "client", {}), FailsWith(ErrUnsafeURL));
}

TEST(ParsePublicKeyTest, ForwardsToTheManifestKeyReader) {
  const auto& pub = testing_support::TestKey().public_key;
  // The reader has to skip the comment line and accept the trailing newline; what comes back is
  // the raw key, not its hex digits.
  base::Result<base::Bytes> got = ParsePublicKey("# release key\n" + base::HexEncode(pub) + "\n");
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(*got, base::Bytes(pub.begin(), pub.end()));
}

}  // namespace
}  // namespace updates::client
