// URLs for the HTTP client, the update channel and the launcher feed.
//
// ParseURL splits an absolute URL or a relative reference into its parts without
// decoding them: the path and query keep their escapes exactly as written, so a URL that
// is parsed and printed again is unchanged. Resolve joins a reference (a Location header,
// a relative link) onto a base URL. The escape helpers build path segments and query
// values from plain text.
//
//   base::Result<URL> u = ParseURL("https://[::1]:8443/a%20b?x=1");
//   u->host == "::1", u->port == "8443", u->path == "/a%20b", u->query == "x=1"
//   Resolve(*u, "../c")  ->  https://[::1]:8443/c
//
// Pure functions; safe from any thread.
#pragma once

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
// malformed percent escapes, bad ports, and bad IPv6 literals.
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

}  // namespace base::http
