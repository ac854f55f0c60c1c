/*
 * Checks the launcher's feed from text cleaning up to the network. The parsing cases hand a JSON
 * document straight to ParseLauncherInfo and show which faults cost one field, which cost a list
 * item and which refuse the whole document. The fetch cases share a fixture with a local HTTP
 * server and a temporary cache folder, and follow a body through the parser into the cache file
 * and back. The rest covers link, version and cache path rules and the probe of a server address.
 */
#include "launcher/app/core/feed.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/http/http.h"
#include "base/json.h"
#include "base/text.h"
#include "testing/http/test_server.h"
#include "testing/matchers.h"
#include "testing/nested_json.h"
#include "testing/temp_dir.h"
#include "updates/fsutil/fsutil.h"

namespace app {
namespace {

using testing::HasSubstr;
using testing::StartsWith;
using testing_support::FailsWith;
using testing_support::FailsWithText;
using testing_support::NestedArrays;
using testing_support::TempDir;
using testing_support::TestServer;

// Length in code points: DecodeUtf8 moves i forward, and the loop ends at its first negative
// result. The mark "…" counts as 1 here, where size() would count 3 bytes.
size_t CodePoints(std::string_view s) {
  size_t n = 0, i = 0;
  while (base::DecodeUtf8(s, i) >= 0) ++n;
  return n;
}

// A JSON list with the ids 0 to count - 1, or "[]" for a count of 0. The title goes in unescaped,
// so the C++ text " \\n " reaches the parser as a JSON line break escape.
std::string NewsList(int count, const std::string& title = "t") {
  std::string out = "[";
  for (int i = 0; i < count; ++i) out += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"title":")" + title + "\"}";
  return out + "]";
}

// Runs of blanks and control characters shrink to one blank and vanish at both ends. The first
// input is split after \x7f because a hex escape would take in the "c" as another digit.
TEST(CleanTextTest, Table) {
  const struct {
    std::string in;
    // Counted in code points without the mark: "abcdef" with limit 3 keeps three letters and then
    // gains "…", so the result can be one longer than the limit.
    size_t limit;
    std::string want;
  } cases[] = {
      {"  a \t\r\n b\x7f" "c  ", 100, "a b c"},  // every control byte and DEL splits
      {"one\n\ntwo  three", 100, "one two three"},
      {"", 10, ""},
      {" \t\n", 10, ""},
      {"abcdef", 3, "abc…"},
      {"abc", 3, "abc"},                      // exactly the limit: no mark
      {"привет мир", 6, "привет…"},            // code points, not bytes
      {"ab" "\xC2\xA0" "cd", 100, "ab\xC2\xA0" "cd"},  // a no-break space is no ASCII blank
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cleanText(c.in, c.limit), c.want);
  }
}

TEST(ParseLauncherInfoTest, CleansAndLimits) {
  const std::string longTitle(250, 'x');
  // The delimiter j is needed because the document contains a closing parenthesis followed by a
  // quote, after alert(1), which would end a plain raw string.
  const std::string doc = R"j({
    "server": {"name": "  Quel\n\nmark   x5 ", "online": true, "players": 17, "rates": "x5  exp"},
    "news": [
      {"id": 7, "title": ")j" + longTitle + R"j(", "summary": "a\n b", "url": "javascript:alert(1)", "image": "HTTPS://cdn.example/p.png"},
      {"id": "7", "title": "line\none  two", "url": "https://user@site.example/x"},
      {"id": " \"7\" ", "title": "quoted"},
      {"id": 3, "title": " \t ", "summary": "dropped: blank title"},
      {"id": "x7", "title": "bad id", "url": "https://site.example/)j" + std::string(3000, 'a') + R"j("},
      {"id": 7.5, "title": "fraction", "url": "https://site.example/ok"},
      {"id": true, "title": "bool id"}
    ],
    "links": {"SHOP": "https://site.example/shop"},
    "Launcher": {"min": "1.2.0", "url": "https://site.example/l.exe", "version": "1.3", "sha256": "ab"}
  })j";
  base::Result<LauncherInfo> info = ParseLauncherInfo(doc);
  ASSERT_THAT(info, testing_support::IsOk());
  EXPECT_EQ(info->Server.Name, "Quel mark x5");
  EXPECT_EQ(info->Server.Online, true);
  EXPECT_EQ(info->Server.Players, 17);
  EXPECT_EQ(info->Server.Rates, "x5 exp");
  // Seven items go in and the one with the blank title is dropped, so later results stand one
  // place earlier than their input: News[3] is the item with id "x7".
  ASSERT_EQ(info->News.size(), 6u);
  EXPECT_EQ(info->News[0].ID, 7);
  // The 250 letters are cut to 200, and the mark adds one.
  EXPECT_EQ(CodePoints(info->News[0].Title), 201u);
  EXPECT_THAT(info->News[0].Title, testing::EndsWith("…"));
  EXPECT_EQ(info->News[0].Summary, "a b");
  EXPECT_EQ(info->News[0].URL, "");  // script scheme
  EXPECT_EQ(info->News[0].Image, "HTTPS://cdn.example/p.png");
  EXPECT_EQ(info->News[1].ID, 7);
  EXPECT_EQ(info->News[1].Title, "line one two");
  EXPECT_EQ(info->News[1].URL, "");  // user name
  EXPECT_EQ(info->News[2].ID, 7);  // quotes and blanks around it removed
  // An id that is no whole number becomes 0 and its item stays; the ids 7.5 and true below do the
  // same.
  EXPECT_EQ(info->News[3].ID, 0);
  EXPECT_EQ(info->News[3].URL, "");  // longer than 2048 bytes
  EXPECT_EQ(info->News[4].ID, 0);
  EXPECT_EQ(info->News[4].URL, "https://site.example/ok");
  EXPECT_EQ(info->News[5].ID, 0);
  EXPECT_EQ(info->Links.Shop, "https://site.example/shop");
  EXPECT_EQ(info->Launcher.Min, "1.2.0");
  EXPECT_EQ(info->Launcher.SHA256, "ab");
}

