// Text helpers: UTF-8 checks and repair, UTF-8 <-> UTF-16, Go-style quoting and duration
// rendering for log lines and messages. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"

namespace base {

// True when s is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool IsValidUtf8(std::string_view s);

// s with every ill-formed sequence replaced by U+FFFD (one per maximal bad subpart).
std::string RepairUtf8(std::string_view s);
// s with every run of ill-formed bytes replaced by replacement once (a character cut in half
// gives one replacement), for text that must stay plain ASCII where it is broken.
std::string ToValidUtf8(std::string_view s, std::string_view replacement);

// UTF-8 to UTF-16; ill-formed input is repaired first (U+FFFD).
std::u16string Utf8ToUtf16(std::string_view s);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);

#ifdef _WIN32
// The same for the system's wide strings (wchar_t is UTF-16 on Windows).
std::wstring Utf8ToWide(std::string_view s);
std::string WideToUtf8(std::wstring_view w);
#endif

// What a UTF-8 lead byte allows after it: how many continuation bytes, and the range of the
// first of them (the later ones are 0x80..0xBF). The ranges leave out overlong forms,
// surrogates and everything above U+10FFFF. None for a byte that leads no sequence of two
// or more bytes.
struct Utf8Lead {
  int More;
  unsigned Lo, Hi;
};
constexpr std::optional<Utf8Lead> Utf8LeadOf(unsigned c0) {
  if (c0 >= 0xC2 && c0 <= 0xDF) return Utf8Lead{1, 0x80, 0xBF};
  if (c0 >= 0xE0 && c0 <= 0xEF) return Utf8Lead{2, c0 == 0xE0 ? 0xA0u : 0x80u, c0 == 0xED ? 0x9Fu : 0xBFu};
  if (c0 >= 0xF0 && c0 <= 0xF4) return Utf8Lead{3, c0 == 0xF0 ? 0x90u : 0x80u, c0 == 0xF4 ? 0x8Fu : 0xBFu};
  return std::nullopt;
}

// Decodes one code point at s[i]; advances i. Returns U+FFFD for a bad sequence (advancing
// one byte) and -1 at the end.
int32_t DecodeUtf8(std::string_view s, size_t& i);
// Appends the UTF-8 form of cp (U+FFFD for a value that is no scalar value).
void AppendUtf8(std::string& out, int32_t cp);

// Go's %q: s in double quotes with backslash escapes (\a \b \f \n \r \t \v \\ \", \xNN for
// bytes of ill-formed UTF-8, \uNNNN / \UNNNNNNNN for other non-printable code points).
std::string Quote(std::string_view s);

// Go's rendering of a duration: "0s", "500ms", "1.5s", "45s", "3m0s", "1h2m3.5s", "2µs".
std::string FormatDuration(Duration d);

// Letter case as Windows file names compare: two names are one file when their upper-case
// forms are equal, each UTF-16 code unit upper-cased by the Unicode simple mapping. So
// FoldCase(a) == FoldCase(b) exactly when a and b upper-case alike, code point by code
// point, over the Basic Multilingual Plane ("I", "i" and the dotless i U+0131 are one; "K"
// and the Kelvin sign, sharp s U+00DF and "ss", or two code points above U+FFFF are not). The
// result spells each class in one form: lower case where the upper-case form has one that
// maps back to it (so ASCII comes out lower-cased), else the upper-case form.
int32_t FoldCaseRune(int32_t c);
// s with each code point folded; bytes that are not UTF-8 are kept as they are.
std::string FoldCase(std::string_view s);

// Upper case for shown texts (labels in capitals). UpperRune: a code point of the Basic
// Multilingual Plane by the Unicode simple uppercase mapping, one code point to one ("ё"
// gives "Ё", "ß" stays); others are kept. UpperCase: each code point by the full mapping,
// which gives some letters a capital of more than one ("ß" gives "SS", "ﬁ" gives "FI"),
// without the rules of a particular language (Turkish, Lithuanian) or of a letter's place in
// a word; others and bytes that are not UTF-8 are kept.
int32_t UpperRune(int32_t c);
std::string UpperCase(std::string_view s);

// ASCII-only case helpers (file names, keys, suffixes).
std::string AsciiLower(std::string_view s);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool EndsWithIgnoreCase(std::string_view s, std::string_view suffix);

// s cut at each occurrence of sep.
std::vector<std::string> Split(std::string_view s, std::string_view sep);
// s without leading and trailing ASCII white space.
std::string_view TrimSpace(std::string_view s);

// The Windows command line that runs program with args: the program's name enclosed in
// quotes, each argument quoted so that CommandLineToArgvW and the C runtime split it back
// into the same text (blanks, double quotes and trailing backslashes included).
std::string QuoteCommandLine(const std::string& program, const std::vector<std::string>& args);
// The arguments part of QuoteCommandLine, without the program and without a leading blank,
// for the calls that take the program apart (ShellExecuteExW's parameters).
std::string QuoteArguments(const std::vector<std::string>& args);

}  // namespace base
