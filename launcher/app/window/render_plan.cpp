/*
 * Decides how much of the UI layer to repaint and which art build may be installed. A build's
 * generation from start comes back through accept or failed, and counts only while no later start
 * or builtNow has raised gen.
 */
#include "launcher/app/window/render_plan.h"

namespace app {

uiRepaint planUIRepaint(const ui::Rect& dirty, double scale, int w, int h) {
  if (dirty.Empty()) return {};
  ui::PxRect r = dirty.ToPx(scale).Outset(1).Intersect(ui::PxRect{0, 0, w, h});
  if (r.W <= 0 || r.H <= 0) return {};
  // In 64 bits, so the products cannot overflow an int, and strict: exactly half stays partial.
  if (int64_t(w) * h < 2 * int64_t(r.W) * r.H) return {.full = true};
  return {.r = r};
}

std::optional<uint64_t> artBuilds::start(ui::PxSize target, double scale, bool hasSource) {
  if (target == ui::PxSize{bgW, bgH} && hasSource && artScale == scale) return std::nullopt;
  if (target == ui::PxSize{pendW, pendH}) return std::nullopt;
  pendW = target.W;
  pendH = target.H;
  return ++gen;
}

void artBuilds::builtNow(ui::PxSize size, double scale) {
  // Makes the generation of a task still running stale, so accept turns its build away.
  ++gen;
  pendW = pendH = 0;
  bgW = size.W;
  bgH = size.H;
  artScale = scale;
}

bool artBuilds::accept(uint64_t g, ui::PxSize size, double scale) {
  if (g != gen) return false;
  bgW = size.W;
  bgH = size.H;
  artScale = scale;
  pendW = pendH = 0;
  return true;
}

void artBuilds::failed(uint64_t g) {
  // An older build's failure leaves the newer build's size pending.
  if (g == gen) pendW = pendH = 0;
}

}  // namespace app
