// Conformance of the HTTP client against the in-process test server. The same cases run
// on Linux (libcurl) and under Wine (WinHTTP).
#include "base/http/http.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "base/http/probe.h"
#include "base/text.h"
#include "testing/http/test_server.h"
#include "testing/matchers.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace base::http {
namespace {

using std::chrono::milliseconds;
using testing::HasSubstr;
using testing_support::FailsWith;
using testing_support::IsOk;
using testing_support::kForever;
using testing_support::OnWine;
using testing_support::Reply;
using testing_support::TestServer;

using Clock = std::chrono::steady_clock;

// Sets an environment variable for the test's lifetime and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before Set runs, because the pointer Get returns need not survive a
    // change to the variable. If Get returns null, old_ stays empty and the destructor removes the
    // variable again.
    if (const char* old = Get()) old_ = std::string(old);
    Set(value);
  }
  ~ScopedEnv() { Set(old_ ? old_->c_str() : nullptr); }

 private:
#ifdef _WIN32
  // The returned pointer refers to a per-thread buffer that the next call on the same thread
  // overwrites, so the caller has to copy the text at once.
  const char* Get() {
    static thread_local std::string buf;
    wchar_t w[4096];
    std::u16string n = Utf8ToUtf16(name_);
    DWORD len = GetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(n.c_str()), w, 4096);
    // The system returns 0 for a missing variable and, when the buffer is too small, the size it
    // would need. In neither case does w hold a usable value, so both give null. An empty value
    // also yields 0 and counts as unset.
    if (len == 0 || len >= 4096) return nullptr;
    buf = Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(w), len));
    return buf.c_str();
  }
  void Set(const char* value) {
    std::u16string n = Utf8ToUtf16(name_);
    std::u16string v = value ? Utf8ToUtf16(value) : u"";
    // A null value pointer deletes the variable, whereas passing the empty v would not ask for
    // that. This is why the null case is tested again here.
    SetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(n.c_str()), value ? reinterpret_cast<const wchar_t*>(v.c_str()) : nullptr);
  }
#else
  const char* Get() { return std::getenv(name_.c_str()); }
  void Set(const char* value) {
    // The last argument of setenv asks it to overwrite; without it a variable that already exists
    // would keep its old value.
    if (value)
      setenv(name_.c_str(), value, 1);
    else
      unsetenv(name_.c_str());
  }
#endif
  std::string name_;
  std::optional<std::string> old_;
};

// GoogleTest builds a new fixture for each test, so request and connection counts start from zero
// and replies served by one test are not seen by another.
class HttpTest : public testing::Test {
 protected:
  // Baseline options that tests copy and adjust. A test that needs a stall to outlast these 2 s
  // limits has to raise them, and one that measures a limit has to lower it.
  static Options Opts() {
    Options o;
    o.user_agent = "launcher-test/1";
    o.connect_timeout = 2s;
    o.header_timeout = 2s;
    o.idle_timeout = 2s;
    o.proxy = ProxyConfig{};  // the machine's proxy variables must not leak in
    return o;
  }

  struct Got {
    int status = 0;
    std::string body;
    std::optional<int64_t> length;
  };
  static Result<Got> Get(const Client& c, const std::string& url) {
    // BASE_TRY leaves with the error, so a failure of Do and a failure while reading the body
    // reach the caller through the same Result. Tests that must tell the two apart call Do
    // themselves.
    ResponsePtr r = BASE_TRY(c.Do(Context::Background(), {.url = url}));
    // The length is what the response declares, taken before the body is read; it is not a count
    // of the bytes that arrive.
    Got g{r->status(), "", r->content_length()};
    g.body = BASE_TRY(r->ReadAll(1 << 20));
    return g;
  }

  // As a fixture member the server outlives the clients, which are locals of the test bodies, so
  // no client is torn down after its server.
  TestServer server_;
};

// An HTTP error status is still a successful exchange: 403 or 500 arrives as an ok Result with its
// status and body, not as an Error.
TEST_F(HttpTest, StatusesAndBodies) {
  struct Row {
    int status;
    std::string body;
  };
  const Row rows[] = {{200, "hello"}, {204, ""}, {403, "forbidden"}, {404, "missing"}, {500, "boom"}, {503, "later"}};
  Client client(Opts());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.status);
    std::string path = "/s" + std::to_string(r.status);
    server_.Serve(path, {.status = r.status, .body = r.body});
    Result<Got> got = Get(client, server_.URL(path));
    ASSERT_THAT(got, IsOk());
    EXPECT_EQ(got->status, r.status);
    EXPECT_EQ(got->body, r.body);
  }
}

