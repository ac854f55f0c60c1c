#include "launcher/app/core/urls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace app {
namespace {

struct BoolCase {
  std::string in;
  bool want;
};

TEST(LocalHostTest, Table) {
  const BoolCase cases[] = {
      {"localhost", true},
      {"LOCALHOST", true},
      {"api.localhost", true},
      {"build.test", true},
      {"[::1]", true},
      {"::1", true},
      {"127.0.0.1", true},
      {"127.9.9.9", true},
      {"10.1.2.3", true},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"172.32.0.1", false},  // just past 172.16/12
      {"192.168.0.5", true},
      {"169.254.1.1", true},
      {"fd00::1", true},
      {"fe80::1", true},
      {"fe80::1%25eth0", true},    // a zone does not make a link-local address public
      {"[FE80::1%25ETH0]", true},
      {"fe80::1%eth0", false},     // a zone is written "%25" in a URL host
      {"::ffff:192.168.1.1", true},  // IPv4-mapped
      {"203.0.113.9", false},
      {"8.8.8.8", false},
      {"2001:db8::1", false},
      {"example.org", false},
      {"localhost.example.org", false},
      {"mytest", false},
      {"010.1.2.3", false},  // leading zero: no address at all
      {"::ffff:010.0.0.1", false},  // nor in an IPv4-mapped tail
      {"", false},
      {"[]", false},
  };
  for (const BoolCase& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(LocalHost(c.in), c.want);
  }
}

TEST(SecureEnoughTest, Table) {
  const BoolCase cases[] = {
      {"HTTPS://example.org/", true},
      {"https://203.0.113.9/", true},
      {"http://127.0.0.2:8162/", true},
      {"http://[::1]:8162/", true},
      {"http://[fe80::1%25eth0]:8162/", true},
      {"http://[::ffff:010.0.0.1]/", false},  // does not parse: the leading zero is refused
      {"http://010.0.0.1/", false},
      {"http://192.168.1.10/", true},
      {"http://example.org/", false},
      {"http://203.0.113.9:80/", false},
      {"ftp://127.0.0.1/", true},  // not https, but local: the caller checks the scheme
      {"http://exa mple.org/", false},  // does not parse
      {"::not a url", false},
  };
  for (const BoolCase& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(SecureEnough(c.in), c.want);
  }
}

TEST(SafeURLTest, Table) {
  const BoolCase cases[] = {
      {"https://example.org/news/1", true},
      {"HTTP://example.org", true},
      {"http://127.0.0.1:8160/", true},
      {"", false},
      {"ftp://example.org/", false},
      {"javascript:alert(1)", false},
      {"https://user:pw@example.org/", false},
      {"https://user@example.org/", false},
      {"https:///path", false},  // no host
      {"/relative/path", false},
      {"https://example.org/" + std::string(2048 - 20, 'a'), true},  // exactly 2048 bytes
      {"https://example.org/" + std::string(2048 - 19, 'a'), false},
  };
  for (const BoolCase& c : cases) {
    SCOPED_TRACE(c.in.substr(0, 40));
    EXPECT_EQ(SafeURL(c.in), c.want);
  }
}

TEST(NormalizeUpdateURLTest, Table) {
  struct Case {
    std::string in;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"  https://updates.example.org/a  ", "https://updates.example.org/a/"},
      {"https://updates.example.org/", "https://updates.example.org/"},
      {"HTTP://203.0.113.9:8162", "HTTP://203.0.113.9:8162/"},  // plain http to any host
      {"ftp://updates.example.org/", std::nullopt},
      {"https://user@updates.example.org/", std::nullopt},
      {"https://updates.example.org/?x=1", std::nullopt},
      {"https://updates.example.org/#top", std::nullopt},
      {"https:///nohost", std::nullopt},
      {"updates.example.org", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(NormalizeUpdateURL(c.in), c.want);
  }
}

}  // namespace
}  // namespace app
