/*
 * Takes paths apart and builds them purely as text, under the separator rules the caller passes
 * in. VolumeLen measures the leading volume, which Dir, Base and Clean set aside before they work
 * on the remainder. Join does not look at volumes.
 */
#include "base/path.h"

namespace base::filepath {

// Gives 2 for "C:\a", 12 for "\\host\share\x", 6 for "\\?\C:\a" and 18 for "\\?\UNC\host\share\x".
// The separator after the volume is not counted.
size_t VolumeLen(std::string_view p, Rules rules) {
  if (rules != Rules::kWindows) return 0;
  auto sep = [&](size_t i) { return i < p.size() && IsSep(p[i], rules); };
  auto elementEnd = [&](size_t from) {
    size_t i = from;
    while (i < p.size() && !IsSep(p[i], rules)) ++i;
    return i;
  };
  // "\\host\share": the host, then the share when there is one.
  auto unc = [&](size_t host) {
    size_t end = elementEnd(host);
    return end < p.size() ? elementEnd(end + 1) : end;
  };
  // Must be tested before the plain "\\host\share" form, which would take the "?" or "." for a
  // host name.
  if (p.size() >= 4 && sep(0) && sep(1) && (p[2] == '?' || p[2] == '.') && sep(3)) {
    std::string_view rest = p.substr(4);
    if (rest.size() >= 4 && (rest.substr(0, 3) == "UNC" || rest.substr(0, 3) == "unc") && sep(7)) return unc(8);
    if (rest.size() >= 2 && rest[1] == ':') return 6;
    return 4;
  }
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'))) return 2;
  if (p.size() >= 3 && sep(0) && sep(1) && !sep(2)) return unc(2);
  return 0;
}

std::string Dir(std::string_view path, Rules rules) {
  size_t vol = VolumeLen(path, rules);
  size_t i = path.size();
  while (i > vol && !IsSep(path[i - 1], rules)) --i;  // drop the last element
  std::string_view dir = path.substr(vol, i - vol);
  // Drop separators at its end, unless only separators are left (the root).
  size_t end = dir.size();
  while (end > 1 && IsSep(dir[end - 1], rules)) --end;
  dir = dir.substr(0, end);
  // "b.txt" lies in "."; a bare volume ("C:", "\\host\share") is its own folder.
  if (dir.empty()) return vol == 0 ? std::string(".") : std::string(path.substr(0, vol));
  std::string out(path.substr(0, vol));
  out.append(dir);
  return out;
}

std::string Base(std::string_view path, Rules rules) {
  path = path.substr(VolumeLen(path, rules));
  bool hadSep = !path.empty();
  while (!path.empty() && IsSep(path.back(), rules)) path.remove_suffix(1);
  // Only separators give one separator; an empty path or a bare volume such as "C:" gives ".".
  if (path.empty()) return hadSep ? std::string(1, Separator(rules)) : std::string(".");
  size_t i = path.size();
  while (i > 0 && !IsSep(path[i - 1], rules)) --i;
  return std::string(path.substr(i));
}

std::string Join(std::string_view a, std::string_view b, Rules rules) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string out(a);
  // Exactly one separator ends up at the seam: "a/" and "/b" give "a/b". Dots are left as they
  // are.
  if (!IsSep(out.back(), rules)) out.push_back(Separator(rules));
  while (!b.empty() && IsSep(b.front(), rules)) b.remove_prefix(1);
  out.append(b);
  return out;
}

std::string Clean(std::string_view path, Rules rules) {
  const char sep = Separator(rules);
  size_t vol_len = VolumeLen(path, rules);
  std::string vol(path.substr(0, vol_len));
  for (char& c : vol)
    if (IsSep(c, rules)) c = sep;
  std::string_view rest = path.substr(vol_len);
  if (rest.empty()) {
    if (vol_len > 2) return vol;  // a bare UNC volume or prefix
    // An empty path becomes "." and "C:" becomes "C:.", the current folder on that drive.
    return vol + ".";
  }
  const bool rooted = IsSep(rest[0], rules);
  std::string out;
  size_t dotdot = 0;  // out's length that ".." may not back up past
  if (rooted) {
    out += sep;
    dotdot = 1;
  }
  size_t r = rooted ? 1 : 0, n = rest.size();
  auto endsElement = [&](size_t i) { return i == n || IsSep(rest[i], rules); };
  while (r < n) {
    if (IsSep(rest[r], rules)) {
      ++r;
    } else if (rest[r] == '.' && endsElement(r + 1)) {
      ++r;
    } else if (rest[r] == '.' && r + 1 < n && rest[r + 1] == '.' && endsElement(r + 2)) {
      r += 2;
      // Removes the last element kept so far. In "a/../../b" the first ".." removes "a"; the
      // second finds nothing to remove, is kept and moves dotdot behind it, giving "../b". In a
      // rooted path such a ".." is dropped, so "/../b" gives "/b".
      if (out.size() > dotdot) {
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != sep) --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out += sep;
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out += sep;
      while (r < n && !IsSep(rest[r], rules)) out += rest[r++];
    }
  }
  if (out.empty()) out.push_back('.');
  vol.append(out);
  return vol;
}

}  // namespace base::filepath