TEST_F(HttpTest, DeclaredAndMissingLengths) {
  struct Row {
    const char* name;
    Reply reply;
    std::optional<int64_t> want_length;
    std::string want_body;
  };
  const std::string body = "0123456789";
  const Row rows[] = {
      {"declared", {.body = body}, 10, body},
      {"close-delimited", {.body = body, .framing = Reply::Framing::kClose}, std::nullopt, body},
      {"chunked", {.body = body, .framing = Reply::Framing::kChunked}, std::nullopt, body},
      {"chunked drip", {.body = body, .framing = Reply::Framing::kChunked, .drip = milliseconds(5)}, std::nullopt, body},
  };
  // One client serves all the rows, so anything a framing leaves behind on a pooled connection
  // would show up in a later request.
  Client client(Opts());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    server_.Serve("/len", r.reply);
    Result<Got> got = Get(client, server_.URL("/len"));
    ASSERT_THAT(got, IsOk());
    // Only the first row expects 10. The others deliver the same ten bytes but must report no
    // length, since close-delimited and chunked replies do not declare one.
    EXPECT_EQ(got->length, r.want_length);
    EXPECT_EQ(got->body, r.want_body);
    // Whatever the framing did to the connection, the next request is answered cleanly.
    server_.Serve("/next", {.body = "next"});
    Result<Got> next = Get(client, server_.URL("/next"));
    ASSERT_THAT(next, IsOk());
    EXPECT_EQ(next->body, "next");
  }
}

TEST_F(HttpTest, BytesBeyondTheDeclaredLengthAreNotBody) {
  Client client(Opts());
  // The reply declares 9 bytes but carries 10, so the final '9' lies outside the body.
  server_.Serve("/extra", {.body = "0123456789", .content_length = 9});
  Result<Got> got = Get(client, server_.URL("/extra"));
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(got->length, 9);
  EXPECT_EQ(got->body, "012345678");
  // The skip comes after the checks on the first reply, so those still run under Wine; only the
  // follow-up request is left out.
  if (OnWine()) GTEST_SKIP() << "Wine's WinHTTP puts a connection with unread bytes back into its pool";
  // The stray byte must not be read as the start of the next answer.
  server_.Serve("/next", {.body = "next"});
  Result<Got> next = Get(client, server_.URL("/next"));
  ASSERT_THAT(next, IsOk());
  EXPECT_EQ(next->body, "next");
}

TEST_F(HttpTest, BodyCutShortFails) {
  struct Row {
    const char* name;
    Reply reply;
  };
  // The first row sends 6 bytes where 7 are declared; the second declares its full 10 but drops
  // the connection after 4. Both end before the promised length.
  const Row rows[] = {
      {"declared too long", {.body = "abcdef", .content_length = 7}},
      {"dropped mid-body", {.body = "abcdefghij", .close_after = 4}},
  };
  Client client(Opts());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    server_.Serve("/cut", r.reply);
    // The head arrives whole in both rows, so Do succeeds and the shortfall appears only when the
    // body is read.
    ResponsePtr resp = *client.Do(Context::Background(), {.url = server_.URL("/cut")});
    Result<std::string> body = resp->ReadAll(1 << 20);
    // The error must name the method and URL even though it arises in ReadAll, after Do has
    // already returned.
    EXPECT_THAT(body, FailsWith(ErrUnexpectedEOF, HasSubstr("GET " + server_.URL("/cut"))));
    EXPECT_TRUE(HasKind(body.error(), ErrorKind::kNetworkOp));
    // The failure sticks.
    char c;
    EXPECT_THAT(resp->Read(&c, 1), FailsWith(ErrUnexpectedEOF));
  }
}

