/*
 * Works out which sizes the player can pick and which one the game will get, from the monitor's
 * measurements and the saved choice. Mode texts pass through ParseDisplayMode first, so stored
 * text needs no check by the caller. all() builds one sorted list, Resolutions narrows it for a
 * mode, and Effective matches the wanted size against the result; the free functions apply these
 * to a DisplayChoice. The later picks rely on the descending order set in all().
 */
#include "launcher/app/core/display.h"

#include <algorithm>
#include <fmt/format.h>

namespace app {
namespace {

constexpr Res kDefaultWindowSizes[] = {{1920, 1080}, {1600, 900}, {1366, 768}, {1280, 720}, {1024, 768}};

bool atLeastMin(Res r) { return r.W >= kMinMode.W && r.H >= kMinMode.H; }

}  // namespace

std::string_view ParseDisplayMode(std::string_view text) {
  // Returns the constant and not the argument, so the view stays valid after the caller's text is
  // gone.
  for (std::string_view m : {kModeWindow, kModeBorderless, kModeFullscreen})
    if (text == m) return m;
  return kModeGame;
}

bool DisplayInfo::fitsWindow(Res size) const {
  if (Work.W < 1 || Work.H < 1) return true;
  return Work.W >= size.W + Chrome.W && Work.H >= size.H + Chrome.H;
}

Res DisplayInfo::DefaultRes() const {
  for (Res r : kDefaultWindowSizes)
    if (fitsWindow(r)) return r;
  return {1024, 768};
}

std::vector<Res> DisplayInfo::all() const {
  std::vector<Res> out;
  auto add = [&](Res r) {
    if (atLeastMin(r) && std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
  };
  for (Res r : Modes) add(r);
  if (Native.Valid()) add(Native);
  // Effective takes the first size that fits and Resolutions takes back() as the smallest, so both
  // depend on this order.
  std::sort(out.begin(), out.end(), [](Res a, Res b) { return a.W != b.W ? a.W > b.W : a.H > b.H; });
  return out;
}

std::vector<Res> DisplayInfo::Resolutions(std::string_view mode) const {
  mode = ParseDisplayMode(mode);
  if (mode == kModeBorderless) return Native.Valid() ? std::vector<Res>{Native} : std::vector<Res>{};
  std::vector<Res> every = all();
  if (mode == kModeFullscreen) return every;
  std::vector<Res> fit;
  for (Res r : every)
    if (fitsWindow(r)) fit.push_back(r);
  if (fit.empty() && !every.empty()) fit.push_back(every.back());
  return fit;
}

Res DisplayInfo::Effective(std::string_view mode, Res saved) const {
  mode = ParseDisplayMode(mode);
  if (mode == kModeBorderless && Native.Valid()) return Native;
  Res want = saved.Valid() ? saved : DefaultRes();
  std::vector<Res> offered = Resolutions(mode);
  if (offered.empty()) return want;
  if (std::find(offered.begin(), offered.end(), want) != offered.end()) return want;
  // For 2000x800 against 1920x1200, 1920x1080 and 1280x720, the first two are too tall, so
  // 1280x720 is taken.
  for (Res r : offered)
    if (r.W <= want.W && r.H <= want.H) return r;
  return offered.back();
}

Res CurrentRes(const DisplayInfo& info, const DisplayChoice& saved) {
  // Effective would end at DefaultRes instead, which gives 1920x1080 while the work area is
  // unknown.
  if (info.Empty()) return saved.Size.Valid() ? saved.Size : kFallbackRes;
  return info.Effective(ParseDisplayMode(saved.Mode), saved.Size);
}

std::vector<Res> ResolutionChoices(const DisplayInfo& info, const DisplayChoice& saved) {
  return info.Resolutions(ParseDisplayMode(saved.Mode));
}

std::string ResLabel(Lang lang, const DisplayInfo& info, Res res) {
  std::string label = fmt::format("{} \u00D7 {}", res.W, res.H);
  if (info.Native.Valid() && res == info.Native) label += " " + T(lang, "display.native");
  return label;
}

DisplayChoice WithDisplayMode(const DisplayInfo& info, const DisplayChoice& saved, std::string_view mode) {
  DisplayChoice next = saved;
  if (!saved.Size.Valid()) {
    // CurrentRes would return the native size here, and the new window would ask for the whole
    // monitor.
    bool leavingBorderless = ParseDisplayMode(saved.Mode) == kModeBorderless && info.Native.Valid();
    next.Size = leavingBorderless ? info.DefaultRes() : CurrentRes(info, saved);
  }
  next.Mode = std::string(mode);
  return next;
}

bool WithResolution(DisplayChoice& saved, Res res) {
  if (!res.Valid()) return false;
  saved.Size = res;
  return true;
}

}  // namespace app
