// The status line and the progress bar, on the home page and at the bottom of the inner
// pages.
#include "launcher/app/views/view.h"

namespace app {

std::string view::statusText() const { return {}; }
bool view::barVisible() const { return false; }
void view::paintHomeStatus(ui::Painter&) {}
void view::paintPageStatus(ui::Painter&) {}
void view::progressBar(ui::Painter&, const ui::Rect&, double) {}

}  // namespace app
