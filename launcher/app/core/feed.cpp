/*
 * Turns the launcher's feed, a JSON document fetched over HTTP or read back from a cache file per
 * language, into a LauncherInfo, and answers checks on links, versions and the login server.
 * FetchLauncherInfo and LoadCachedInfo both end in ParseLauncherInfo, so fresh and cached bytes
 * meet the same limits. There the codecs of docRecord fill a wireDoc, whose contents are then cut,
 * cleaned and moved into the result. The checks further down don't touch the feed document and
 * work on their arguments alone.
 */
#include "launcher/app/core/feed.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <limits>

#include "base/http/http.h"
#include "base/http/probe.h"
#include "base/http/url.h"
#include "base/json.h"
#include "base/path.h"
#include "base/text.h"
#include "launcher/app/core/urls.h"
#include "updates/fsutil/fsutil.h"

namespace app {

const base::Error ErrFeedNotOK = base::NewError("launcher.json: ok=false");

namespace {

namespace json = base::json;

// A player count: any number is accepted, one outside 0..kMaxPlayers (or not whole) reads
// as unknown; another type fails the document like any member of the wrong type.
json::Codec<std::optional<int64_t>> playersCodec() {
  return {
      .read = [](const json::Value& v, std::optional<int64_t>& out, const json::Where& where) -> base::Error {
        // Null leaves out as it was, which in a fresh wireDoc means no value, so null and an
        // absent member both read as unknown.
        if (json::internal::IsNull(v)) return {};
        int64_t n = 0;
        if (json::internal::ReadInt64(v, n, where, std::numeric_limits<int64_t>::min(),
                                      std::numeric_limits<int64_t>::max(), "int64")
                .ok()) {
          // The upper bound is inclusive: 1000000 is kept, while 1000001 and -1 become nullopt
          // without failing the document.
          out = n >= 0 && n <= kMaxPlayers ? std::optional<int64_t>(n) : std::nullopt;
          return {};
        }
        double d = 0;
        // Reached when the value did not read as a 64-bit integer. A number such as 12.5 still
        // reads as a double and gives unknown; for a value that is no number this read fails as
        // well, and its error fails the whole parse.
        BASE_TRY(json::internal::ReadDouble(v, d, where));
        out.reset();  // a fraction, or beyond 64 bits
        return {};
      },
      .write = [](json::Writer& w, const std::optional<int64_t>& in) {
        if (in) {
          w.Int(*in);
        } else {
          w.Null();
        }
      },
  };
}

// "7", " \"7\" " and 7 are 7; anything else that is no whole number is 0.
int64_t idFromText(std::string_view text) {
  // Blanks are trimmed again after each quote removed, so quotes nested in blanks come off too.
  // The quotes need not match or pair up.
  std::string_view t = base::TrimSpace(text);
  while (!t.empty() && (t.front() == '"' || t.front() == '\'')) t = base::TrimSpace(t.substr(1));
  while (!t.empty() && (t.back() == '"' || t.back() == '\'')) t = base::TrimSpace(t.substr(0, t.size() - 1));
  bool negative = false;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return 0;
  uint64_t n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 0;
    // Tests before multiplying, so n never passes the int64 maximum and the negation below cannot
    // overflow. With n = 922337203685477580 a next digit 7 still fits, while 8 lowers the bound to
    // 922337203685477579 and the id reads as 0. The lowest int64 has a magnitude one above the
    // maximum, so as text it reads as 0 too.
    if (n > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - (c - '0')) / 10) return 0;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return negative ? -static_cast<int64_t>(n) : static_cast<int64_t>(n);
}

// The one lenient member: an id of any type reads as a number or as 0.
json::Codec<int64_t> idCodec() {
  return {
      .read = [](const json::Value& v, int64_t& out, const json::Where& where) -> base::Error {
        // Set first because every path returns success: whatever the attempts below cannot read
        // leaves 0, and their errors are dropped so that a bad id never costs the whole feed.
        out = 0;
        int64_t n = 0;
        if (json::internal::ReadInt64(v, n, where, std::numeric_limits<int64_t>::min(),
                                      std::numeric_limits<int64_t>::max(), "int64")
                .ok()) {
          out = n;
          return {};
        }
        if (std::string s; json::internal::ReadString(v, s, where).ok()) {
          out = idFromText(s);
          return {};
        }
        double d = 0;
        // Accepts a whole number that came in a floating form. The bound of 9.0e18 lies below the
        // int64 maximum of about 9.22e18, which keeps the cast defined; NaN and infinities are
        // ruled out before it.
        if (json::internal::ReadDouble(v, d, where).ok() && std::isfinite(d) && d == std::trunc(d) &&
            std::fabs(d) < 9.0e18)
          out = static_cast<int64_t>(d);
        return {};
      },
      .write = [](json::Writer& w, int64_t in) { w.Int(in); },
  };
}

// The document as sent, before it is cleaned.
struct wireDoc {
  // Optional so that a document without "ok" can be told from one that says false; only the latter
  // is refused.
  std::optional<bool> ok;
  FeedServer server;
  std::vector<NewsItem> news;
  std::vector<APIEvent> events;
  FeedLinks links;
  FeedLauncher launcher;
};

const json::Record<wireDoc>& docRecord() {
  // Built once, on the first call; C++ makes the initialisation of a local static thread-safe, so
  // concurrent first parses are fine. A new feed member needs a line here as well as a field in
  // its struct.
  static const auto record = [] {
    auto server = json::Record<FeedServer>()
                      .Optional("name", &FeedServer::Name)
                      .Optional("online", &FeedServer::Online)
                      .Optional("players", &FeedServer::Players, playersCodec())
                      .Optional("rates", &FeedServer::Rates);
    auto news = json::Record<NewsItem>()
                    .Optional("id", &NewsItem::ID, idCodec())
                    .Optional("title", &NewsItem::Title)
                    .Optional("summary", &NewsItem::Summary)
                    .Optional("date", &NewsItem::Date)
                    .Optional("url", &NewsItem::URL)
                    .Optional("image", &NewsItem::Image);
    auto event = json::Record<APIEvent>()
                     .Optional("title", &APIEvent::Title)
                     .Optional("when", &APIEvent::When)
                     .Optional("at", &APIEvent::At)
                     .Optional("kind", &APIEvent::Kind);
    auto links = json::Record<FeedLinks>()
                     .Optional("site", &FeedLinks::Site)
                     .Optional("register", &FeedLinks::Register)
                     .Optional("cabinet", &FeedLinks::Cabinet)
                     .Optional("shop", &FeedLinks::Shop)
                     .Optional("guide", &FeedLinks::Guide)
                     .Optional("rules", &FeedLinks::Rules)
                     .Optional("files", &FeedLinks::Files)
                     .Optional("topup", &FeedLinks::TopUp)
                     .Optional("discord", &FeedLinks::Discord)
                     .Optional("telegram", &FeedLinks::Telegram);
    auto launcher = json::Record<FeedLauncher>()
                        .Optional("min", &FeedLauncher::Min)
                        .Optional("url", &FeedLauncher::URL)
                        .Optional("version", &FeedLauncher::Version)
                        .Optional("sha256", &FeedLauncher::SHA256);
    return json::Record<wireDoc>()
        .Optional("ok", &wireDoc::ok)
        .Optional("server", &wireDoc::server, server.codec())
        .Optional("news", &wireDoc::news, json::ListOf(news.codec()))
        .Optional("events", &wireDoc::events, json::ListOf(event.codec()))
        .Optional("links", &wireDoc::links, links.codec())
        .Optional("launcher", &wireDoc::launcher, launcher.codec());
  }();
  return record;
}

// Takes an unsigned char on purpose: as a signed char, the bytes of a multi-byte UTF-8 character
// would be negative and count as blank. As it is, they are 128 or more and such a character is
// never split.
bool isBlankByte(unsigned char c) { return c <= 32 || c == 127; }

}  // namespace

