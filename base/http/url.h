// URLs and IP address literals for the HTTP client, the update channel, the launcher feed
// and the launcher's address checks.
//
// ParseURL splits an absolute URL or a relative reference into its parts without
// decoding them: the path and query keep their escapes exactly as written, so a URL that
// is parsed and printed again is unchanged. Resolve joins a reference (a Location header,
// a relative link) onto a base URL. The escape helpers build path segments and query
// values from plain text and read escaped paths back. ParseIP is the one reading of an IP
// address literal: the URL parser accepts a host that looks like an address only when
// ParseIP does, so a check that classifies a URL's host sees the address the URL names.
//
//   base::Result<URL> u = ParseURL("https://[::1]:8443/a%20b?x=1");
//   u->host == "::1", u->port == "8443", u->path == "/a%20b", u->query == "x=1"
//   Resolve(*u, "../c")  ->  https://[::1]:8443/c
//   ParseIP("fe80::1%25eth0")  ->  fe80::1, zone "eth0"
//
// Pure functions; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base::http {

// "invalid URL": the text is not a URL we can use. Failures wrap it with the reason.
extern const Error ErrBadURL;

struct URL {
  std::string scheme;    // lower-case; empty for a relative reference
  std::string opaque;    // the rest of "mailto:x" style URLs (no "//", no leading "/")
  bool has_authority = false;  // "//" was present
  std::string userinfo;  // before "@", as written; see has_userinfo
  bool has_userinfo = false;
  std::string host;      // as written; IPv6 literals without their brackets
  std::string port;      // digits as written; empty when absent
  std::string path;      // as written, escapes kept ("/a%20b"); may be empty
  std::string query;     // after "?", without it; see has_query
  bool has_query = false;
  std::string fragment;  // after "#", without it
  bool has_fragment = false;

  bool IsAbsolute() const { return !scheme.empty(); }
  // The host as it appears in a URL and a Host header: IPv6 literals in brackets, then
  // ":port" when a port was written.
  std::string HostPort() const;
  // The port to connect to: the written one, else 80 for http and 443 for https; 0 for
  // other schemes without a port.
  int EffectivePort() const;
  // The origin-form request target: the path ("/" when empty), then "?query".
  std::string RequestTarget() const;
  // The whole URL, printed back.
  std::string String() const;
};

// Parses an absolute URL or a relative reference. Rejects control characters and blanks,
// malformed percent escapes, bad ports, a bracketed host that is not an IPv6 address for
// ParseIP, and a host that ends in a number (its last dot-separated label is all digits,
// or "0x" and hex digits) but is not an IPv4 address for ParseIP: "010.0.0.1" or
// "2130706433" would name some other address to a resolver that reads octal or whole
// numbers.
Result<URL> ParseURL(std::string_view text);

// RFC 3986 reference resolution: the URL that ref names when read relative to base. base
// must be absolute. The fragment of the result is ref's.
Result<URL> Resolve(const URL& base, std::string_view ref);

// Escapes text for use as one path segment: everything but letters, digits, "-._~" and
// "$&+,:;=@" is written as %XX (so "/" and "?" are escaped).
std::string EscapePathSegment(std::string_view text);
// Escapes text for use as a query name or value: blanks become "+", everything but
// letters, digits and "-._~" is written as %XX.
std::string EscapeQueryValue(std::string_view text);
// A plain path ("/a b/c") written back with every "/"-separated segment escaped
// ("/a%20b/c"); the slashes stay.
std::string EscapePath(std::string_view plain);
// The path with its %XX escapes decoded ("/a%20b%2Fc" -> "/a b/c"). A "%" that does not
// start a two-digit hexadecimal escape stays as it is (ParseURL refuses such paths).
std::string UnescapePath(std::string_view escaped);

// An IP address: 16 bytes, network order. IPv4 addresses are held IPv4-mapped
// (::ffff:a.b.c.d), so "1.2.3.4" and "::ffff:1.2.3.4" are the same address.
struct IPAddr {
  std::array<uint8_t, 16> bytes = {};
  // The zone of a scoped IPv6 address ("eth0" of "fe80::1%25eth0"), as written after the
  // "%25"; empty without one. It selects an interface; the address is the same.
  std::string zone;

  // An IPv4 address, or one written IPv4-mapped.
  bool IsV4() const;
  // The four IPv4 bytes; meaningful when IsV4().
  const uint8_t* V4() const { return bytes.data() + 12; }
};

// Reads an IP address literal as it stands in a URL's host, without brackets:
//   - IPv4: four dotted decimal parts 0..255 without leading zeros ("1.2.3.4"; "01.2.3.4"
//     is refused, as some resolvers read it in octal);
//   - IPv6: hex groups of up to four digits, at most one "::" that stands for at least one
//     group, an optional dotted IPv4 tail in the last four bytes (same rules as above), and
//     an optional zone written "%25" and then one or more letters, digits, "-._~" or %XX
//     escapes (the URL form of "%eth0").
// nullopt for anything else, host names included.
std::optional<IPAddr> ParseIP(std::string_view text);

}  // namespace base::http