// A player count outside 0 to 1000000, or with a fraction, leaves the field unset while the
// document is still accepted; a count sent as text refuses it, as the Refusals test shows. The
// nesting case asks for kMaxDepth - 1 arrays because the object around them is a level too.
TEST(ParseLauncherInfoTest, DocumentLevelCases) {
  const struct {
    const char* name;
    std::string doc;
    size_t news;
    std::optional<int64_t> players;
  } cases[] = {
      {"byte order mark", "\xEF\xBB\xBF{\"ok\": true, \"news\": " + NewsList(2) + "}", 2, std::nullopt},
      {"no ok member", "{\"news\": " + NewsList(1) + "}", 1, std::nullopt},
      {"40 items keep 30", "{\"news\": " + NewsList(40) + "}", 30, std::nullopt},
      {"blank titles among the 30", "{\"news\": " + NewsList(40, " \\n ") + "}", 0, std::nullopt},
      {"players 0", R"({"server": {"players": 0}})", 0, 0},
      {"players at the limit", R"({"server": {"players": 1000000}})", 0, 1000000},
      {"players above", R"({"server": {"players": 1000001}})", 0, std::nullopt},
      {"players negative", R"({"server": {"players": -1}})", 0, std::nullopt},
      {"players beyond 64 bits", R"({"server": {"players": 1e30}})", 0, std::nullopt},
      {"players fraction", R"({"server": {"players": 3.5}})", 0, std::nullopt},
      {"nested up to the limit",
       R"({"x": )" + NestedArrays(base::json::kMaxDepth - 1) + R"(, "news": )" + NewsList(1) + "}", 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<LauncherInfo> info = ParseLauncherInfo(c.doc);
    ASSERT_THAT(info, testing_support::IsOk());
    EXPECT_EQ(info->News.size(), c.news);
    EXPECT_EQ(info->Server.Players, c.players);
  }

  // Fifteen events must be more than kMaxFeedEvents for the cut to show, so this number has to
  // grow if that limit reaches it.
  std::string events = "{\"events\": [";
  for (int i = 0; i < 15; ++i) events += std::string(i ? "," : "") + R"({"title": "e"})";
  base::Result<LauncherInfo> withEvents = ParseLauncherInfo(events + "]}");
  ASSERT_THAT(withEvents, testing_support::IsOk());
  EXPECT_EQ(withEvents->Events.size(), kMaxFeedEvents);
}

// The short labels (a news date, an event kind, the server's rates) are shown in one line
// too: they lose line breaks and control characters and are cut like the other texts.
TEST(ParseLauncherInfoTest, ShortLabelsAreCleanedAndCut) {
  const struct {
    const char* name;
    std::string sent;  // as written in the JSON document
    std::string want;
  } cases[] = {
      {"line breaks and control characters", R"(\r\n 2024-05-01\u0001\u007fx5\tx\n)", "2024-05-01 x5 x"},
      {"over-long", std::string(5000, 'd'), std::string(kMaxFeedLabel, 'd') + "…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string doc = R"({"server": {"rates": ")" + c.sent + R"("}, "news": [{"title": "t", "date": ")" + c.sent +
                            R"("}], "events": [{"title": "e", "kind": ")" + c.sent + R"("}]})";
    base::Result<LauncherInfo> info = ParseLauncherInfo(doc);
    ASSERT_THAT(info, testing_support::IsOk());
    EXPECT_EQ(info->Server.Rates, c.want);
    ASSERT_EQ(info->News.size(), 1u);
    EXPECT_EQ(info->News[0].Date, c.want);
    ASSERT_EQ(info->Events.size(), 1u);
    EXPECT_EQ(info->Events[0].Kind, c.want);
  }
}

// The sample feed of make run and the end-to-end test reads whole: nothing dropped.
TEST(ParseLauncherInfoTest, TheSampleFeedReads) {
  base::Result<LauncherInfo> info = ParseLauncherInfo(testing_support::ReadFileOrDie(SAMPLE_FEED));
  ASSERT_THAT(info, testing_support::IsOk());
  EXPECT_EQ(info->Server.Online, true);
  EXPECT_EQ(info->News.size(), 3u);
  EXPECT_EQ(info->Events.size(), 2u);
  for (const NewsItem& n : info->News) EXPECT_THAT(n.URL, StartsWith("http://127.0.0.1:8160/")) << n.Title;
  EXPECT_EQ(info->Links.Register, "http://127.0.0.1:8160/register");
  EXPECT_EQ(info->Launcher.Min, "");
}

// Here one fault refuses the whole document, unlike a bad link or id, which costs only its own
// field. Input that ends too early, the empty text included, gives ErrTruncated. The 20000 nested
// arrays must end in an error and not exhaust the stack, and the valid server member after them is
// not salvaged.
TEST(ParseLauncherInfoTest, Refusals) {
  const struct {
    const char* name;
    std::string doc;
    base::Error want;
  } cases[] = {
      {"ok false", R"({"ok": false, "news": []})", ErrFeedNotOK},
      {"not json", "<html>", base::json::ErrSyntax},
      {"cut off", R"({"news": [{"title": "a")", base::json::ErrTruncated},
      {"empty", "", base::json::ErrTruncated},
      {"ok of the wrong type", R"({"ok": "yes"})", base::json::ErrType},
      {"news not a list", R"({"news": {}})", base::json::ErrType},
      {"title a number", R"({"news": [{"title": 5}]})", base::json::ErrType},
      {"players a text", R"({"server": {"players": "12"}})", base::json::ErrType},
      {"links a list", R"({"links": []})", base::json::ErrType},
      {"nested too deep", R"({"x": )" + NestedArrays(20000) + R"(, "server": {"name": "ok"}})", base::json::ErrSyntax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(ParseLauncherInfo(c.doc), FailsWith(c.want));
  }
}

// The extension of the decoded path decides, in any letter case and with a slash at the end
// ignored. An address that does not parse gives true, so a caller that refuses executable links
// refuses it as well.
TEST(ExecutableLinkTest, Table) {
  const struct {
    const char* in;
    bool want;
  } cases[] = {
      {"https://site.example/files/setup.EXE/", true},
      {"https://site.example/files/setup%2Eexe", true},  // the decoded path counts
      {"https://site.example/a.7z?x=1", true},
      {"https://site.example/game.img", true},
      {"https://site.example/news.html", false},
      {"https://site.example/exe", false},
      {"https://site.example/page?file=a.exe", false},  // the query is no path
      {"https://site.example/", false},
      {"http://exa mple.org/a", true},  // does not parse
      {"::", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ExecutableLink(c.in), c.want);
  }
}

// Parts compare as numbers, so 10 beats 9, and missing parts count as 0, so 1.2 and 1.2.0 are
// equal in both directions. 18446744073709551614 is one below the largest unsigned 64-bit number,
// so a saturated candidate still beats it, while two saturated numbers are equal and neither is
// newer.
TEST(NewerVersionTest, Table) {
  const struct {
    const char* candidate;
    const char* current;
    bool want;
  } cases[] = {
      {"1.2.10", "1.2.9", true},
      {"v1.3", "1.2.99", true},
      {"1.2.0", "1.2", false},
      {"1.2", "1.2.0", false},
      {"1.3.0-beta", "1.2.9", true},
      {"1.2.9+build7", "1.2.9", false},
      {" 2.0 final", "1.9", true},
      {"", "1.0", false},
      {"   ", "0", false},
      {"1.x.5", "1.0.4", true},  // x counts as 0
      {"1.1.2", "1.1.2", false},
      {"99999999999999999999999", "18446744073709551614", true},  // saturates at the largest
      {"99999999999999999999999", "99999999999999999999998", false},  // both saturate
      {"1.0", "v1.0.1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.candidate) + " vs " + c.current);
    EXPECT_EQ(NewerVersion(c.candidate, c.current), c.want);
  }
}

TEST(FeedCachePathTest, PerLanguage) {
  EXPECT_THAT(FeedCachePath("cache", Lang::uk), testing::EndsWith("feed_uk.json"));
  EXPECT_NE(FeedCachePath("cache", Lang::ru), FeedCachePath("cache", Lang::en));
}

// Each test runs on a new fixture object, so requests received and files cached in one test are
// not seen by another.
class FetchTest : public testing::Test {
 protected:
  base::Result<LauncherInfo> Fetch(const std::string& url, Lang lang = Lang::ru) {
    return FetchLauncherInfo(base::Context::Background(), *client_, url, lang, cache_.path());
  }
  TestServer server_;
  TempDir cache_;
  std::shared_ptr<const base::http::Client> client_ = NewHTTPClient(std::chrono::seconds(6));
};

// The language joins the address with "?" when there is no query yet and with "&" after an
// existing one.
TEST_F(FetchTest, QueryAndHeader) {
  server_.Serve("/api/launcher.json", {.body = R"({"server": {"name": "Q"}})"});
  ASSERT_THAT(Fetch(server_.URL("/api/launcher.json")), testing_support::IsOk());
  ASSERT_THAT(Fetch(server_.URL("/api/launcher.json?v=2")), testing_support::IsOk());
  std::vector<testing_support::ReceivedRequest> got = server_.Received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].target, "/api/launcher.json?lang=ru");
  EXPECT_EQ(got[1].target, "/api/launcher.json?v=2&lang=ru");
  EXPECT_EQ(got[0].Header("Accept"), "application/json");
}

TEST_F(FetchTest, GoodBodyIsCachedByteForByteAndReadBack) {
  // The byte order mark, the uneven blanks and the final line break would be lost if the parsed
  // values were written out again, so equal bytes show that the received body was stored.
  const std::string body = "\xEF\xBB\xBF{ \"server\" : {\"name\": \"Quelmark\", \"players\": 5} }\n";
  server_.Serve("/feed", {.body = body});
  base::Result<LauncherInfo> info = Fetch(server_.URL("/feed"), Lang::uk);
  ASSERT_THAT(info, testing_support::IsOk());
  EXPECT_EQ(testing_support::ReadFileOrDie(FeedCachePath(cache_.path(), Lang::uk)), body);

  // Taken after the fetch has written the file, so without the minute taken off the cached time
  // would lie before this one.
  const auto before = std::chrono::system_clock::now() - std::chrono::minutes(1);
  base::Result<CachedInfo> cached = LoadCachedInfo(cache_.path(), Lang::uk);
  ASSERT_THAT(cached, testing_support::IsOk());
  EXPECT_EQ(cached->Info.Server.Name, "Quelmark");
  EXPECT_EQ(cached->Info.Server.Players, 5);
  EXPECT_GT(cached->At, before);
  EXPECT_FALSE(LoadCachedInfo(cache_.path(), Lang::en).has_value());  // another language: no file
}

TEST_F(FetchTest, FailuresLeaveTheCacheAlone) {
  const std::string path = FeedCachePath(cache_.path(), Lang::ru);
  testing_support::WriteFileOrDie(path, "{\"old\": true}");
  // The body is valid JSON, so the status alone has to make this fetch fail.
  server_.Serve("/missing", {.status = 404, .body = "{}"});
  EXPECT_THAT(Fetch(server_.URL("/missing")), FailsWithText(testing::Eq("launcher.json: HTTP 404")));
  server_.Serve("/off", {.body = R"({"ok": false})"});
  EXPECT_THAT(Fetch(server_.URL("/off")), FailsWith(ErrFeedNotOK));
  // A body over 2 MiB is cut there and so no longer parses.
  server_.Serve("/huge", {.body = R"({"server": {"rates": ")" + std::string(3 << 20, 'a') + "\"}}"});
  EXPECT_THAT(Fetch(server_.URL("/huge")), FailsWith(base::json::ErrTruncated));
  EXPECT_EQ(testing_support::ReadFileOrDie(path), "{\"old\": true}");
}

// The cache holds one fetched body; a file larger than any counts as no cache, unread.
TEST(LoadCachedInfoTest, ACacheOverItsLimitCountsAsNone) {
  TempDir dir;
  const std::string path = FeedCachePath(dir.path(), Lang::en);
  const std::string doc = R"({"server": {"name": "Quelmark"}})";
  // Blanks after the closing brace are legal JSON, so the padding makes the file exactly
  // kMaxFeedCache bytes long and still readable; the one extra blank below tips it over.
  const std::string atLimit = doc + std::string(static_cast<size_t>(kMaxFeedCache) - doc.size(), ' ');
  testing_support::WriteFileOrDie(path, atLimit);
  base::Result<CachedInfo> cached = LoadCachedInfo(dir.path(), Lang::en);
  ASSERT_THAT(cached, testing_support::IsOk());
  EXPECT_EQ(cached->Info.Server.Name, "Quelmark");

  testing_support::WriteFileOrDie(path, atLimit + " ");
  EXPECT_THAT(LoadCachedInfo(dir.path(), Lang::en), FailsWith(updates::fsutil::ErrTooLarge));
}

TEST_F(FetchTest, RedirectsAtMostFourAndNeverDownToHTTP) {
  // From /r0 to /r5 takes five redirects, one more than allowed, and /r5 itself answers with a
  // good body, so the count alone decides. /r1x jumps to /r4 and needs only two.
  for (int i = 0; i < 5; ++i)
    server_.Serve("/r" + std::to_string(i), {.status = 302, .headers = {{"Location", "/r" + std::to_string(i + 1)}}});
  server_.Serve("/r5", {.body = "{}"});
  server_.Serve("/r1x", {.status = 302, .headers = {{"Location", "/r4"}}});
  EXPECT_THAT(Fetch(server_.URL("/r1x")), testing_support::IsOk());  // two hops
  EXPECT_THAT(Fetch(server_.URL("/r0")), FailsWith(base::http::ErrRedirect, HasSubstr("too many")));
}

TEST(CheckServerTest, OpenClosedMalformedAndCanceled) {
  TestServer server;
  EXPECT_TRUE(CheckServer(base::Context::Background(), server.HostPort(), std::chrono::seconds(3)));
  // Copied before Stop so that the same port is tried again once nothing listens on it.
  const std::string addr = server.HostPort();
  server.Stop();
  EXPECT_FALSE(CheckServer(base::Context::Background(), addr, std::chrono::seconds(3)));
  for (const char* bad : {"", "127.0.0.1", "127.0.0.1:0", "127.0.0.1:99999", "127.0.0.1:x", "[::1"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(CheckServer(base::Context::Background(), bad, std::chrono::seconds(3)));
  }

  // A server that never answers; the cancel must end the wait early.
  testing_support::SilentServer silent;
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  std::thread canceler([cancel = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  // With 30 seconds allowed, only the cancel can end the wait within the bound below: 50 ms until
  // it is called and 250 ms for it to take effect.
  EXPECT_FALSE(CheckServer(ctx, silent.HostPort(), std::chrono::seconds(30)));
  // This check and the one above must not return early as an ASSERT would: destroying canceler
  // before its join ends the whole program.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250 + 50));
  canceler.join();
}

}  // namespace
}  // namespace app