std::string cleanText(std::string_view text, size_t limit) {
  std::string out;
  // The joined text is never longer than the input, since each single blank put in stands for at
  // least one blank byte dropped.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isBlankByte(static_cast<unsigned char>(text[i]))) ++i;
    size_t start = i;
    while (i < text.size() && !isBlankByte(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) {
      // The blank goes before a piece, not after it, so leading and trailing blanks leave nothing:
      // " a\n\n b " becomes "a b".
      if (!out.empty()) out += ' ';
      out.append(text.substr(start, i - start));
    }
  }
  // Cut after limit code points, on a code point's edge.
  size_t at = 0;
  // Each decode moves at past one code point, and text that runs out within the limit is returned
  // whole. With limit 3, "abcd" stops at byte 3 and becomes "abc…"; "abc" also stops at 3, but
  // that is its end, so it is returned unchanged by the check below. The "…" comes on top of the
  // limit.
  for (size_t n = 0; n < limit; ++n) {
    if (base::DecodeUtf8(out, at) < 0) return out;
  }
  if (at >= out.size()) return out;
  out.resize(at);
  out += "…";
  return out;
}

base::Result<LauncherInfo> ParseLauncherInfo(std::string_view data) {
  if (data.starts_with("\xEF\xBB\xBF")) data.remove_prefix(3);
  wireDoc doc;
  BASE_TRY(json::Decode(data, docRecord(), doc, json::Utf8::kReplace));
  if (doc.ok && !*doc.ok) return ErrFeedNotOK;

  LauncherInfo info;
  // The cut comes before untitled items are dropped, so those use up places: if 5 of the first 30
  // have blank titles, 25 remain and the 31st is not brought in.
  if (doc.news.size() > kMaxNewsItems) doc.news.resize(kMaxNewsItems);
  for (NewsItem& item : doc.news) {
    item.Title = cleanText(item.Title, kMaxNewsTitle);
    // Tested after cleaning, so a title made only of blanks or control characters drops the item
    // as well.
    if (item.Title.empty()) continue;
    item.Summary = cleanText(item.Summary, kMaxNewsSummary);
    item.Date = cleanText(item.Date, kMaxFeedLabel);
    // A refused link only empties its field; the item itself is still shown.
    if (!SafeURL(item.URL)) item.URL.clear();
    if (!SafeURL(item.Image)) item.Image.clear();
    info.News.push_back(std::move(item));
  }
  if (doc.events.size() > kMaxFeedEvents) doc.events.resize(kMaxFeedEvents);
  // Only Kind is cleaned here. Title, When and At go on as sent, as do the links and the launcher
  // release below, so whoever uses them has to check them.
  for (APIEvent& e : doc.events) e.Kind = cleanText(e.Kind, kMaxFeedLabel);
  info.Events = std::move(doc.events);
  info.Server = std::move(doc.server);
  info.Server.Name = cleanText(info.Server.Name, kMaxServerName);
  info.Server.Rates = cleanText(info.Server.Rates, kMaxFeedLabel);
  info.Links = std::move(doc.links);
  info.Launcher = std::move(doc.launcher);
  return info;
}

