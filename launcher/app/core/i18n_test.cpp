/*
 * Tests the translations and formatters through their public functions, both on the tables built
 * into the program and on small ones made up here. The table tests compare each language with a
 * handwritten key list and with the placeholders of the English text. Most others run a list of
 * cases, each with its expected text, and use SCOPED_TRACE to name the case that failed. Tests
 * that go through T share the process-wide tables and brand, so those that change the brand use a
 * fixture that puts it back.
 */
#include "launcher/app/core/i18n.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "launcher/app/lang/lang.h"
#include "testing/matchers.h"

namespace app {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing_support::FailsWithText;
using testing_support::IsOk;

using namespace std::chrono_literals;

// Every key the interface uses, by group. Written out by hand on purpose: the tables must
// match this list, not each other.
const char* const kKeys[] = {
    "logo.tagline",
    "nav.home", "nav.news", "nav.updates", "nav.files", "nav.settings", "nav.shop", "nav.guide",
    "btn.play", "btn.update", "btn.cancel", "btn.checking", "btn.launching", "btn.choose_folder", "btn.download",
    "btn.login_play", "btn.save", "btn.cancel_dialog",
    "login.title", "login.subtitle", "login.placeholder", "login.remember", "login.dpapi",
    "password.placeholder", "password.saved",
    "links.register", "links.forgot",
    "home.news_kicker", "home.news_title", "home.news_sub", "home.shop_title", "home.shop_sub", "home.guide_title",
    "home.guide_sub",
    "tile.server", "tile.event", "tile.no_events", "tile.client", "tile.client_version", "tile.client_found",
    "tile.client_missing", "tile.client_outdated", "tile.client_updating", "tile.account", "tile.no_account",
    "status.checking", "status.online", "status.offline", "status.players.one", "status.players.few",
    "status.players.many",
    "stage.check", "stage.check_play", "stage.check_canceled", "stage.updating", "stage.ready", "stage.ready_version",
    "stage.local", "stage.unchecked", "stage.need_update", "stage.no_client", "stage.launching", "stage.game_started",
    "stage.canceled", "stage.repair_done", "stage.no_release", "stage.confirm_update",
    "phase.check", "phase.plan", "phase.scan", "phase.verify", "phase.download", "phase.apply", "phase.commit",
    "phase.prepare", "phase.install", "phase.cleanup", "phase.done",
    "progress.files", "progress.of", "progress.eta",
    "unit.b", "unit.kb", "unit.mb", "unit.gb", "unit.kbs", "unit.mbs",
    "time.s", "time.ms", "time.hm",
    "err.login_empty", "err.login_invalid", "err.password_empty", "err.password_invalid", "err.network",
    "err.signature", "err.bad_data", "err.disk", "err.game_running", "err.already_running", "err.no_channel",
    "err.unknown", "err.no_client", "err.bad_folder", "err.launch", "err.uac_canceled", "err.elevation",
    "err.ticket_busy", "err.disk_space", "err.update_busy", "err.busy", "err.test_release",
    "info.canceled", "info.no_release",
    "banner.retry", "banner.download", "banner.choose", "banner.settings", "banner.confirm_update",
    "news.empty", "news.loading", "news.offline", "news.cached", "news.cached_at",
    "events.title", "events.empty",
    "updates.title", "updates.local", "updates.remote", "updates.pending", "updates.nothing", "updates.server",
    "updates.last_check", "updates.never", "updates.state", "updates.check", "updates.repair", "updates.hint",
    "updates.no_release",
    "self.title", "self.check", "self.checking", "self.latest", "self.failed", "self.ready", "self.disabled",
    "self.outdated", "self.updated", "self.no_release", "self.failed_notice", "self.failed_arch",
    "files.title", "files.folder", "files.change", "files.open", "files.open_folder", "files.not_found", "files.exe",
    "files.gamepak", "files.found", "files.missing", "files.cfg", "files.cfg_new", "files.cfg_unknown", "files.logs",
    "files.download",
    "settings.title", "settings.language", "settings.tray_on_close", "settings.autostart", "settings.remember_pw",
    "settings.bg_anim", "settings.run_admin", "settings.crash_reports", "settings.after_start",
    "settings.after_tray", "settings.after_close", "settings.after_nothing", "settings.skip_intro",
    "settings.update_server", "settings.apply", "settings.reset", "settings.server_default", "settings.server_bad",
    "settings.server_saved", "settings.version", "settings.logout",
    "display.mode", "display.game", "display.window", "display.borderless", "display.fullscreen", "display.res",
    "display.native",
    "shop.text", "shop.open", "shop.topup",
    "guide.title", "guide.tip1t", "guide.tip1", "guide.tip2t", "guide.tip2", "guide.tip3t", "guide.tip3",
    "guide.tip4t", "guide.tip4", "guide.tip5t", "guide.tip5", "guide.open", "guide.rules",
    "tray.game_running", "tray.ready", "tray.up_to_date", "tray.checking", "tray.updating", "tray.need_update",
    "tray.no_client", "tray.launching", "tray.open", "tray.play", "tray.check", "tray.site", "tray.exit",
    "tray.hint", "tray.exit_confirm",
    "notify.title", "notify.updated", "notify.error",
    "dialog.choose_folder",
    "confirm.first", "confirm.large",
};

constexpr Lang kLangs[] = {Lang::en, Lang::ru, Lang::uk};

// The verbs of a text, in order, and its brand placeholders.
std::vector<std::string> placeholders(const std::string& text) {
  // Matches '%', optional width digits and one lower-case letter or a second '%', or the brand
  // placeholder. The width is part of the match, so "%d" and "%02d" count as different; "%d min
  // %02d s" gives those two in that order.
  static const std::regex re(R"(%[0-9]*[a-z%]|\{brand\})");
  std::vector<std::string> out;
  // The iterator keeps pointing into text, which lives through the loop; a default-constructed one
  // marks the end.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    out.push_back(it->str());
  return out;
}

// Restores the default brand after tests that change it.
class BrandTest : public ::testing::Test {
 protected:
  // Runs after each test of the fixture, also when an assertion ended it early. The brand is
  // shared by the whole process, so a leftover one would leak into later tests. The text must
  // match the default in i18n.cpp.
  ~BrandTest() override { SetBrand("Velmora"); }
};

// Works in both directions: a key missing from a table and a key that is only in a table both
// fail, so adding a text means changing the list and all three files.
TEST(TranslationTablesTest, EveryTableHoldsExactlyTheKeysWithTheSamePlaceholders) {
  auto parsed = ParseTranslations(lang::Files());
  // An ASSERT, because the code below reads parsed and has nothing to read after an error.
  ASSERT_THAT(parsed, IsOk());
  const std::set<std::string> want(std::begin(kKeys), std::end(kKeys));
  // The set drops repeated keys, so a smaller size than the array's means one was listed twice.
  ASSERT_EQ(want.size(), std::size(kKeys)) << "the key list holds a duplicate";
  // English is the reference for placeholders, since it is also the fallback for the other
  // languages.
  const TranslationTable& en = parsed->tables[Lang::en];
  for (Lang lang : kLangs) {
    SCOPED_TRACE(lang.Code());
    const TranslationTable& table = parsed->tables[lang.id()];
    std::set<std::string> have;
    for (const auto& [key, text] : table) {
      have.insert(key);
      EXPECT_FALSE(text.empty()) << key;
      // Order counts as well as content, because arguments fill verbs by position: a translation
      // that swaps "%s" and "%d" would get the wrong types. A key unknown to English makes at
      // throw, which also fails the test.
      EXPECT_EQ(placeholders(text), placeholders(en.at(key))) << key << ": " << text;
    }
    EXPECT_EQ(have, want);
  }
}

// Unlike the test above, this goes through the tables cached for the process, the ones T reads.
TEST(TranslationTablesTest, EmbeddedTablesLoad) { EXPECT_THAT(InitTranslations(), IsOk()); }

TEST(TranslationTablesTest, BrokenBuildsAreNamed) {
  const std::string good = R"({"nav.home": "Home"})";
  // The file is made from a pointer into text, so the contents are named strings that live until
  // the end of the test; a temporary would leave the pointer dangling.
  auto file = [](std::string_view name, const std::string& text) {
    return base::EmbeddedFile{name, {reinterpret_cast<const unsigned char*>(text.data()), text.size()}};
  };
  // Cut off after the colon, so the JSON reader throws and ParseTranslations has to turn that into
  // an error value.
  const std::string bad = "{\"nav.home\": ";
  // Tables are read "ru", "uk", "en": the first broken one in that order is reported.
  std::vector<base::EmbeddedFile> noRu = {file("lang/en.json", good), file("lang/uk.json", good)};
  EXPECT_THAT(ParseTranslations(noRu), FailsWithText(std::string("lang file missing: ru")));
  // English is broken too, but Ukrainian is read before it, so the error must name uk. Only the
  // start is compared, as the rest is the JSON reader's own wording.
  std::vector<base::EmbeddedFile> badUk = {file("lang/en.json", bad), file("lang/uk.json", bad),
                                           file("lang/ru.json", good)};
  EXPECT_THAT(ParseTranslations(badUk), FailsWithText(StartsWith("lang file uk: ")));
  // Valid, but without nav.home: parsing accepts tables with different keys, and the gap shows
  // only at lookup, where the English "Home" steps in.
  const std::string ru = R"({"nav.news": "Новости"})";
  std::vector<base::EmbeddedFile> all = {file("lang/en.json", good), file("lang/uk.json", good),
                                         file("lang/ru.json", ru)};
  auto tr = ParseTranslations(all);
  ASSERT_THAT(tr, IsOk());
  // A key missing in one language falls back to English, one missing everywhere is itself.
  EXPECT_EQ(LookupIn(*tr, Lang::ru, "nav.home"), "Home");
  EXPECT_EQ(LookupIn(*tr, Lang::ru, "nav.news"), "Новости");
  EXPECT_EQ(LookupIn(*tr, Lang::uk, "nav.nope"), "nav.nope");
}

// Covers both ways of calling T: without arguments for the plain text, and with texts or numbers
// that fill the verbs from left to right, so 3 and 12 land in that order in "файл 3 из 12".
TEST(TranslateTest, LooksUpInTheLanguageThenFallsBackToTheKey) {
  EXPECT_EQ(T(Lang::ru, "nav.home"), "Главная");
  EXPECT_EQ(T(Lang::uk, "nav.home"), "Головна");
  EXPECT_EQ(T(Lang::en, "nav.home"), "Home");
  EXPECT_EQ(T(Lang::ru, "no.such.key"), "no.such.key");
  EXPECT_EQ(T(Lang::en, "tile.client_version", "1.2.3"), "Version 1.2.3");
  EXPECT_EQ(T(Lang::ru, "progress.files", 3, 12), "файл 3 из 12");
  // The temporary string lives until the end of the full expression, long enough for the FormatArg
  // that borrows it.
  EXPECT_EQ(T(Lang::uk, "err.launch", std::string("доступ заборонено")), "Не вдалося запустити гру: доступ заборонено");
}

TEST(TranslateTest, TextsWithoutArgumentsAreShownUnchanged) {
  // A text with verbs looked up without arguments keeps them as written.
  EXPECT_EQ(T(Lang::en, "time.ms"), "%d min %02d s");
  // This key is in no table, so it comes back as its own text, and its '%' must survive that path
  // too.
  EXPECT_EQ(T(Lang::uk, "100% unknown"), "100% unknown");
  // Used as a format, a lone '%' is reported visibly instead of reading past the text.
  EXPECT_EQ(ExpandText("100%", {}), "100%!(NOVERB)");
}

TEST(TranslateTest, FormatsVerbs) {
  struct Case {
    std::string text;
    // FormatArg only borrows its text; the cases pass string literals, which last for the whole
    // program.
    std::vector<FormatArg> args;
    std::string want;
  };
  // The width cases show that it is a minimum: 123 and -5 already fill "%02d", while -5 in "%03d"
  // gets one zero after its sign. The later ones pin the visible marks for a missing argument, a
  // wrong type and an argument left over.
  const Case cases[] = {
      {"%d min %02d s", {3, 5}, "3 min 05 s"},
      {"%02d", {123}, "123"},
      {"%02d", {-5}, "-5"},
      {"%03d", {-5}, "-05"},
      {"%s of %s", {"1 KB", "2 KB"}, "1 KB of 2 KB"},
      {"100%% %s", {"done"}, "100% done"},
      {"%s", {"50%d"}, "50%d"},  // an argument is never read as a format
      {"file %d of %d", {3}, "file 3 of %!d(MISSING)"},
      {"%d", {"x"}, "%!d(string=x)"},
      {"%s", {"a", 2}, "a%!(EXTRA int=2)"},
      {"ключ %s", {"значение"}, "ключ значение"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ExpandText(c.text, c.args), c.want);
  }
}

// Goes from the default brand to a blank one and then to one full of verbs; the order matters, as
// the blank step expects the default to be still in place.
TEST_F(BrandTest, BrandReplacesThePlaceholderAndIsNeverAFormat) {
  for (Lang lang : kLangs) {
    SCOPED_TRACE(lang.Code());
    EXPECT_THAT(T(lang, "login.subtitle"), AllOf(HasSubstr("Velmora"), Not(HasSubstr("{brand}"))));
  }
  // Not empty but only whitespace, so it checks that SetBrand trims before deciding.
  SetBrand("  \t ");  // blank: ignored
  EXPECT_EQ(T(Lang::en, "notify.title"), "Velmora");
  // If the brand were ever read as a format, these verbs would come out as MISSING marks or take
  // the argument meant for the text.
  SetBrand("Ship 100%s %d");
  EXPECT_EQ(Brand(), "Ship 100%s %d");
  EXPECT_EQ(T(Lang::en, "notify.title"), "Ship 100%s %d");
  EXPECT_THAT(T(Lang::ru, "login.subtitle"), HasSubstr("Ship 100%s %d"));
  // With arguments the brand still goes in as plain text, and the argument takes the verb.
  EXPECT_EQ(ExpandText("{brand}: %d online", std::vector<FormatArg>{7}), "Ship 100%s %d: 7 online");
}

TEST(PluralTest, PicksTheFormByLanguage) {
  struct Case {
    Lang lang;
    int64_t n;
    std::string want;
  };
  // The cases sit where the rules change: 21 and 101 are "one" but 11 and 111 are "many", and 1004
  // is "few" because 1004 % 100 is 4. Negative numbers take the form of their magnitude and keep
  // the sign, so -21 goes with 21. English treats 21 as "many", unlike the other two.
  const Case cases[] = {
      {Lang::ru, 1, "1 игрок"},     {Lang::ru, 21, "21 игрок"},   {Lang::ru, 101, "101 игрок"},
      {Lang::ru, 2, "2 игрока"},    {Lang::ru, 3, "3 игрока"},    {Lang::ru, 4, "4 игрока"},
      {Lang::ru, 22, "22 игрока"},  {Lang::ru, 0, "0 игроков"},   {Lang::ru, 5, "5 игроков"},
      {Lang::ru, 11, "11 игроков"}, {Lang::ru, 12, "12 игроков"}, {Lang::ru, 14, "14 игроков"},
      {Lang::ru, 111, "111 игроков"}, {Lang::ru, -21, "-21 игрок"},
      {Lang::uk, 1, "1 гравець"},   {Lang::uk, 3, "3 гравці"},    {Lang::uk, 13, "13 гравців"},
      {Lang::uk, 25, "25 гравців"}, {Lang::uk, 1004, "1004 гравці"},
      {Lang::en, 1, "1 player"},    {Lang::en, -1, "-1 player"},  {Lang::en, 21, "21 players"},
      {Lang::en, 0, "0 players"},   {Lang::en, 2, "2 players"},
  };
  for (const Case& c : cases) {
    // The expected text alone would not tell which language and number failed, so both are in the
    // trace.
    SCOPED_TRACE(std::string(c.lang.Code()) + " " + std::to_string(c.n));
    EXPECT_EQ(Plural(c.lang, "status.players", c.n), c.want);
  }
}

TEST(FormatTest, Numbers) {
  struct Case {
    Lang lang;
    double x;
    int decimals;
    std::string want;
  };
  // The values 1.5, 2.5, 0.125, 0.375 and 1.25 are exact in binary, so they are true ties and must
  // go to the even digit: 2.5 gives 2, 0.125 gives 0.12, 0.375 gives 0.38. The 99.95 case checks a
  // carry into a new digit together with the comma.
  const Case cases[] = {
      {Lang::en, 1.5, 0, "2"},    {Lang::en, 2.5, 0, "2"},    {Lang::en, 0.125, 2, "0.12"},
      {Lang::en, 0.375, 2, "0.38"}, {Lang::ru, 1.25, 1, "1,2"}, {Lang::uk, 99.95, 1, "100,0"},
      {Lang::en, 42, 0, "42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FormatFloat(c.lang, c.x, c.decimals), c.want);
  }
}

TEST(FormatTest, BytesAndSpeeds) {
  struct Case {
    Lang lang;
    int64_t n;
    std::string bytes;
  };
  // Sizes lie on both sides of the unit limits, such as 1023 and 1024. The last case shows that
  // gigabytes are the largest unit, so 5 * 10^12 bytes read as 4656.61 GB. The LL suffix is needed
  // because 3 * 1073741824 does not fit a 32-bit int.
  const Case bytes[] = {
      {Lang::en, 0, "0 B"},
      {Lang::en, 1023, "1023 B"},
      {Lang::en, 1024, "1 KB"},
      {Lang::en, 1536, "2 KB"},  // 1.5 rounds to even
      {Lang::en, 2560, "2 KB"},  // 2.5 as well
      {Lang::ru, 1572864, "1,5 МБ"},
      {Lang::uk, 1023, "1023 Б"},
      {Lang::en, 1073741824, "1.00 GB"},
      {Lang::uk, 3 * 1073741824LL + 268435456, "3,25 ГБ"},
      {Lang::en, 5'000'000'000'000LL, "4656.61 GB"},
  };
  for (const Case& c : bytes) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(FormatBytes(c.lang, c.n), c.bytes);
  }
  EXPECT_EQ(FormatSpeed(Lang::en, 512 * 1024), "512 KB/s");
  // One byte per second below the limit for megabytes: the unit is picked first, and 1023.999 then
  // rounds up to 1024.
  EXPECT_EQ(FormatSpeed(Lang::en, 1048575), "1024 KB/s");
  EXPECT_EQ(FormatSpeed(Lang::ru, 1048576 * 2.5), "2,5 МБ/с");
  // A rate far below one kilobyte still uses the KB unit and rounds to 0; speeds have no plain
  // byte form.
  EXPECT_EQ(FormatSpeed(Lang::uk, 0.5), "0 КБ/с");
}

TEST(FormatTest, Durations) {
  struct Case {
    Lang lang;
    base::Duration d;
    std::string want;
  };
  // Rounding may move a value into the next unit: 59.6 s becomes 60 and reads as one minute, but
  // 3599.4 s goes down to 3599 and stays below the hour. From an hour on the seconds are dropped,
  // so 7322 s, which is 2 h 2 min 2 s, shows hours and minutes only.
  const Case cases[] = {
      {Lang::en, 59600ms, "1 min 00 s"},
      {Lang::en, 3599400ms, "59 min 59 s"},
      {Lang::en, 3600s, "1 h 00 min"},
      {Lang::en, 500ms, "1 s"},  // halves away from zero
      {Lang::en, 499ms, "0 s"},
      {Lang::en, -5s, "0 s"},
      {Lang::ru, 125s, "2 мин 05 с"},
      {Lang::uk, 7322s, "2 год 02 хв"},
      {Lang::ru, 45s, "45 с"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(FormatDuration(c.lang, c.d), c.want);
  }
}

TEST(FormatTest, Dates) {
  struct Case {
    Lang lang;
    std::string text;
    std::string want;
  };
  // Only the first ten characters after trimming are read, so a time or other words may follow.
  // "2024-3-05xx" is long enough, but its month slice is "3-", which is not all digits. February
  // 29 is accepted for 2024 and refused for 2023, so the check knows leap years.
  const Case cases[] = {
      {Lang::en, "2024-03-05T10:00:00Z", "Mar 5, 2024"},
      {Lang::ru, "2024-03-05", "5 марта 2024"},
      {Lang::uk, "2024-03-05", "5 березня 2024"},
      {Lang::ru, "2024-01-31", "31 января 2024"},
      {Lang::uk, " 2023-12-01 extra", "1 грудня 2023"},
      {Lang::en, "05.03.2024", "05.03.2024"},  // another form: unchanged
      {Lang::en, "  2024-03  ", "2024-03"},     // too short: trimmed only
      {Lang::en, "2024-3-05xx", "2024-3-05xx"},
      {Lang::ru, "2024-13-05", "2024-13-05"},  // no 13th month
      {Lang::uk, "2024-00-05", "2024-00-05"},
      {Lang::en, "2023-02-29", "2023-02-29"},  // not a leap year
      {Lang::en, "2024-02-29", "Feb 29, 2024"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatDate(c.lang, c.text), c.want);
  }
}

TEST(LangTest, ParsesCodesAndWindowsIds) {
  struct Case {
    std::string text;
    bool ok;
    Lang lang;
  };
  // Case and outer spaces do not matter, but the code itself must match: "ua" is refused, as
  // Ukrainian is "uk".
  const Case cases[] = {
      {" RU ", true, Lang::ru}, {"uk", true, Lang::uk}, {"En", true, Lang::en},
      {"de", false, Lang::en},  {"", false, Lang::en},  {"ua", false, Lang::en},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ParsedLang p = ParseLang(c.text);
    EXPECT_EQ(p.ok, c.ok);
    // Checked for refused texts too, since callers may use the language without looking at ok and
    // must then get English.
    EXPECT_EQ(p.lang, c.lang);
  }
  EXPECT_EQ(LangFromLANGID(0x0419), Lang::ru);  // Russian
  EXPECT_EQ(LangFromLANGID(0x0423), Lang::ru);  // Belarusian
  EXPECT_EQ(LangFromLANGID(0x043F), Lang::ru);  // Kazakh
  EXPECT_EQ(LangFromLANGID(0x0422), Lang::uk);  // Ukrainian
  // The low ten bits are 0x09, which has no case of its own: English is reached through the
  // default, like any unlisted language.
  EXPECT_EQ(LangFromLANGID(0x0409), Lang::en);
  EXPECT_EQ(LangFromLANGID(0x0407), Lang::en);  // German
  // Lang::ru alone is a plain enum value without methods, so it is wrapped in Lang to call Name.
  EXPECT_EQ(Lang(Lang::ru).Name(), "Русский");
  EXPECT_EQ(Lang(Lang::uk).Name(), "Українська");
  EXPECT_EQ(Lang(Lang::en).Name(), "English");
}

}  // namespace
}  // namespace app
