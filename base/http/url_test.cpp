#include "base/http/url.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
  };
  for (const char* in : bad) {
    SCOPED_TRACE(in);
    EXPECT_THAT(ParseURL(in), FailsWith(ErrBadURL));
  }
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

}  // namespace
}  // namespace base::http