TEST_F(HttpTest, ResponseHeadIsCapped) {
  // Builds headers with numbered names and values of the given size. With names and separators, 50
  // lines of 1000 come to roughly 50 kB and 100 lines to roughly 101 kB, so the last two rows pin
  // the cap between those sizes.
  auto fill = [](int lines, size_t each) {
    std::vector<std::pair<std::string, std::string>> h;
    for (int i = 0; i < lines; ++i) h.emplace_back(fmt::format("X-Fill-{}", i), std::string(each, 'f'));
    return h;
  };
  struct Row {
    const char* name;
    Reply reply;
    bool refused;
    bool on_wine = true;  // Wine's WinHTTP keeps only the start of a line over its buffer
  };
  const Row rows[] = {
      {"one line of 20 MB", {.headers = {{"X-Huge", std::string(20 << 20, 'h')}}, .body = "x"}, true, false},
      {"many lines over the cap", {.headers = fill(100, 1000), .body = "x"}, true},
      {"many lines under the cap", {.headers = fill(50, 1000), .body = "x"}, false},
  };
  // The server takes its time to write 20 MB under the sanitizers on a busy machine: what is
  // tested is the cap, never a time-out.
  Options opts = Opts();
  // Both limits have to go up, because the idle limit also runs while the client waits for the
  // head; the shorter of the two would end the wait.
  opts.header_timeout = opts.idle_timeout = 30s;
  Client client(opts);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // This moves on to the next row instead of skipping the test, so Wine still checks the two
    // rows made of many lines.
    if (OnWine() && !r.on_wine) continue;
    server_.Serve("/head", r.reply);
    Result<Got> got = Get(client, server_.URL("/head"));
    // The row under the cap is finished here. Refused rows carry on below, where the client must
    // prove usable after the error.
    if (!r.refused) {
      ASSERT_THAT(got, IsOk());
      EXPECT_EQ(got->body, "x");
      continue;
    }
    ASSERT_THAT(got, FailsWith(ErrHeadTooLarge, HasSubstr("GET " + server_.URL("/head"))));
    EXPECT_TRUE(HasKind(got.error(), ErrorKind::kNetworkOp)) << got.error().text();
    // The client goes on with the next request.
    server_.Serve("/next", {.body = "next"});
    Result<Got> next = Get(client, server_.URL("/next"));
    ASSERT_THAT(next, IsOk());
    EXPECT_EQ(next->body, "next");
  }
}

TEST_F(HttpTest, StallsRunIntoTimeLimits) {
  struct Row {
    const char* name;
    Reply reply;
    Duration header_timeout;
    Duration idle_timeout;
    Error want;
  };
  // Row one has the idle limit at 0s, which must mean no limit, or it would fire before the header
  // limit. In row two the idle limit is the shorter and wins while no head has come. In row three
  // the head and 3 of 6 bytes arrive, so only the idle limit can still apply.
  const Row rows[] = {
      {"no headers, header limit", {.body = "x", .stall_before_headers = kForever}, 200ms, 0s, ErrHeaderTimeout},
      {"no headers, idle limit shorter", {.body = "x", .stall_before_headers = kForever}, 2s, 200ms, ErrIdleTimeout},
      {"stall mid-body", {.body = "abcdef", .stall_after = 3, .stall = kForever}, 2s, 200ms, ErrIdleTimeout},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Options o = Opts();
    o.header_timeout = r.header_timeout;
    o.idle_timeout = r.idle_timeout;
    // Limits are given to the client at construction, so each row needs a client of its own.
    Client client(o);
    server_.Serve("/stall", r.reply);
    auto start = Clock::now();
    Result<Got> got = Get(client, server_.URL("/stall"));
    EXPECT_THAT(got, FailsWith(r.want));
    EXPECT_TRUE(HasKind(got.error(), ErrorKind::kTimeout)) << got.error().text();
    // The limit under test is 200 ms, which leaves ample slack, yet the bound stays below the 2 s
    // of the other limit. A client that obeyed the wrong limit would fail here.
    EXPECT_LT(Clock::now() - start, 1500ms);
  }
}

TEST_F(HttpTest, SlowDripWithinIdleTimeDoesNotTimeOut) {
  Options o = Opts();
  o.idle_timeout = 1s;
  // The header limit is lowered as well: the body takes about 1.65 s (11 gaps of 150 ms), so a
  // header limit that kept running after the head would fire.
  o.header_timeout = 1s;
  Client client(o);
  // 12 bytes, 150 ms apart: far longer in total than the idle time, never silent that long.
  server_.Serve("/drip", {.body = "drip-drip-ok", .drip = milliseconds(150)});
  Result<Got> got = Get(client, server_.URL("/drip"));
  ASSERT_THAT(got, IsOk());
  EXPECT_EQ(got->body, "drip-drip-ok");
}

