// The launcher feed: the JSON document the game server's website publishes for the
// launcher (server name, state and player count, news, coming events, website links, the
// current launcher release), its request and its cache file; the HTTP client the feed and
// crash reports share; the link and version checks built on it; the login-server probe.
//
//   auto client = app::NewHTTPClient(6s);
//   base::Result<app::LauncherInfo> info =
//       app::FetchLauncherInfo(ctx, *client, "https://site.example/api/launcher.json", lang, cacheDir);
//   if (!info) info = app::LoadCachedInfo(cacheDir, lang) ... (the cached copy and its time)
//
// A feed is cleaned as it is read: texts that the views show in one line are collapsed and
// cut (cleanText), links that are not plain web links are removed, limits on lists and
// numbers are applied. The controller keeps the result and the views read it.
//
// Pure functions apart from FetchLauncherInfo (network, cache file), LoadCachedInfo (cache
// file) and CheckServer (network); all are safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "launcher/app/core/i18n.h"

namespace base::http {
class Client;
}

namespace app {

// ---------------------------------------------------------------------------------------
// The document.

// The limits of what the feed may carry and of the shown texts.
inline constexpr size_t kMaxNewsItems = 30;       // items looked at; the rest is ignored
inline constexpr size_t kMaxFeedEvents = 12;      // events kept
inline constexpr size_t kMaxServerName = 60;      // code points
inline constexpr size_t kMaxNewsTitle = 200;      // code points
inline constexpr size_t kMaxNewsSummary = 600;    // code points
// Code points of the texts shown as short labels: a news item's date (shown as written
// when it is no date), an event's kind and the server's rates. Far more than any real one,
// and they lose their line breaks and control characters too.
inline constexpr size_t kMaxFeedLabel = 200;
inline constexpr int64_t kMaxPlayers = 1000000;   // a count above this is unknown
inline constexpr size_t kMaxFeedBody = 2097152;   // bytes of a fetched body read (2 MiB)
// Bytes of the cache file read. The cache holds one fetched body, so never more than
// kMaxFeedBody; the room above it keeps that limit alone deciding what a cached copy holds.
// A larger file is none of the launcher's and counts as no cache.
inline constexpr int64_t kMaxFeedCache = kMaxFeedBody + 65536;

// "launcher.json: ok=false": the website marked the document as not to be used.
extern const base::Error ErrFeedNotOK;

struct FeedServer {
  std::string Name;              // cleaned, at most kMaxServerName code points
  std::optional<bool> Online;    // absent: unknown
  std::optional<int64_t> Players;  // absent: unknown (also when negative or too large)
  std::string Rates;             // cleaned, at most kMaxFeedLabel code points
};

struct NewsItem {
  int64_t ID = 0;       // 0 when the feed gave no whole number
  std::string Title;    // cleaned, never empty
  std::string Summary;  // cleaned
  std::string Date;     // cleaned, at most kMaxFeedLabel code points; shown through FormatDate
  std::string URL;      // empty unless SafeURL accepts it
  std::string Image;    // empty unless SafeURL accepts it
};

// One event as the feed sends it; the controller makes the shown list from it.
struct APIEvent {
  std::string Title;
  std::string When;  // a display text, "Sat 18:00"
  std::string At;    // RFC 3339, used when When is empty
  std::string Kind;  // a short category; cleaned, at most kMaxFeedLabel code points
};

// The website's pages and community links, as sent (the controller checks them before use).
struct FeedLinks {
  std::string Site, Register, Cabinet, Shop, Guide, Rules, Files, TopUp;
  std::string Discord, Telegram;
};

// The current launcher release.
struct FeedLauncher {
  std::string Min;      // oldest launcher version still supported; blank: none
  std::string URL;      // download address of the launcher
  std::string Version;  // kept, unused
  std::string SHA256;   // kept, unused
};

struct LauncherInfo {
  FeedServer Server;
  std::vector<NewsItem> News;     // at most kMaxNewsItems
  std::vector<APIEvent> Events;   // at most kMaxFeedEvents
  FeedLinks Links;
  FeedLauncher Launcher;
};

// Reads a feed document. A leading UTF-8 byte order mark is skipped; member names match in
// any letter case; unknown members are ignored. Fails with the JSON reader's error
// (base::json::ErrSyntax, ErrTruncated, or ErrType for a member of the wrong type: only a
// news item's "id" is read leniently), or with ErrFeedNotOK when "ok" is false.
base::Result<LauncherInfo> ParseLauncherInfo(std::string_view data);

// The text split at every character of code 32 or below and at 127, the empty pieces
// dropped and the rest joined with single blanks; longer than limit code points: the
// first limit and "…".
std::string cleanText(std::string_view text, size_t limit);

// ---------------------------------------------------------------------------------------
// Fetching and the cache.

// The HTTP client of the feed and of crash reports: timeout bounds the whole request, the
// connection set-up and the wait for the headers; TCP keep-alive every 30 s; at most 4
// idle connections a host, each kept 60 s; proxies from the environment; redirects only
// through base::http::Follow, at most four and never from https to http.
std::shared_ptr<const base::http::Client> NewHTTPClient(base::Duration timeout);

// The cache file of a language's feed: folder joined with "feed_<code>.json".
std::string FeedCachePath(std::string_view folder, Lang lang);

// GETs feedURL with "lang=<code>" added to its query ("?" or "&"), following redirects as
// the client allows, bound to ctx. Fails with the transport's error, with the plain
// message "launcher.json: HTTP <status>" for any status but 200, or with the parse error
// of the first kMaxFeedBody bytes of the body (a longer body is cut there). On success,
// when cacheDir is not empty, the body is written byte for byte to FeedCachePath (created
// beside and renamed over it); a failure to write is not an error of the fetch.
base::Result<LauncherInfo> FetchLauncherInfo(const base::Context& ctx, const base::http::Client& client,
                                             std::string_view feedURL, Lang lang, std::string_view cacheDir);

struct CachedInfo {
  LauncherInfo Info;
  base::WallTime At{};  // the cache file's modification time; zero when it cannot be read
};
// The cached feed of a language: the read error of the file (ErrTooLarge of
// updates::fsutil for one over kMaxFeedCache), or its parse error.
base::Result<CachedInfo> LoadCachedInfo(std::string_view cacheDir, Lang lang);

// ---------------------------------------------------------------------------------------
// Checks.

// True when text does not parse as a URL, or when its decoded path, trailing "/" removed
// and lower-cased, ends in the extension of a program, installer, script, shortcut or
// archive (".exe", ".msi", ".zip", ...). Such links are opened only from trusted hosts.
bool ExecutableLink(std::string_view text);

// True when candidate is a newer version than current. Each is trimmed, loses one leading
// "v", is cut at the first "-", "+" or blank and split at "."; a part that is not a whole
// number counts as 0, one too large for 64 bits as the largest; a missing part as 0. A
// blank candidate is never newer.
bool NewerVersion(std::string_view candidate, std::string_view current);

// True when a TCP connection to address ("host:port", IPv6 hosts in brackets) opens within
// timeout; it is closed at once. Any failure, a malformed address and a done ctx answer
// false (ctx stops the wait within a few milliseconds).
bool CheckServer(const base::Context& ctx, std::string_view address, base::Duration timeout);

}  // namespace app