std::shared_ptr<const base::http::Client> NewHTTPClient(base::Duration timeout) {
  base::http::Options o;
  o.timeout = timeout;
  o.connect_timeout = timeout;
  o.header_timeout = timeout;
  o.tcp_keepalive = std::chrono::seconds(30);
  o.max_idle_per_host = 4;
  o.idle_conn_timeout = std::chrono::seconds(60);
  // o.proxy unset: read from the environment when the client is made.
  auto client = std::make_shared<base::http::Client>(o);
  // Set before the client is handed out, because callers get a pointer to const and cannot change
  // the policy later.
  client->SetRedirectPolicy(base::http::DefaultRedirectPolicy(4));
  return client;
}

std::string FeedCachePath(std::string_view folder, Lang lang) {
  // Both the writing and the reading side take the name from here, so they agree on it, and a
  // fetch in one language leaves another's copy alone.
  return base::filepath::Join(folder, fmt::format("feed_{}.json", lang.Code()));
}

base::Result<LauncherInfo> FetchLauncherInfo(const base::Context& ctx, const base::http::Client& client,
                                             std::string_view feedURL, Lang lang, std::string_view cacheDir) {
  std::string url(feedURL);
  // A feed address with a query of its own keeps it: "launcher.json?x=1" goes on with "&lang=", a
  // plain "launcher.json" with "?lang=".
  url += url.find('?') == std::string::npos ? '?' : '&';
  url += "lang=" + base::http::EscapeQueryValue(lang.Code());
  base::http::Request req{.url = url};
  req.headers.Set("Accept", "application/json");
  base::http::ResponsePtr resp = BASE_TRY(base::http::Follow(ctx, client, std::move(req)));
  if (resp->status() != 200) return base::NewError(fmt::format("launcher.json: HTTP {}", resp->status()));
  std::string body = BASE_TRY(resp->ReadAll(kMaxFeedBody));
  resp->Close();
  // Parsing comes before the cache is written, so a body that is malformed or says ok=false
  // returns here and the last good copy stays. The raw body is stored rather than the cleaned
  // result, so loading it applies the cleaning again.
  LauncherInfo info = BASE_TRY(ParseLauncherInfo(body));
  if (!cacheDir.empty()) {
    const std::string dir(cacheDir);
    // The cache only spares the player an empty page next time: a folder or file that
    // cannot be written leaves the old copy, and the fresh feed is shown all the same.
    if (updates::fsutil::MkdirAll(dir).ok())
      base::IgnoreError(updates::fsutil::WriteAtomic(FeedCachePath(dir, lang), body, updates::fsutil::kFilePerm));
  }
  return info;
}