TEST_F(HttpTest, WholeRequestLimitCoversTheBody) {
  Client client(Opts());
  // Forty bytes at 20 ms each take about 800 ms, four times the request limit, while no single gap
  // comes near the 2 s idle limit. Only the whole-request limit can end this read.
  server_.Serve("/slow", {.body = std::string(40, 'x'), .drip = milliseconds(20)});
  // The head comes at once, so Do returns well within the 200 ms; the limit has to keep running
  // after that to catch the body.
  ResponsePtr resp = *client.Do(Context::Background(), {.url = server_.URL("/slow"), .timeout = 200ms});
  EXPECT_THAT(resp->ReadAll(1 << 20), FailsWith(ErrRequestTimeout));
}

TEST_F(HttpTest, RedirectsAreNotFollowedByTheClient) {
  Client client(Opts());
  server_.Serve("/from", {.status = 302, .headers = {{"Location", "/to"}}, .body = "moved"});
  server_.Serve("/to", {.body = "target"});
  ResponsePtr resp = *client.Do(Context::Background(), {.url = server_.URL("/from")});
  EXPECT_EQ(resp->status(), 302);
  // The location is given just as the server sent it, not resolved against the request URL.
  EXPECT_EQ(resp->location(), "/to");
  EXPECT_EQ(server_.Requests("/to"), 0);
}

TEST_F(HttpTest, FollowAsksThePolicyForEachHop) {
  Client client(Opts());
  std::vector<std::string> asked;
  // The wrapper records each hop and passes the decision on to the default policy. Here via holds
  // the URLs already requested, so its size is 1 at the first redirect and 2 at the second.
  client.SetRedirectPolicy([&](const URL& next, const std::vector<URL>& via) -> Error {
    asked.push_back(fmt::format("{}<-{}", next.path, via.size()));
    return DefaultRedirectPolicy()(next, via);
  });
  // The relative "r2" must resolve against /r1 to /r2, while the next hop gives an absolute URL,
  // so both forms are covered.
  server_.Serve("/r1", {.status = 301, .headers = {{"Location", "r2"}}});
  server_.Serve("/r2", {.status = 307, .headers = {{"Location", server_.URL("/end")}}});
  server_.Serve("/end", {.body = "arrived"});
  Result<ResponsePtr> resp = Follow(Context::Background(), client, {.url = server_.URL("/r1")});
  ASSERT_THAT(resp, IsOk());
  EXPECT_EQ((*resp)->status(), 200);
  // The response reports the URL of the last hop, not the one first asked for.
  EXPECT_EQ((*resp)->url().path, "/end");
  EXPECT_EQ(*(*resp)->ReadAll(100), "arrived");
  EXPECT_THAT(asked, testing::ElementsAre("/r2<-1", "/end<-2"));
}

TEST_F(HttpTest, FollowTurnsPostIntoGetOn303AndKeepsItOn307) {
  Client client(Opts());
  server_.Serve("/post303", {.status = 303, .headers = {{"Location", "/landing"}}});
  server_.Serve("/post307", {.status = 307, .headers = {{"Location", "/landing"}}});
  server_.Serve("/landing", {.body = "ok"});
  for (const char* path : {"/post303", "/post307"}) {
    SCOPED_TRACE(path);
    Request req{.method = Method::kPost, .url = server_.URL(path), .headers = {{"Content-Type", "text/plain"}}, .body = "payload"};
    ASSERT_THAT(Follow(Context::Background(), client, req), IsOk());
  }
  std::vector<testing_support::ReceivedRequest> got = server_.Received();
  // Each Follow makes two requests, in order: POST /post303, then /landing, then POST /post307,
  // then /landing. Indexes 1 and 3 are therefore the requests after the redirects.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[1].method, "GET");
  EXPECT_EQ(got[1].body, "");
  EXPECT_EQ(got[3].method, "POST");
  EXPECT_EQ(got[3].body, "payload");
}

