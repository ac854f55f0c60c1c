// Address checks shared by the configuration, the settings, the feed and the links.
//
//   SafeURL("https://example.org/news/1")      -> true   (a link we may show or open)
//   SecureEnough("http://127.0.0.2:8162/")     -> true   (plain http, but stays local)
//   LocalHost("[::1]")                          -> true
//   NormalizeUpdateURL("  https://u.example/a ") -> "https://u.example/a/"
//
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app {

// Longest link SafeURL accepts, in bytes.
inline constexpr size_t kMaxURLBytes = 2048;

// True when text is 1 to 2048 bytes, parses as a URL with the scheme http or https (any
// letter case), names a host and carries no user name or password.
bool SafeURL(std::string_view text);

// True when the host name or address stays on this machine or the local network:
// "localhost" and names under ".localhost" or ".test", and loopback, private (10/8,
// 172.16/12, 192.168/16, fc00::/7) and link-local addresses (a zone, "fe80::1%25eth0",
// does not change what an address is). Addresses are read by base::http::ParseIP, as the
// URL parser reads them. Letter case and surrounding square brackets do not matter.
bool LocalHost(std::string_view host);

// True when url may be used without TLS: it is https, or plain text to a LocalHost. False
// for text that does not parse.
bool SecureEnough(std::string_view url);

// Checks an update-server address typed by the player. Surrounding white space is
// removed. The empty text stays empty and means "the configured server". Otherwise the
// text must be an http or https URL with a host and without user information, query or
// fragment; it comes back with a final "/". Anything else gives nullopt.
std::optional<std::string> NormalizeUpdateURL(std::string_view text);


}  // namespace app