base::Result<CachedInfo> LoadCachedInfo(std::string_view cacheDir, Lang lang) {
  const std::string path = FeedCachePath(cacheDir, lang);
  std::string body = BASE_TRY(updates::fsutil::ReadAll(path, kMaxFeedCache));
  CachedInfo cached;
  // A failed Lstat is no error: At keeps its zero value and the feed is still returned.
  if (base::Result<updates::fsutil::FileInfo> st = updates::fsutil::Lstat(path)) cached.At = st->modified;
  cached.Info = BASE_TRY(ParseLauncherInfo(body));
  return cached;
}

bool ExecutableLink(std::string_view text) {
  static constexpr std::array<std::string_view, 26> kExtensions = {
      ".exe", ".msi", ".msix", ".appx", ".bat", ".cmd", ".com", ".scr", ".pif", ".ps1", ".vbs", ".vbe", ".js",
      ".jse", ".wsf", ".hta", ".lnk", ".jar", ".reg", ".cpl", ".dll", ".zip", ".7z",  ".rar", ".iso", ".img",
  };
  base::Result<base::http::URL> u = base::http::ParseURL(text);
  // A link that cannot be parsed counts as executable, which is the cautious answer.
  if (!u) return true;
  // Unescaping comes first, so "/Setup%2EEXE/" turns into "/setup.exe/", loses its slash and
  // matches ".exe". Only the path is looked at, so a host such as "quelmark.com" does not match
  // ".com".
  std::string path = base::AsciiLower(base::http::UnescapePath(u->path));
  while (path.ends_with('/')) path.pop_back();
  for (std::string_view ext : kExtensions) {
    if (path.ends_with(ext)) return true;
  }
  return false;
}

namespace {

std::vector<uint64_t> versionParts(std::string_view v) {
  v = base::TrimSpace(v);
  if (v.starts_with('v')) v.remove_prefix(1);
  // Drops any suffix: "v1.10.0-beta" gives 1, 10, 0 and so compares equal to "1.10.0". Without a
  // separator the search gives npos and the whole text stays.
  v = v.substr(0, v.find_first_of("-+ \t\r\n"));
  std::vector<uint64_t> parts;
  for (const std::string& part : base::Split(v, ".")) {
    uint64_t n = 0;
    bool whole = !part.empty();
    for (char c : part) {
      if (c < '0' || c > '9') {
        whole = false;
        break;
      }
      const uint64_t digit = static_cast<uint64_t>(c - '0');
      // Sticks at the largest value instead of wrapping, so an oversized part still compares as
      // large; once there, further digits keep it there.
      n = n > (std::numeric_limits<uint64_t>::max() - digit) / 10 ? std::numeric_limits<uint64_t>::max()
                                                                   : n * 10 + digit;
    }
    parts.push_back(whole ? n : 0);
  }
  return parts;
}

}  // namespace

bool NewerVersion(std::string_view candidate, std::string_view current) {
  if (base::TrimSpace(candidate).empty()) return false;
  const std::vector<uint64_t> a = versionParts(candidate), b = versionParts(current);
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    // Missing parts read as 0, so "1.2" equals "1.2.0". The first difference decides, by number
    // and not by text: "1.10.0" is newer than "1.9.5" because 10 > 9.
    const uint64_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

bool CheckServer(const base::Context& ctx, std::string_view address, base::Duration timeout) {
  // Read as the authority of a URL, so that "[::1]:1237" and the address rules are those of
  // every other address of the launcher.
  base::Result<base::http::URL> u = base::http::ParseURL("//" + std::string(address));
  // An address without a port is refused; there is no default. Five digits at most also keep the
  // sum below within an int: "100000" stops here, "65536" only at the range check.
  if (!u || u->host.empty() || u->port.empty() || u->port.size() > 5) return false;
  int port = 0;
  for (char c : u->port) port = port * 10 + (c - '0');
  if (port <= 0 || port > 65535) return false;
  return base::http::ProbeTCP(ctx, u->host, port, timeout).ok();
}

}  // namespace app