TEST_F(HttpTest, FollowStopsAtTheFifthRedirect) {
  Client client(Opts());
  server_.Serve("/done", {.body = "done"});
  // A chain of n redirects: /n -> /n-1 -> ... -> /1 -> /done.
  for (int i = 1; i <= 5; ++i)
    server_.Serve("/" + std::to_string(i), {.status = 302, .headers = {{"Location", i == 1 ? "/done" : "/" + std::to_string(i - 1)}}});
  // Starting at /4 the hops go to /3, /2, /1 and /done, which is four redirects and still allowed.
  // Starting at /5 makes the step to /done the fifth.
  Result<ResponsePtr> four = Follow(Context::Background(), client, {.url = server_.URL("/4")});
  ASSERT_THAT(four, IsOk());
  EXPECT_EQ((*four)->status(), 200);
  EXPECT_THAT(Follow(Context::Background(), client, {.url = server_.URL("/5")}),
              FailsWith(ErrRedirect, HasSubstr("too many redirects")));
  // The single hit comes from the chain of four; the chain of five is stopped before its last
  // target is requested.
  EXPECT_EQ(server_.Requests("/done"), 1);
}

// The policy is called directly, without a network. The list stands for the URLs already visited,
// which the policy needs in order to notice a change of scheme; an empty Error allows the hop.
TEST(RedirectPolicy, RefusesDowngradesAndOtherSchemes) {
  RedirectPolicy policy = DefaultRedirectPolicy();
  std::vector<URL> from_https = {*ParseURL("https://example.org/a")};
  std::vector<URL> from_http = {*ParseURL("http://example.org/a")};
  EXPECT_THAT(policy(*ParseURL("http://example.org/b"), from_https), FailsWith(ErrRedirect, HasSubstr("https to http")));
  EXPECT_THAT(policy(*ParseURL("ftp://example.org/b"), from_http), FailsWith(ErrRedirect));
  // The scheme rule works one way: going up from http to https passes, and so does a change of
  // host that stays on https.
  EXPECT_THAT(policy(*ParseURL("https://example.org/b"), from_http), IsOk());
  EXPECT_THAT(policy(*ParseURL("https://other.example/b"), from_https), IsOk());
}

TEST_F(HttpTest, ConnectionsAreReused) {
  Client client(Opts());
  server_.Serve("/k", {.body = "keep"});
  // Get reads each body to its end, which leaves the connection free for the next request; all
  // three can then share one.
  for (int i = 0; i < 3; ++i) ASSERT_THAT(Get(client, server_.URL("/k")), IsOk());
  EXPECT_EQ(server_.Connections(), 1);

  // A server that closes after each reply gets a fresh connection each time, and the
  // client does not trip over the closed one.
  TestServer closing;
  closing.Serve("/c", {.body = "bye", .close = true});
  for (int i = 0; i < 3; ++i) {
    Result<Got> got = Get(client, closing.URL("/c"));
    ASSERT_THAT(got, IsOk());
    EXPECT_EQ(got->body, "bye");
  }
  EXPECT_EQ(closing.Connections(), 3);
}

TEST_F(HttpTest, IdleConnectionsPerHostAreLimited) {
  if (OnWine()) GTEST_SKIP() << "WinHTTP keeps its own connection pool, and Wine ignores its per-server limit";
  Options o = Opts();
  o.max_idle_per_host = 1;
  Client client(o);
  // Slow enough that both requests of a round are open at once.
  server_.Serve("/slow", {.body = "x", .stall_before_headers = milliseconds(150)});
  // Runs two overlapping requests, each needing its own connection, and joins the thread before
  // returning so that both have finished when the connections are counted.
  auto round = [&] {
    std::thread other([&] { EXPECT_THAT(Get(client, server_.URL("/slow")), IsOk()); });
    EXPECT_THAT(Get(client, server_.URL("/slow")), IsOk());
    other.join();
  };
  round();
  EXPECT_EQ(server_.Connections(), 2);
  // Only one of the two was kept: the next round reuses it and opens one more.
  round();
  // The total is 2 from the first round plus 1 new. Keeping both idle connections would leave it
  // at 2, and keeping none would make it 4.
  EXPECT_EQ(server_.Connections(), 3);
}

