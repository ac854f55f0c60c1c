#include "launcher/app/core/paths.h"

#include "base/path.h"

namespace app {
namespace {

bool IsSep(char c, bool windows) { return c == '/' || (windows && c == '\\'); }

// Length of the leading drive ("C:") or UNC volume ("\\host\share") under Windows rules.
size_t VolumeLen(std::string_view p) {
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'))) return 2;
  if (p.size() >= 5 && IsSep(p[0], true) && IsSep(p[1], true) && !IsSep(p[2], true) && p[2] != '.') {
    size_t n = 3;
    while (n < p.size() && !IsSep(p[n], true)) ++n;
    if (n < p.size()) {
      ++n;
      if (n < p.size() && !IsSep(p[n], true)) {
        while (n < p.size() && !IsSep(p[n], true)) ++n;
        return n;
      }
    }
  }
  return 0;
}

}  // namespace

std::string CleanPath(std::string_view path, bool windows) {
  const char sep = windows ? '\\' : '/';
  size_t vol_len = windows ? VolumeLen(path) : 0;
  std::string vol(path.substr(0, vol_len));
  if (windows)
    for (char& c : vol)
      if (c == '/') c = '\\';
  std::string_view rest = path.substr(vol_len);
  if (rest.empty()) {
    if (vol_len > 2) return vol;  // a bare UNC volume
    return vol + ".";
  }
  const bool rooted = IsSep(rest[0], windows);
  std::string out;
  size_t dotdot = 0;  // out's length that ".." may not back up past
  if (rooted) {
    out += sep;
    dotdot = 1;
  }
  size_t r = 0, n = rest.size();
  if (rooted) r = 1;
  while (r < n) {
    if (IsSep(rest[r], windows)) {
      ++r;
    } else if (rest[r] == '.' && (r + 1 == n || IsSep(rest[r + 1], windows))) {
      ++r;
    } else if (rest[r] == '.' && rest[r + 1] == '.' && (r + 2 == n || IsSep(rest[r + 2], windows))) {
      r += 2;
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
      while (r < n && !IsSep(rest[r], windows)) out += rest[r++];
    }
  }
  if (out.empty()) out.push_back('.');
  vol.append(out);
  return vol;
}

std::string CleanPath(std::string_view path) {
#ifdef _WIN32
  return CleanPath(path, true);
#else
  return CleanPath(path, false);
#endif
}

base::Result<std::string> AppDataDir(std::string_view name) {
  std::string dir = internal::Getenv("APPDATA");
  if (dir.empty()) dir = BASE_TRY(internal::UserConfigDir());
  std::string joined = dir;
  if (!name.empty()) {
#ifdef _WIN32
    joined += '\\';
#else
    joined += '/';
#endif
    joined += name;
  }
  return CleanPath(joined);
}

}  // namespace app
