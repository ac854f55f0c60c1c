/*
 * Turns translation keys, sizes, speeds, durations and dates into text in one of three languages.
 * A key goes through lookup into tables parsed once from the embedded JSON, and the text found
 * there goes through expand, which puts in the brand and, when arguments are given, fills the
 * verbs. The size, speed and duration formatters end in T, so their wording comes from the same
 * tables, while FormatDate uses the month names kept here. The tables stay constant after the
 * first use; the brand can change and is guarded by a mutex.
 */
#include "launcher/app/core/i18n.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "base/time.h"
#include "launcher/app/lang/lang.h"

namespace app {
namespace {

constexpr std::string_view kBrandPlaceholder = "{brand}";
constexpr std::string_view kDefaultBrand = "Velmora";

// Month names as dates use them: English abbreviations, Russian and Ukrainian genitive.
constexpr std::array<std::array<std::string_view, 12>, 3> kMonthNames = {{
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    {"января", "февраля", "марта", "апреля", "мая", "июня", "июля", "августа", "сентября", "октября",
     "ноября", "декабря"},
    {"січня", "лютого", "березня", "квітня", "травня", "червня", "липня", "серпня", "вересня", "жовтня",
     "листопада", "грудня"},
}};

std::mutex& brandMu() {
  static std::mutex mu;
  return mu;
}
// Callers hold brandMu for as long as they use the returned reference.
std::string& brandText() {
  static std::string brand(kDefaultBrand);
  return brand;
}

// When parsing fails, tr stays empty, so lookups give back the keys themselves while err holds the
// reason.
struct Loaded {
  Translations tr;
  base::Error err;
};

// The static is initialized once even if several threads arrive together; the others wait for the
// parse. It lives until exit, so views into its tables stay valid.
const Loaded& loaded() {
  static const Loaded l = [] {
    Loaded out;
    auto r = ParseTranslations(lang::Files());
    if (r)
      out.tr = std::move(*r);
    else
      out.err = r.error();
    return out;
  }();
  return l;
}

// The result may be a view of key itself, so it must not outlive the caller's key.
std::string_view lookup(Lang lang, std::string_view key) { return LookupIn(loaded().tr, lang, key); }

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "МБ" is four bytes but 2, so
// padding goes by characters.
size_t codePoints(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// One argument as Go's fmt shows a mismatched one: "int=5", "string=abc".
std::string describe(const FormatArg& a) {
  return a.is_text() ? "string=" + std::string(a.text()) : "int=" + std::to_string(a.number());
}

// Renders one verb with its argument. Mismatches and unknown verbs are written visibly, the
// way Go's fmt does, so that a broken translation shows up instead of crashing.
std::string renderVerb(std::string_view verb, bool zero, bool minus, size_t width, const FormatArg& a) {
  std::string body;
  bool numeric = false;
  if ((verb == "d" || verb == "v") && !a.is_text()) {
    body = std::to_string(a.number());
    numeric = true;
  } else if ((verb == "s" || verb == "v") && a.is_text()) {
    body = std::string(a.text());
  } else {
    return "%!" + std::string(verb) + "(" + describe(a) + ")";
  }
  size_t len = codePoints(body);
  // The width is a minimum: a longer value is kept whole, so "%02d" with 123 gives "123".
  if (len >= width) return body;
  size_t pad = width - len;
  // Tested before zero, so '-' wins when both flags are given.
  if (minus) return body + std::string(pad, ' ');
  // Zeros go between the sign and the digits: "%03d" with -5 has pad 1 and gives "-05". Texts are
  // padded with spaces even with the '0' flag.
  if (zero && numeric) {
    size_t sign = (!body.empty() && body[0] == '-') ? 1 : 0;
    return body.substr(0, sign) + std::string(pad, '0') + body.substr(sign);
  }
  return std::string(pad, ' ') + body;
}

// Expands "{brand}" and, when args is given, the printf-style verbs, in one pass over the
// translated text only: neither the brand nor an argument is ever read as a format.
std::string expand(std::string_view text, const std::span<const FormatArg>* args) {
  // One copy for the whole text: the lock is taken once, and a SetBrand running meanwhile cannot
  // mix two brands in one result.
  const std::string brand = Brand();
  std::string out;
  out.reserve(text.size() + 16);
  size_t next = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text.substr(i).starts_with(kBrandPlaceholder)) {
      out += brand;
      i += kBrandPlaceholder.size();
      continue;
    }
    if (args == nullptr || text[i] != '%') {
      out += text[i++];
      continue;
    }
    ++i;  // past '%'
    if (i < text.size() && text[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    bool zero = false, minus = false;
    // Leading zeros are flags, not width: in "%02d" the '0' sets zero and the 2 is left for the
    // width loop.
    for (; i < text.size() && (text[i] == '0' || text[i] == '-'); ++i) (text[i] == '0' ? zero : minus) = true;
    size_t width = 0;
    // Capping at each digit keeps a long run of digits from overflowing width or asking for huge
    // padding.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) width = std::min<size_t>(width * 10 + (text[i] - '0'), 1024);
    // The text ended before a verb. The break still reaches the check for unused arguments below.
    if (i >= text.size()) {
      out += "%!(NOVERB)";
      break;
    }
    // The verb is one whole character, never half of a UTF-8 sequence.
    size_t end = i + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    std::string_view verb = text.substr(i, end - i);
    i = end;
    if (next >= args->size()) {
      out += "%!" + std::string(verb) + "(MISSING)";
      continue;
    }
    out += renderVerb(verb, zero, minus, width, (*args)[next++]);
  }
  if (args != nullptr && next < args->size()) {
    out += "%!(EXTRA ";
    for (size_t k = next; k < args->size(); ++k) {
      if (k > next) out += ", ";
      out += describe((*args)[k]);
    }
    out += ")";
  }
  return out;
}

std::string_view pluralForm(Lang lang, int64_t n) {
  // Negating as unsigned also works for the smallest int64_t, whose magnitude does not fit the
  // signed type.
  uint64_t m = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  if (lang == Lang::en) return m == 1 ? "one" : "many";
  // Russian and Ukrainian go by the last digit, except 11 to 14: 21 is "one" and 22 "few", but 11
  // and 12 are "many".
  if (m % 10 == 1 && m % 100 != 11) return "one";
  if (m % 10 >= 2 && m % 10 <= 4 && (m % 100 < 12 || m % 100 > 14)) return "few";
  return "many";
}

std::string withUnit(Lang lang, std::string number, std::string_view unitKey) {
  return number + " " + T(lang, unitKey);
}

// True for an empty text as well; FormatDate passes slices of fixed length, so that case does not
// arise there.
bool digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

int toInt(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

}  // namespace

std::string_view Lang::Code() const {
  switch (id_) {
    case ru: return "ru";
    case uk: return "uk";
    default: return "en";
  }
}

std::string_view Lang::Name() const {
  switch (id_) {
    case ru: return "Русский";
    case uk: return "Українська";
    default: return "English";
  }
}

ParsedLang ParseLang(std::string_view text) {
  std::string code = base::AsciiLower(base::TrimSpace(text));
  if (code == "en") return {Lang::en, true};
  if (code == "ru") return {Lang::ru, true};
  if (code == "uk") return {Lang::uk, true};
  return {Lang::en, false};
}

// The low ten bits hold the primary language and the rest the regional variant, so 0x0419 & 0x3FF
// = 0x19 matches Russian of any region.
Lang LangFromLANGID(uint16_t id) {
  switch (id & 0x3FF) {
    case 0x19:  // Russian
    case 0x23:  // Belarusian
    case 0x3F:  // Kazakh
      return Lang::ru;
    case 0x22:  // Ukrainian
      return Lang::uk;
    default:
      return Lang::en;
  }
}

std::string_view LookupIn(const Translations& tr, Lang lang, std::string_view key) {
  for (Lang l : {lang, Lang(Lang::en)}) {
    const TranslationTable& table = tr.tables[l.id()];
    if (auto it = table.find(key); it != table.end()) return it->second;
  }
  return key;
}

// An empty args still means formatting, since the pointer is not null: "%d" becomes
// "%!d(MISSING)", where T would leave it alone.
std::string ExpandText(std::string_view text, std::span<const FormatArg> args) { return expand(text, &args); }

std::string T(Lang lang, std::string_view key) { return expand(lookup(lang, key), nullptr); }

std::string TArgs(Lang lang, std::string_view key, std::span<const FormatArg> args) {
  return expand(lookup(lang, key), &args);
}

std::string TextOf(Lang lang, std::string_view key, const TextArgs& args) {
  if (args.empty()) return T(lang, key);
  // These borrow the texts inside args, which outlives the call.
  std::vector<FormatArg> list;
  list.reserve(args.size());
  for (const TextArg& a : args) list.push_back(a.Format());
  return TArgs(lang, key, list);
}

// With 22 in Russian, "status.players" becomes "status.players.few", and n also fills the verb of
// that text.
std::string Plural(Lang lang, std::string_view key, int64_t n) {
  std::string full = std::string(key) + "." + std::string(pluralForm(lang, n));
  return T(lang, full, n);
}

std::string FormatFloat(Lang lang, double x, int decimals) {
  // {fmt} rounds the exact binary value, ties to even, the same on every target (the C
  // runtime's printf does not: msvcrt rounds halves away from zero).
  std::string s = fmt::format("{:.{}f}", x, decimals < 0 ? 0 : decimals);
  if (lang != Lang::en)
    for (char& c : s)
      if (c == '.') c = ',';
  return s;
}

// The unit is chosen before rounding, so 1048575 reads as 1024 KB rather than 1.0 MB. Negative
// counts fall through to plain bytes.
std::string FormatBytes(Lang lang, int64_t n) {
  constexpr int64_t kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024;
  if (n >= kGiB) return withUnit(lang, FormatFloat(lang, static_cast<double>(n) / kGiB, 2), "unit.gb");
  if (n >= kMiB) return withUnit(lang, FormatFloat(lang, static_cast<double>(n) / kMiB, 1), "unit.mb");
  if (n >= kKiB) return withUnit(lang, FormatFloat(lang, static_cast<double>(n) / kKiB, 0), "unit.kb");
  return withUnit(lang, std::to_string(n), "unit.b");
}

std::string FormatSpeed(Lang lang, double r) {
  constexpr double kMiB = 1048576.0;
  if (r < kMiB) return withUnit(lang, FormatFloat(lang, r / 1024.0, 0), "unit.kbs");
  return withUnit(lang, FormatFloat(lang, r / kMiB, 1), "unit.mbs");
}

std::string FormatDuration(Lang lang, base::Duration d) {
  constexpr int64_t kSecond = 1'000'000'000;
  int64_t ns = d.count();
  // Rounds to whole seconds before the split, so 59.6 s becomes 60 and reads as a minute. Rounding
  // by the remainder avoids an overflow that adding half a second to a huge ns could cause.
  int64_t s = ns <= 0 ? 0 : ns / kSecond + (ns % kSecond >= kSecond / 2 ? 1 : 0);
  if (s >= 3600) return T(lang, "time.hm", s / 3600, (s % 3600) / 60);
  if (s < 60) return T(lang, "time.s", s);
  return T(lang, "time.ms", s / 60, s % 60);
}

std::string FormatDate(Lang lang, std::string_view text) {
  std::string_view t = base::TrimSpace(text);
  // Ten characters are the length of "2024-03-05"; the slices and the indexes 4 and 7 below rely
  // on this check.
  if (t.size() < 10) return std::string(t);
  std::string_view y = t.substr(0, 4), m = t.substr(5, 2), d = t.substr(8, 2);
  if (!digits(y) || t[4] != '-' || !digits(m) || t[7] != '-' || !digits(d)) return std::string(t);
  int year = toInt(y), month = toInt(m), day = toInt(d);
  // Month 00 or 13, or the 31st of a short month: not a date, so it is shown as written.
  if (!base::IsValidDate(year, month, day)) return std::string(t);
  // The date check keeps month within 1 to 12, and the rows of kMonthNames must stay in the order
  // of Lang::Id.
  std::string_view name = kMonthNames[lang.id()][month - 1];
  if (lang == Lang::en) return fmt::format("{} {}, {}", name, day, year);
  return fmt::format("{} {} {}", day, name, year);
}

// Trimming only decides whether the brand is blank; it is stored with its outer spaces.
void SetBrand(std::string_view brand) {
  if (base::TrimSpace(brand).empty()) return;
  std::lock_guard lock(brandMu());
  brandText() = std::string(brand);
}

// Returns a copy made under the lock, because a reference could be read while SetBrand replaces
// the text.
std::string Brand() {
  std::lock_guard lock(brandMu());
  return brandText();
}

base::Error InitTranslations() { return loaded().err; }

base::Result<Translations> ParseTranslations(std::span<const base::EmbeddedFile> files) {
  Translations out;
  // The order decides which error is reported when several files are broken, since the first one
  // ends the parse.
  for (Lang lang : {Lang(Lang::ru), Lang(Lang::uk), Lang(Lang::en)}) {
    std::string code(lang.Code());
    const base::EmbeddedFile* f = base::FindEmbedded(files, "lang/" + code + ".json");
    if (f == nullptr) return base::NewError("lang file missing: " + code);
    // The reader reports through exceptions; they end here, as an error value.
    nlohmann::json doc;
    try {
      doc = nlohmann::json::parse(f->text());
    } catch (const nlohmann::json::exception& e) {
      return base::NewError("lang file " + code + ": " + e.what());
    }
    // An array or a bare number is valid JSON too, but has no keys to read.
    if (!doc.is_object()) return base::NewError("lang file " + code + ": not a JSON object");
    TranslationTable& table = out.tables[lang.id()];
    for (auto& [key, value] : doc.items()) {
      if (!value.is_string()) return base::NewError("lang file " + code + ": " + key + " is not a text");
      table.emplace(key, value.get<std::string>());
    }
  }
  return out;
}

}  // namespace app