TEST_F(HttpTest, ParallelRequests) {
  Options o = Opts();
  o.max_idle_per_host = 8;
  Client client(o);
  // Each path has its own length and letter, so a mix-up between connections shows: request 5 asks
  // for /p1 and must get 1001 times 'b'.
  for (int i = 0; i < 4; ++i) server_.Serve("/p" + std::to_string(i), {.body = std::string(1000 + i, static_cast<char>('a' + i))});
  constexpr int kRequests = 32;
  std::vector<std::thread> threads;
  // The vectors are sized before any thread starts and each thread writes only its own slot, so no
  // lock is needed. An untouched slot in errors stays an empty Error, which counts as ok.
  std::vector<std::string> bodies(kRequests);
  std::vector<Error> errors(kRequests);
  for (int i = 0; i < kRequests; ++i) {
    threads.emplace_back([&, i] {
      Result<Got> got = Get(client, server_.URL("/p" + std::to_string(i % 4)));
      if (got)
        bodies[i] = got->body;
      else
        errors[i] = got.error();
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kRequests; ++i) {
    SCOPED_TRACE(i);
    EXPECT_THAT(errors[i], IsOk());
    EXPECT_EQ(bodies[i], std::string(1000 + i % 4, static_cast<char>('a' + i % 4)));
  }
  EXPECT_EQ(server_.Received().size(), static_cast<size_t>(kRequests));
}

TEST_F(HttpTest, CancelAbortsPromptly) {
  struct Row {
    const char* name;
    Reply reply;
  };
  const Row rows[] = {
      {"waiting for headers", {.body = "x", .stall_before_headers = kForever}},
      {"reading the body", {.body = "abcdef", .stall_after = 2, .stall = kForever}},
  };
  Options o = Opts();
  // Both limits are raised far above the 100 ms after which the cancel comes, so a time-out cannot
  // end the wait in its place.
  o.header_timeout = 10s;
  o.idle_timeout = 10s;
  Client client(o);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    server_.Serve("/hang", r.reply);
    auto [ctx, cancel] = WithCancel(Context::Background());
    std::atomic<int64_t> canceled_at{0};
    std::thread canceler([&, cancel = cancel] {
      std::this_thread::sleep_for(100ms);
      // The time is stored before cancel is called; taken afterwards, it could be later than the
      // return it is compared with.
      canceled_at = Clock::now().time_since_epoch().count();
      cancel();
    });
    // The lambda gives BASE_TRY something to return from and covers both rows, whether Do or
    // ReadAll is the call that gets cancelled. The response is also destroyed inside it, so the
    // time to abandon the request counts in the measurement.
    Result<std::string> body = [&]() -> Result<std::string> {
      ResponsePtr resp = BASE_TRY(client.Do(ctx, {.url = server_.URL("/hang")}));
      return resp->ReadAll(1 << 20);
    }();
    auto returned = Clock::now();
    // The join comes before canceled_at is read, so the value is set even if the request ended
    // early.
    canceler.join();
    EXPECT_THAT(body, FailsWith(ErrCanceled));
    EXPECT_TRUE(HasKind(body.error(), ErrorKind::kCanceled));
    EXPECT_LT(returned - Clock::time_point(Clock::duration(canceled_at.load())), 2s);
  }
}

TEST_F(HttpTest, CallerDeadlineIsATimeout) {
  Client client(Opts());
  server_.Serve("/hang", {.body = "x", .stall_before_headers = kForever});
  auto [ctx, cancel] = WithTimeout(Context::Background(), 150ms);
  // The 150 ms deadline belongs to the caller's context, so it must surface as
  // ErrDeadlineExceeded, unlike the request's own limit, which gives ErrRequestTimeout. Both are
  // of the time-out kind, not the cancelled kind.
  Result<ResponsePtr> resp = client.Do(ctx, {.url = server_.URL("/hang")});
  cancel();
  EXPECT_THAT(resp, FailsWith(ErrDeadlineExceeded));
  EXPECT_TRUE(HasKind(resp.error(), ErrorKind::kTimeout));
}

TEST_F(HttpTest, RefusedConnectionIsANetworkError) {
  // Starting a server and stopping it yields a port that this program has opened but where nothing
  // listens any more.
  TestServer gone;
  std::string url = gone.URL("/x");
  gone.Stop();
  Client client(Opts());
  Result<ResponsePtr> resp = client.Do(Context::Background(), {.url = url});
  ASSERT_FALSE(resp.has_value());
  EXPECT_TRUE(HasKind(resp.error(), ErrorKind::kNetworkOp)) << resp.error().text();
  // The system's own error code must survive the wrapping, so that callers can still find it in
  // the chain.
  EXPECT_TRUE(FirstSysCode(resp.error()).has_value());
  EXPECT_THAT(resp.error().text(), HasSubstr("GET " + url));
}

TEST_F(HttpTest, BadURLsFailBeforeAnyRequest) {
  Client client(Opts());
  // The cases are a foreign scheme, a URL with neither scheme nor host, an empty host, and an
  // unescaped space in the path.
  for (const char* url : {"ftp://127.0.0.1/x", "/relative", "http:///nohost", "http://127.0.0.1/a b"}) {
    SCOPED_TRACE(url);
    EXPECT_THAT(client.Do(Context::Background(), {.url = url}), FailsWith(ErrBadURL));
  }
}

TEST_F(HttpTest, PostBodyAndHeadersReachTheServer) {
  Client client(Opts());
  server_.Serve("/report", {.body = "thanks"});
  Request req{.method = Method::kPost,
              .url = server_.URL("/report?kind=crash"),
              .headers = {{"Content-Type", "application/json"}},
              .body = R"({"kind":"crash"})"};
  ResponsePtr resp = *client.Do(Context::Background(), req);
  EXPECT_EQ(*resp->ReadAll(100), "thanks");
  // A request's own User-Agent wins over the client's.
  ASSERT_THAT(client.Do(Context::Background(), {.url = server_.URL("/report"), .headers = {{"User-Agent", "other/2"}}}), IsOk());

  std::vector<testing_support::ReceivedRequest> got = server_.Received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].target, "/report?kind=crash");
  EXPECT_EQ(got[0].body, R"({"kind":"crash"})");
  EXPECT_EQ(got[0].Header("Content-Type"), "application/json");
  // The request sets no Content-Length; the client derives it from the body, and {"kind":"crash"}
  // is 16 bytes long.
  EXPECT_EQ(got[0].Header("Content-Length"), "16");
  EXPECT_EQ(got[0].Header("User-Agent"), "launcher-test/1");
  EXPECT_EQ(got[1].Header("User-Agent"), "other/2");
}

