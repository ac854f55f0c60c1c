/*
 * Tests how configuration text and edited records come out of parsing, validation and encoding,
 * down to the exact error messages. Many tests start from DefaultConfig, change a few fields and
 * compare whole records with operator==, so an unexpected change in another field fails too. The
 * last test reads what the build has embedded, so what it checks depends on the configuration pair
 * the build was given.
 */
#include "launcher/app/core/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "base/encoding.h"
#include "testing/ed25519_signer.h"
#include "testing/matchers.h"
#include "testing/nested_json.h"

namespace app {
namespace {

using testing::Eq;
using testing::HasSubstr;
using testing_support::FailsWith;
using testing_support::FailsWithText;
using testing_support::HoldsValue;
using testing_support::IsOk;
using testing_support::NestedArrays;

// Each case applies one edit to a valid record, so the message it gets can come from that edit
// alone.
TEST(ValidateTest, Messages) {
  struct Case {
    // Shown by SCOPED_TRACE when the case fails, as the loop's expectations are the same lines for
    // every case.
    std::string name;
    std::function<void(Config&)> change;
    std::string want;  // empty: valid
  };
  // The part of the message after the quoted URL. The case that uses it expects a '/' its input
  // does not have, because CheckURL adds the slash before it refuses plain http.
  const std::string plain =
      " is plain http on a public host (use https, or allowInsecure for a test build)";
  // Limits are tested on both sides where it matters: host length 253 and 254, port 65535 and
  // 65536. Expected texts hold the value as quoted, with each backslash doubled, and channels with
  // the slash already added. A login server message names host and port together, so a bad host is
  // followed by the default 1237.
  const Case cases[] = {
      {"defaults", [](Config&) {}, ""},
      {"blank brand", [](Config& c) { c.Brand = " \t"; }, "config: brand / appDir / mutex / windowClass required"},
      {"no window class", [](Config& c) { c.WindowClass = ""; },
       "config: brand / appDir / mutex / windowClass required"},
      {"site not a URL", [](Config& c) { c.SiteURL = "ftp://example.org/"; }, "config: bad URL \"ftp://example.org/\""},
      {"site with user", [](Config& c) { c.SiteURL = "https://u@example.org/"; },
       "config: bad URL \"https://u@example.org/\""},
      {"plain http update server", [](Config& c) { c.UpdateURL = "http://203.0.113.9:8162"; },
       "config: \"http://203.0.113.9:8162/\"" + plain},
      {"plain http allowed", [](Config& c) {
         // The same URL as in the case before; the flag alone turns the refusal into a pass.
         c.UpdateURL = "http://203.0.113.9:8162";
         c.AllowInsecure = true;
       }, ""},
      {"https site", [](Config& c) { c.SiteURL = "https://example.org"; }, ""},
      {"channel with dots", [](Config& c) { c.ClientChan = "../client"; }, "config: bad channel \"../client/\""},
      {"channel with query", [](Config& c) { c.LauncherChan = "l?x"; }, "config: bad channel \"l?x/\""},
      {"channel with backslash", [](Config& c) { c.LauncherChanX86 = "a\\b/"; }, "config: bad channel \"a\\\\b/\""},
      {"empty channel", [](Config& c) { c.LauncherChanX86 = ""; }, ""},
      {"login host blank", [](Config& c) { c.LoginHost = ""; }, "config: bad login server \"\":1237"},
      {"login host space", [](Config& c) { c.LoginHost = "a b"; }, "config: bad login server \"a b\":1237"},
      {"login host too long", [](Config& c) { c.LoginHost = std::string(254, 'a'); },
       "config: bad login server \"" + std::string(254, 'a') + "\":1237"},
      {"login host 253", [](Config& c) { c.LoginHost = std::string(253, 'a'); }, ""},
      {"login host ipv6", [](Config& c) { c.LoginHost = "::1"; }, ""},
      {"login host with a port", [](Config& c) { c.LoginHost = "127.0.0.1:1237"; },
       "config: bad login server \"127.0.0.1:1237\":1237"},
      {"login host name with a port", [](Config& c) { c.LoginHost = "login.example:80"; },
       "config: bad login server \"login.example:80\":1237"},
      {"login host full ipv6", [](Config& c) { c.LoginHost = "fd00::1:2"; }, ""},
      {"port 0", [](Config& c) { c.LoginPort = 0; }, "config: bad login server \"127.0.0.1\":0"},
      {"port 65536", [](Config& c) { c.LoginPort = 65536; }, "config: bad login server \"127.0.0.1\":65536"},
      {"port 65535", [](Config& c) { c.LoginPort = 65535; }, ""},
      {"locale dash", [](Config& c) { c.GameLocale = "en-us"; }, "config: bad game locale \"en-us\""},
      {"locale 17", [](Config& c) { c.GameLocale = std::string(17, 'x'); },
       "config: bad game locale \"" + std::string(17, 'x') + "\""},
      {"locale empty", [](Config& c) { c.GameLocale = ""; }, ""},
      {"game exe empty", [](Config& c) { c.GameExe = ""; }, "config: bad game exe \"\""},
      {"game exe dots", [](Config& c) { c.GameExe = "bin/../x.exe"; }, "config: bad game exe \"bin/../x.exe\""},
      {"game exe dots backslash", [](Config& c) { c.GameExe = "..\\x.exe"; }, "config: bad game exe \"..\\\\x.exe\""},
      {"game exe absolute", [](Config& c) { c.GameExe = "/usr/bin/x"; }, "config: bad game exe \"/usr/bin/x\""},
      {"game exe rooted", [](Config& c) { c.GameExe = "\\bin32\\x.exe"; },
       "config: bad game exe \"\\\\bin32\\\\x.exe\""},
      {"game exe drive", [](Config& c) { c.GameExe = "C:\\Games\\x.exe"; },
       "config: bad game exe \"C:\\\\Games\\\\x.exe\""},
      {"game exe drive relative", [](Config& c) { c.GameExe = "C:x.exe"; }, "config: bad game exe \"C:x.exe\""},
      {"game exe backslashes", [](Config& c) { c.GameExe = "bin32\\quelmark.exe"; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new record for each case, because both the edit and Validate change it in place.
    Config cfg = DefaultConfig();
    c.change(cfg);
    if (c.want.empty())
      EXPECT_THAT(Validate(cfg), IsOk());
    else
      EXPECT_THAT(Validate(cfg), FailsWithText(Eq(c.want)));
  }
}

// The bad value sits in the fourth of the five URL and channel checks, so the fields before it
// show the added slash and the one after it shows that checking stopped.
TEST(ValidateTest, NormalisesUpToTheFailingStep) {
  Config cfg = DefaultConfig();
  cfg.SiteURL = "https://example.org";
  cfg.UpdateURL = "https://updates.example.org/base";
  cfg.ClientChan = "client";
  cfg.LauncherChan = "bad..";
  cfg.LauncherChanX86 = "x86";
  // "bad.." is quoted as "bad../", since the slash is added before the search for "..".
  EXPECT_THAT(Validate(cfg), FailsWithText(Eq("config: bad channel \"bad../\"")));
  EXPECT_EQ(cfg.SiteURL, "https://example.org/");
  EXPECT_EQ(cfg.UpdateURL, "https://updates.example.org/base/");
  EXPECT_EQ(cfg.ClientChan, "client/");
  EXPECT_EQ(cfg.LauncherChanX86, "x86");  // after the failing channel: untouched
}

// One text covers several rules at once: "BRAND" and "siteurl" match despite their letter case,
// "unknown" is skipped whatever its type, and the null for "mutex" keeps the default.
TEST(ParseConfigTest, OverlaysKeysInAnyCase) {
  ParsedConfig p = ParseConfig(R"({
    "BRAND": "Quel", "siteurl": "https://example.org", "clientChannel": "c",
    "loginPort": 2000, "docFolders": ["one"], "unknown": [1, 2], "mutex": null,
    "allowInsecure": false
  })");
  EXPECT_THAT(p.error, IsOk());
  // Starting from the defaults also checks that the fields the text does not name are unchanged.
  Config want = DefaultConfig();
  want.Brand = "Quel";
  // The slash here and in "c/" comes from Validate, which ParseConfig runs after decoding.
  want.SiteURL = "https://example.org/";
  want.ClientChan = "c/";
  want.LoginPort = 2000;
  want.DocFolders = {"one"};
  EXPECT_EQ(p.config, want);
}

// Several texts set brand before the point where they break. The result must still have the
// default brand, which shows that members read before the error are dropped.
TEST(ParseConfigTest, BrokenInputGivesFreshDefaults) {
  struct Case {
    std::string text;
    base::Error want;
  };
  // The number 99999999999 is valid JSON but does not fit an int, so it counts as a wrong type and
  // not as bad syntax. The deep array stands under an unknown key, which shows that the depth
  // limit holds for skipped values too.
  const Case cases[] = {
      {"{\"brand\": \"Quel\", ", base::json::ErrTruncated},                       // cut off
      {R"({"brand": "Quel", "loginPort": "1237"})", base::json::ErrType},          // text where a number belongs
      {R"({"brand": "Quel", "loginPort": 12.5})", base::json::ErrType},
      {R"({"brand": "Quel", "allowInsecure": 1})", base::json::ErrType},
      {R"({"brand": "Quel", "docFolders": "x"})", base::json::ErrType},
      {R"({"brand": "Quel", "docFolders": ["a", 1]})", base::json::ErrType},
      {R"({"brand": "Quel", "loginPort": 99999999999})", base::json::ErrType},
      {R"(["brand"])", base::json::ErrType},
      {R"({"brand": "Quel"} {})", base::json::ErrSyntax},  // trailing data
      {R"({"x": )" + NestedArrays(20000) + R"(, "brand": "Quel"})", base::json::ErrSyntax},  // too deep
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ParsedConfig p = ParseConfig(c.text);
    EXPECT_THAT(p.error, FailsWith(c.want));
    EXPECT_EQ(p.config, DefaultConfig());
  }
  // The table compares kinds of error; this pins the full text once, with the field's name and
  // both types.
  EXPECT_THAT(ParseConfig(R"({"loginPort": "1"})").error,
              FailsWithText(Eq(R"(json: wrong type: cannot unmarshal string into field "loginPort" of type int)")));
}

TEST(ParseConfigTest, IllFormedUtf8ReadsAsReplacementCharacters) {
  // The byte 0xFF cannot occur in UTF-8. The hex escape ends at the backslash that follows it, so
  // the closing quote of the JSON string stays intact.
  ParsedConfig p = ParseConfig("{\"brand\": \"Quel\xff\"}");
  EXPECT_THAT(p.error, IsOk());
  // EF BF BD is U+FFFD in UTF-8: the one bad byte became one replacement character and the letters
  // before it were kept.
  EXPECT_EQ(p.config.Brand, "Quel\xEF\xBF\xBD");
}

TEST(ConfigRecordTest, WritesTheKeysInTheRecordsOrderAndReadsThemBack) {
  Config cfg = DefaultConfig();
  // Given a value so that a key leaking into the output would break the comparison of the text
  // below.
  cfg.PublicKey = "never written";
  base::Result<std::string> text = base::json::Encode(cfg, ConfigRecord(), base::json::Style::kCompact);
  EXPECT_THAT(text, HoldsValue(std::string(
                        R"({"brand":"Velmora","appDir":"Velmora","mutex":"VelmoraLauncher",)"
                        R"("windowClass":"VelmoraLauncherWnd","exeName":"VelmoraLauncher.exe","runValue":"Velmora",)"
                        R"("siteURL":"http://127.0.0.1:8160/","feedPath":"api/launcher.json",)"
                        R"("crashPath":"api/client-crash","updateURL":"http://127.0.0.1:8162/",)"
                        R"("clientChannel":"client/","launcherChannel":"launcher/",)"
                        R"("launcherChannelX86":"launcher-x86/","allowInsecure":false,"loginHost":"127.0.0.1",)"
                        R"("loginPort":1237,"gameExe":"bin32/quelmark.exe","gameLocale":"en_us",)"
                        R"("docFolders":["quelmark","drennivale","zemro"]})")));
  // An ASSERT, because the next line dereferences text and must not run without a value.
  ASSERT_THAT(text, IsOk());
  ParsedConfig back = ParseConfig(*text);
  EXPECT_THAT(back.error, IsOk());
  // Compared with the defaults and not with cfg, since the key set above is not in the text and
  // comes back empty.
  EXPECT_EQ(back.config, DefaultConfig());
}

// Unlike a text that fails to decode, a record that fails validation is returned as far as it got.
// The two texts stop at different checks, which shows in whether updateURL has gained its slash.
TEST(ParseConfigTest, InvalidRecordIsKeptWithItsError) {
  ParsedConfig p = ParseConfig(R"({"brand": "", "updateURL": "http://example.org"})");
  EXPECT_THAT(p.error, FailsWithText(Eq("config: brand / appDir / mutex / windowClass required")));
  EXPECT_EQ(p.config.Brand, "");
  EXPECT_EQ(p.config.UpdateURL, "http://example.org");  // validation stopped before it

  p = ParseConfig(R"({"updateURL": "http://example.org"})");
  EXPECT_THAT(p.error, FailsWithText(HasSubstr("is plain http on a public host")));
  // Here the URL's own check failed, after the slash had been added.
  EXPECT_EQ(p.config.UpdateURL, "http://example.org/");
}

TEST(ConfigTest, LoginAddrAndChannel) {
  Config cfg = DefaultConfig();
  EXPECT_EQ(LoginAddr(cfg), "127.0.0.1:1237");
  cfg.LoginHost = "::1";
  EXPECT_EQ(LoginAddr(cfg), "[::1]:1237");

  // With no second argument the architecture is kArch, "386", which selects the x86 channel while
  // it is set.
  EXPECT_EQ(LauncherChannel(cfg), "launcher-x86/");
  EXPECT_EQ(LauncherChannel(cfg, "amd64"), "launcher/");
  // Clearing the x86 channel makes the same call fall back to the general one.
  cfg.LauncherChanX86 = "";
  EXPECT_EQ(LauncherChannel(cfg), "launcher/");
}

// The edit to a must not show up in a later call, which would happen if the records shared their
// list.
TEST(ConfigTest, DefaultsAreFreshAndValid) {
  Config a = DefaultConfig();
  a.DocFolders.push_back("extra");
  EXPECT_EQ(DefaultConfig().DocFolders, (std::vector<std::string>{"quelmark", "drennivale", "zemro"}));
  Config b = DefaultConfig();
  EXPECT_THAT(Validate(b), IsOk());
  EXPECT_EQ(b, DefaultConfig());  // already normal: nothing to change
}

// Whatever pair the build carries must parse, validate and name a 32-byte key; the
// development pair carries exactly the defaults and the test key.
TEST(BuiltinConfigTest, EmbeddedPair) {
  // Parsed directly because BuiltinConfig drops the error that is checked here.
  ParsedConfig p = ParseConfig(BuiltinConfigText());
  EXPECT_THAT(p.error, IsOk());
  Config cfg = BuiltinConfig();
  // Base64 turns 32 bytes into 44 characters: the first 30 bytes give 40, and the last two give
  // three more and one '='.
  EXPECT_EQ(cfg.PublicKey.size(), 44u);
  EXPECT_TRUE(cfg.PublicKey.ends_with('='));
  EXPECT_FALSE(BuiltinPairName().empty());
  // GTEST_SKIP returns from the test, so the checks below run for the development pair only.
  if (!BuiltinIsDevelopment()) GTEST_SKIP() << "built with " << BuiltinPairName();
  Config want = DefaultConfig();
  // Takes the key from cfg so that this comparison is about the other fields; the key has its own
  // check below.
  want.PublicKey = cfg.PublicKey;
  EXPECT_EQ(cfg, want);
  base::Result<base::Bytes> key = base::Base64Decode(cfg.PublicKey);
  // Must stop the test on failure, since key is dereferenced in the last comparison.
  ASSERT_TRUE(key.has_value());
  const auto& test_key = testing_support::TestKey().public_key;
  EXPECT_EQ(*key, base::Bytes(test_key.begin(), test_key.end()));
}

}  // namespace
}  // namespace app
