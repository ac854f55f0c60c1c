// Translations and the number, size, speed, duration and date formats the player sees.
//
// Every visible text comes from three tables built into the executable (English, Russian,
// Ukrainian), keyed by dotted keys such as "nav.home". A lookup never fails: a key missing
// in a language falls back to English, a key missing everywhere comes back as the key
// itself. Texts may carry "{brand}" (the server's configured name) and printf-style verbs
// ("%s", "%d", "%02d") that are filled only when arguments are given.
//
//   std::string s = app::T(app::Lang::ru, "nav.home");                    // "Главная"
//   std::string p = app::Plural(app::Lang::ru, "status.players", 22);     // "22 игрока"
//   std::string e = app::T(lang, "err.launch", err.text());               // "%s" filled
//
// The tables are read once, on first use or by InitTranslations, and never change; the
// brand is set once by the entry point before the window starts. Everything here is safe
// to call from any thread.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/embed.h"
#include "base/error.h"

namespace app {

// A language of the interface.
class Lang {
 public:
  enum Id : uint8_t { en, ru, uk };

  constexpr Lang() = default;
  constexpr Lang(Id id) : id_(id) {}  // NOLINT(google-explicit-constructor)

  constexpr Id id() const { return id_; }
  // "en", "ru" or "uk".
  std::string_view Code() const;
  // The language's name in itself: "English", "Русский", "Українська".
  std::string_view Name() const;

  friend constexpr bool operator==(Lang, Lang) = default;

 private:
  Id id_ = en;
};

struct ParsedLang {
  Lang lang;        // English when ok is false
  bool ok = false;  // the text named one of the three languages
};

// "en", "ru" or "uk" after trimming and lower-casing; anything else is no language.
ParsedLang ParseLang(std::string_view text);

// The interface language for a Windows language id (the user's UI language): Russian for
// Russian, Belarusian and Kazakh, Ukrainian for Ukrainian, English for everything else.
Lang LangFromLANGID(uint16_t id);

// One argument of a translated text: a text or a whole number.
class FormatArg {
 public:
  FormatArg(std::string_view s) : text_(s), is_text_(true) {}       // NOLINT
  FormatArg(const std::string& s) : text_(s), is_text_(true) {}     // NOLINT
  FormatArg(const char* s) : text_(s), is_text_(true) {}            // NOLINT
  template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>)
  FormatArg(I n) : num_(static_cast<int64_t>(n)) {}  // NOLINT

  bool is_text() const { return is_text_; }
  std::string_view text() const { return text_; }
  int64_t number() const { return num_; }

 private:
  std::string_view text_;
  int64_t num_ = 0;
  bool is_text_ = false;
};

// The text of key in lang, else in English, else the key itself, with every "{brand}"
// replaced by the brand. Verbs are left as they are: a text used without arguments is
// shown unchanged.
std::string T(Lang lang, std::string_view key);
// The same text used as a format with these arguments. The brand is inserted as plain
// text, so a '%' in it never acts as a verb.
std::string TArgs(Lang lang, std::string_view key, std::span<const FormatArg> args);
template <class A0, class... A>
std::string T(Lang lang, std::string_view key, const A0& a0, const A&... args) {
  const FormatArg list[] = {FormatArg(a0), FormatArg(args)...};
  return TArgs(lang, key, list);
}

// A value kept for a placeholder of a translated text, a text or a whole number: what a
// banner or a status line stores until it is painted (FormatArg only borrows).
class TextArg {
 public:
  TextArg(std::string s) : text_(std::move(s)), is_text_(true) {}  // NOLINT
  TextArg(const char* s) : text_(s), is_text_(true) {}             // NOLINT
  template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>)
  TextArg(I n) : num_(static_cast<int64_t>(n)) {}  // NOLINT

  bool is_text() const { return is_text_; }
  const std::string& text() const { return text_; }
  int64_t number() const { return num_; }
  FormatArg Format() const { return is_text_ ? FormatArg(text_) : FormatArg(num_); }
  friend bool operator==(const TextArg&, const TextArg&) = default;

 private:
  std::string text_;
  int64_t num_ = 0;
  bool is_text_ = false;
};
using TextArgs = std::vector<TextArg>;

// T of key in lang with these kept arguments (none: the text as T gives it).
std::string TextOf(Lang lang, std::string_view key, const TextArgs& args);

// T(lang, key + "." + form, n) with the plural form of n in lang: "one", "few" or "many"
// (English has only "one" and "many").
std::string Plural(Lang lang, std::string_view key, int64_t n);

// Fixed-point text of x with that many decimals, rounded to nearest with ties to even;
// the decimal point is a comma in every language but English.
std::string FormatFloat(Lang lang, double x, int decimals);
// A byte count in binary units: "1023 B", "2 KB", "1.5 MB", "1.25 GB".
std::string FormatBytes(Lang lang, int64_t n);
// A transfer rate in bytes per second: "512 KB/s" below 1 MiB/s, else "1.5 MB/s".
std::string FormatSpeed(Lang lang, double bytesPerSecond);
// A remaining time: "45 s", "3 min 05 s", "1 h 02 min". Negative durations read as 0 s.
std::string FormatDuration(Lang lang, base::Duration d);
// A date that starts with year-month-day ("2024-03-05T10:00:00Z"): "Mar 5, 2024" in
// English, "5 марта 2024" in Russian. Any other text, a date that is no real calendar day
// included, comes back trimmed and otherwise unchanged.
std::string FormatDate(Lang lang, std::string_view text);

// Expands "{brand}" and the verbs of a translated text with these arguments; the brand and
// the arguments are inserted as plain text. T is LookupIn followed by this.
std::string ExpandText(std::string_view text, std::span<const FormatArg> args);

// The brand that replaces "{brand}"; "Velmora" until SetBrand. A brand that is blank after
// trimming is ignored.
void SetBrand(std::string_view brand);
std::string Brand();

// The tables read from the embedded files; null when they are all there and valid, else
// "lang file missing: <code>" or "lang file <code>: <reader's error>". The entry point
// calls it at start and stops on an error: it means a broken build.
base::Error InitTranslations();

// Parsing of a set of embedded tables, in the order "ru", "uk", "en" (exposed for tests of
// broken builds).
using TranslationTable = std::map<std::string, std::string, std::less<>>;
struct Translations {
  TranslationTable tables[3];  // indexed by Lang::Id
};
base::Result<Translations> ParseTranslations(std::span<const base::EmbeddedFile> files);
// The text of key in lang within these tables, else in English, else the key itself.
std::string_view LookupIn(const Translations& tr, Lang lang, std::string_view key);

}  // namespace app