TEST_F(HttpTest, ProxyFromEnvironment) {
  TestServer proxy;
  proxy.EnableProxy();
  server_.Serve("/via", {.body = "proxied body"});
  std::string proxy_url = "http://" + proxy.HostPort();
  // The lower-case names are cleared too, so that values set on the machine cannot compete with
  // the upper-case ones the test sets.
  ScopedEnv clear_lower_http("http_proxy", nullptr);
  ScopedEnv clear_lower_no("no_proxy", nullptr);
  ScopedEnv http_proxy("HTTP_PROXY", proxy_url.c_str());
  auto from_env = [] {
    Options o = Opts();
    // Opts sets an empty ProxyConfig, which means no proxy. Removing it altogether is what makes
    // the client consult the environment.
    o.proxy.reset();
    return o;
  };
  {
    // Listed in NO_PROXY: straight to the server.
    ScopedEnv no_proxy("NO_PROXY", "localhost, 127.0.0.1");
    Client client(from_env());
    ASSERT_THAT(Get(client, server_.URL("/via")), IsOk());
    EXPECT_EQ(proxy.Received().size(), 0u);
    EXPECT_EQ(server_.Requests("/via"), 1);
  }
  ScopedEnv no_proxy("NO_PROXY", "example.org, .internal");
  Client client(from_env());
  Result<Got> got = Get(client, server_.URL("/via"));
  ASSERT_THAT(got, IsOk());
  std::vector<testing_support::ReceivedRequest> seen = proxy.Received();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Header("User-Agent"), "launcher-test/1");
  if (OnWine())
    GTEST_SKIP() << "Wine's WinHTTP sends an origin-form request line (\"GET /via\") to a named proxy, so the "
                    "proxy cannot forward it; that the request went to the proxy is checked above";
  EXPECT_TRUE(seen[0].proxied);
  // A proxied request carries the whole URL in its request line instead of just the path, which
  // tells the proxy where to forward it.
  EXPECT_EQ(seen[0].target, server_.URL("/via"));
  EXPECT_EQ(got->body, "proxied body");
  // One request came straight from the block above and the other through the proxy.
  EXPECT_EQ(server_.Requests("/via"), 2);
}

