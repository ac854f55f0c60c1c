#include "base/http/url.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/encoding.h"
#include "testing/matchers.h"

namespace base::http {
namespace {

using testing_support::FailsWith;
using testing_support::IsOk;

TEST(ParseURL, SplitsParts) {
  struct Row {
    const char* in;
    const char* scheme;
    const char* host;
    const char* port;
    const char* path;
    const char* query;
    int effective_port;
  };
  const Row rows[] = {
      {"http://example.org", "http", "example.org", "", "", "", 80},
      {"HTTPS://Example.org:8443/a%20b/c?x=1&y=%2F", "https", "Example.org", "8443", "/a%20b/c", "x=1&y=%2F", 8443},
      {"http://[::1]:8080/p", "http", "::1", "8080", "/p", "", 8080},
      {"https://[2001:db8::7]/", "https", "2001:db8::7", "", "/", "", 443},
      {"http://[::ffff:127.0.0.1]/", "http", "::ffff:127.0.0.1", "", "/", "", 80},
      {"http://user:pw@host/x", "http", "host", "", "/x", "", 80},
      {"/relative/path?q", "", "", "", "/relative/path", "q", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    Result<URL> u = ParseURL(r.in);
    ASSERT_THAT(u, IsOk());
    EXPECT_EQ(u->scheme, r.scheme);
    EXPECT_EQ(u->host, r.host);
    EXPECT_EQ(u->port, r.port);
    EXPECT_EQ(u->path, r.path);
    EXPECT_EQ(u->query, r.query);
    EXPECT_EQ(u->EffectivePort(), r.effective_port);
  }
}

TEST(ParseURL, KeepsUserinfoAndPrintsBack) {
  Result<URL> u = ParseURL("http://user:pw@[::1]:81/a%2Fb?q=1#frag");
  ASSERT_THAT(u, IsOk());
  EXPECT_TRUE(u->has_userinfo);
  EXPECT_EQ(u->userinfo, "user:pw");
  EXPECT_EQ(u->HostPort(), "[::1]:81");
  EXPECT_EQ(u->RequestTarget(), "/a%2Fb?q=1");
  EXPECT_EQ(u->fragment, "frag");
  EXPECT_EQ(u->String(), "http://user:pw@[::1]:81/a%2Fb?q=1#frag");

  Result<URL> opaque = ParseURL("mailto:someone@example.org");
  ASSERT_THAT(opaque, IsOk());
  EXPECT_EQ(opaque->opaque, "someone@example.org");
  EXPECT_TRUE(opaque->host.empty());
}

TEST(ParseURL, RejectsMalformed) {
  const char* bad[] = {
      "http://host/a b",        // blank
      "http://host/\x01",       // control character
      "http://host:99999/",     // port out of range
      "http://host:8x/",        // port not a number
      "http://[::1/",           // unclosed IPv6 literal
      "http://[1:2:3]/",        // too few IPv6 groups
      "http://[::1::2]/",       // two "::"
      "http://[::1]x/",         // junk after the literal
      "http://host/%zz",        // bad escape
      "http://host/?a=%4",      // cut escape
      "://host/",               // empty scheme
      "http://010.0.0.1/",      // ends in a number, but no IPv4 address: octal to some
      "http://2130706433/",     // a whole number some resolvers read as 127.0.0.1
      "http://a.0x7f/",         // a hex number
      "http://1.2.3.4.5/",
  };
  for (const char* in : bad) {
    SCOPED_TRACE(in);
    EXPECT_THAT(ParseURL(in), FailsWith(ErrBadURL));
  }
}

// The one reading of address literals: ParseIP and the URL parser's host agree on every
// row, so a host the URL parser takes is the address the address checks classify.
TEST(ParseIP, FormsAndTheURLParserAgree) {
  struct Row {
    std::string in;
    std::optional<std::string> bytes;  // hex of the 16 bytes; nullopt: refused
    std::string zone = {};
    bool name = false;  // the URL parser takes it as a host name, not an address
  };
  const std::string v4 = "00000000000000000000ffff";
  const Row rows[] = {
      {"1.2.3.4", v4 + "01020304"},
      {"255.255.255.255", v4 + "ffffffff"},
      {"0.0.0.0", v4 + "00000000"},
      {"256.1.1.1", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"1.2.3.", std::nullopt},
      {"010.0.0.1", std::nullopt},  // leading zero: octal to some resolvers
      {"::", "00000000000000000000000000000000"},
      {"::1", "00000000000000000000000000000001"},
      {"1::", "00010000000000000000000000000000"},
      {"fe80::a:1", "fe8000000000000000000000000a0001"},
      {"FE80::A:1", "fe8000000000000000000000000a0001"},
      {"1:2:3:4:5:6:7:8", "00010002000300040005000600070008"},
      {"::ffff:1.2.3.4", v4 + "01020304"},
      {"64:ff9b::1.2.3.4", "0064ff9b000000000000000001020304"},
      {"::ffff:010.0.0.1", std::nullopt},  // the same leading zero in a mapped tail
      {"::1.2.3", std::nullopt},
      {"1:2:3:4:5:6:7:1.2.3.4", std::nullopt},  // the tail must fit the last four bytes
      {"fe80::1%25eth0", "fe800000000000000000000000000001", "eth0"},
      {"fe80::1%25en%301", "fe800000000000000000000000000001", "en%301"},
      {"fe80::1%eth0", std::nullopt},  // a zone is written "%25" in a URL
      {"fe80::1%25", std::nullopt},    // an empty zone
      {"fe80::1%25a/b", std::nullopt},
      {"1.2.3.4%25eth0", std::nullopt, "", true},  // zones are IPv6 only
      {"1:2:3:4:5:6:7:8:9", std::nullopt},
      {"1::2::3", std::nullopt},
      {"12345::", std::nullopt},
      {"1:2:3:4:5:6:7::8", std::nullopt},  // "::" standing for no group
      {":1", std::nullopt},
      {"1:", std::nullopt},
      {"1:::2", std::nullopt},
      {"g::1", std::nullopt},
      {"example.org", std::nullopt, "", true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    std::optional<IPAddr> ip = ParseIP(r.in);
    ASSERT_EQ(ip.has_value(), r.bytes.has_value());
    if (ip) {
      EXPECT_EQ(HexEncode(ip->bytes), *r.bytes);
      EXPECT_EQ(ip->zone, r.zone);
      EXPECT_EQ(ip->IsV4(), r.bytes->starts_with(v4));
    }
    // An IPv6 literal stands in brackets, an IPv4 one bare; either way the URL parser takes
    // exactly the addresses ParseIP takes.
    const bool v6 = r.in.find(':') != std::string::npos;
    Result<URL> u = ParseURL("http://" + (v6 ? "[" + r.in + "]" : r.in) + ":81/");
    if (ip || r.name) {
      ASSERT_THAT(u, IsOk());
      EXPECT_EQ(u->host, r.in);
    } else {
      EXPECT_THAT(u, FailsWith(ErrBadURL));
    }
  }
  EXPECT_FALSE(ParseIP(""));
  EXPECT_THAT(ParseURL("http://[1.2.3.4]/"), FailsWith(ErrBadURL));  // IPv4 in brackets
}

TEST(Resolve, FollowsReferenceResolutionRules) {
  // The normal and abnormal examples of RFC 3986 section 5.4.
  const URL base = *ParseURL("http://a/b/c/d;p?q");
  struct Row {
    const char* ref;
    const char* want;
  };
  const Row rows[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"./../g", "http://a/b/g"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"https://other:8443/x?y", "https://other:8443/x?y"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.ref);
    Result<URL> got = Resolve(base, r.ref);
    ASSERT_THAT(got, IsOk());
    EXPECT_EQ(got->String(), r.want);
  }
  EXPECT_THAT(Resolve(*ParseURL("/relative"), "x"), FailsWith(ErrBadURL));
  EXPECT_THAT(Resolve(base, "http://bad host/"), FailsWith(ErrBadURL));
}

TEST(Escape, PathSegmentsAndQueryValues) {
  struct Row {
    const char* in;
    const char* segment;
    const char* query;
  };
  const Row rows[] = {
      {"plain-._~09AZ", "plain-._~09AZ", "plain-._~09AZ"},
      {"a b", "a%20b", "a+b"},
      {"a/b?c#d", "a%2Fb%3Fc%23d", "a%2Fb%3Fc%23d"},
      {"x=1&y+z", "x=1&y+z", "x%3D1%26y%2Bz"},
      {"\xd1\x80u", "%D1%80u", "%D1%80u"},  // UTF-8 bytes
      {"100%", "100%25", "100%25"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(EscapePathSegment(r.in), r.segment);
    EXPECT_EQ(EscapeQueryValue(r.in), r.query);
  }
}

TEST(Escape, WholePathsBothWays) {
  struct Row {
    const char* plain;
    const char* escaped;
  };
  const Row rows[] = {
      {"", ""},
      {"/", "/"},
      {"/a b/c/", "/a%20b/c/"},
      {"/x?y#z/100%", "/x%3Fy%23z/100%25"},
      {"/\xd1\x80/", "/%D1%80/"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.plain);
    EXPECT_EQ(EscapePath(r.plain), r.escaped);
    EXPECT_EQ(UnescapePath(r.escaped), r.plain);
  }
  // Decoding is not the inverse of EscapePath alone: an escaped "/" and lower-case hex read
  // back too, and a "%" that starts no escape stays.
  EXPECT_EQ(UnescapePath("/a%2fb%2Fc"), "/a/b/c");
  EXPECT_EQ(UnescapePath("/100%/%4"), "/100%/%4");
  EXPECT_EQ(UnescapePath("%zz%41"), "%zzA");
}

}  // namespace
}  // namespace base::http
