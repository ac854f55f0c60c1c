// Text helpers shared by the manifest's sources. Not part of the package's interface.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace updates::manifest::internal {

// Unicode white space: the ASCII blanks, NEL, NBSP and the Unicode space separators.
bool IsSpaceRune(int32_t c);
// Whether s begins / ends with a white-space code point.
bool StartsWithSpace(std::string_view s);
bool EndsWithSpace(std::string_view s);
// s without white space at either end.
std::string_view TrimSpaceRunes(std::string_view s);

// One code point in single quotes with backslash escapes: '*', '\x01', '\\', '\''.
std::string QuoteRune(int32_t c);

// The fault text of a malformed shell pattern.
inline constexpr std::string_view kBadPatternText = "syntax error in pattern";

// True when p is a well-formed shell pattern for one path segment.
bool ShellPatternOK(std::string_view p);
// Shell match of one segment: "*" any run, "?" one code point, "[...]" a class with
// ranges and "^" for negation, "\" escapes. A malformed pattern matches nothing.
bool ShellMatch(std::string_view p, std::string_view s);
// The same for a pattern already known to be well-formed.
bool ShellMatchValid(std::string_view p, std::string_view s);

}  // namespace updates::manifest::internal