TEST(ProxyConfig, BypassRules) {
  // The list mixes the accepted forms: a leading space, a dot prefix, an entry with a port and a
  // bracketed IPv6 address. One proxy is given as a URL and the other as bare host and port.
  ProxyConfig p{.http_proxy = "http://proxy:3128/", .https_proxy = "secure:8443", .no_proxy = " example.org,.corp,10.0.0.1:8080,[::1]"};
  struct Row {
    const char* url;
    const char* want;  // the proxy, or "" for direct
  };
  const Row rows[] = {
      {"http://other.net/", "proxy:3128"},
      {"https://other.net/", "secure:8443"},
      {"http://example.org/", ""},
      {"http://www.EXAMPLE.org/", ""},  // subdomain, letter case ignored
      {"http://notexample.org/", "proxy:3128"},
      {"http://corp/", ""},
      {"http://a.corp/", ""},
      {"http://10.0.0.1:8080/", ""},
      {"http://10.0.0.1/", "proxy:3128"},  // another port
      {"http://[::1]:99/", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.url);
    EXPECT_EQ(p.ProxyFor(*ParseURL(r.url)), r.want);
  }
  ProxyConfig all{.http_proxy = "p:1", .no_proxy = "*"};
  EXPECT_EQ(all.ProxyFor(*ParseURL("http://x/")), "");
}

TEST(ProbeTCP, OpenClosedAndCanceled) {
  TestServer open;
  EXPECT_THAT(ProbeTCP(Context::Background(), "127.0.0.1", open.port(), 1s), IsOk());

  TestServer gone;
  // The port is noted while the server is still running, then the server is stopped so that the
  // probe meets a closed port.
  int port = gone.port();
  gone.Stop();
  Error refused = ProbeTCP(Context::Background(), "127.0.0.1", port, 1s);
  ASSERT_TRUE(refused);
  EXPECT_TRUE(HasKind(refused, ErrorKind::kNetworkOp)) << refused.text();

  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  // The port is open, so the probe would succeed but for the context, which was cancelled before
  // the call; the cancel has to win.
  Error canceled = ProbeTCP(ctx, "127.0.0.1", open.port(), 1s);
  EXPECT_THAT(canceled, FailsWith(ErrCanceled));
  EXPECT_TRUE(HasKind(canceled, ErrorKind::kCanceled));
}

// The test programs' guard: a connection goes only to a port this program opened. Anything
// else (here the development configuration's website and login server) is refused before
// it opens and fails the test; the refusing port refuses at once, and the silent server
// lets a connection neither open nor fail.
TEST(ConnectGuard, OnlyThePortsATestOpenedAreReached) {
  Client client(Options{.proxy = ProxyConfig{}});
  Result<ResponsePtr> site;
  // The macro catches the failure the guard reports and demands that there is one with this text.
  // It sees only failures raised on the calling thread. The result is stored outside it so that
  // the error the caller receives can be checked too.
  EXPECT_NONFATAL_FAILURE(site = client.Do(Context::Background(), {.url = "http://127.0.0.1:8160/api/launcher.json"}),
                          "connection to 127.0.0.1:8160 refused by the test guard");
  ASSERT_FALSE(site.has_value());
  EXPECT_TRUE(HasKind(site.error(), ErrorKind::kNetworkOp)) << site.error().text();
  Error login;
  EXPECT_NONFATAL_FAILURE(login = ProbeTCP(Context::Background(), "127.0.0.1", 1237, 1s),
                          "connection to 127.0.0.1:1237 refused by the test guard");
  EXPECT_TRUE(HasKind(login, ErrorKind::kNetworkOp)) << login.text();
  Error elsewhere;
  EXPECT_NONFATAL_FAILURE(elsewhere = ProbeTCP(Context::Background(), "192.0.2.1", 1237, 1s),
                          "connection to 192.0.2.1:1237 refused by the test guard");

  TestServer open;
  EXPECT_THAT(ProbeTCP(Context::Background(), "localhost", open.port(), 1s), IsOk());
  const auto start = Clock::now();
  Error refused = ProbeTCP(Context::Background(), "127.0.0.1", testing_support::RefusingPort(), 5s);
  EXPECT_TRUE(HasKind(refused, ErrorKind::kNetworkOp)) << refused.text();
  // A port of the test program's own must be refused by the system and not by the guard, whose
  // message would otherwise appear here.
  EXPECT_THAT(refused.text(), testing::Not(HasSubstr("test guard")));
  // The bound is well below the 5 s given to the probe, so a time-out cannot pass for a refusal.
  EXPECT_LT(Clock::now() - start, 2s) << "the refusing port refuses at once";
  testing_support::SilentServer silent;
  Error silence = ProbeTCP(Context::Background(), "127.0.0.1", silent.port(), 300ms);
  // With neither an answer nor a refusal, the probe has to end by its own 300 ms limit and report
  // a time-out, not a network failure.
  EXPECT_TRUE(HasKind(silence, ErrorKind::kTimeout)) << silence.text();
}

}  // namespace
}  // namespace base::http
