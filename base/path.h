// Path text: UTF-8 text <-> std::filesystem::path, and the one set of lexical path helpers
// (separators, volume names, folder and last element, joining, cleaning) with the Windows
// and POSIX rules side by side.
//
//   namespace filepath = base::filepath;
//   filepath::Dir("C:\\game\\bin32\\a.dll")     -> "C:\\game\\bin32"
//   filepath::Base("C:\\game\\bin32\\a.dll")    -> "a.dll"
//   filepath::Join("C:\\game", "bin32")         -> "C:\\game\\bin32"
//   filepath::Clean("C:/game//x/../bin32/")     -> "C:\\game\\bin32"
//   filepath::Clean("a\\b", Rules::kPosix)       -> "a\\b"  (a backslash is a plain character)
//
// Windows rules: both '\' and '/' separate, '\' is written; a path may start with a volume
// name that no helper splits: a drive ("C:"), a UNC share ("\\host\share"), or a "\\?\" or
// "\\.\" prefix with what follows it ("\\?\C:", "\\?\UNC\host\share", else the bare prefix).
// POSIX rules: only '/' separates and there are no volumes. Every helper takes the rules,
// the platform's own by default, so either set can be tested anywhere. Pure functions of the
// text: nothing asks the file system. Safe from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace base {

// On Windows a path built from a narrow string is read in the ANSI code page, so every
// conversion goes through these two functions.
inline std::filesystem::path FsPath(std::string_view utf8) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

inline std::string Utf8Path(const std::filesystem::path& p) {
  std::u8string s = p.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

namespace filepath {

enum class Rules {
  kPosix,    // '/' separates; no volumes
  kWindows,  // '\' and '/' separate, '\' is written; drives, UNC shares, "\\?\" prefixes
};
#ifdef _WIN32
inline constexpr Rules kNative = Rules::kWindows;
#else
inline constexpr Rules kNative = Rules::kPosix;
#endif

// The separator written by Join and Clean.
constexpr char Separator(Rules rules = kNative) { return rules == Rules::kWindows ? '\\' : '/'; }
// True when c separates path elements.
constexpr bool IsSep(char c, Rules rules = kNative) { return c == '/' || (rules == Rules::kWindows && c == '\\'); }

// Length of the volume name at the start of path (see the top of this file); 0 for none.
size_t VolumeLen(std::string_view path, Rules rules = kNative);

// The folder part: path without its last element and the separators before it, the volume
// kept. "b.txt" lies in "."; the root is its own folder ("/a" -> "/", "C:\\" -> "C:\\"),
// and so is a bare volume ("C:" -> "C:"). Not cleaned otherwise.
std::string Dir(std::string_view path, Rules rules = kNative);
// The last element, trailing separators ignored: "/a/b/" -> "b"; "." for an empty path
// (after the volume), one separator for a root ("/" -> "/", "C:\\" -> "\\").
std::string Base(std::string_view path, Rules rules = kNative);
// a and b with exactly one separator between them (the written one when a ends without
// one; separators at the start of b dropped). An empty a or b gives the other.
std::string Join(std::string_view a, std::string_view b, Rules rules = kNative);
// The shortest path naming the same file by lexical processing alone: repeated separators,
// "." elements, and ".." elements after a name (or at the root) are removed, a trailing
// separator goes, letter case is kept, "." stands for an empty result. Under Windows rules
// the volume is kept in front (its '/' written '\'), every separator is written '\', and a
// bare UNC volume stays as it is ("\\host\share"); a bare drive becomes "C:.".
std::string Clean(std::string_view path, Rules rules = kNative);

}  // namespace filepath
}  // namespace base
