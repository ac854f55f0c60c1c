// The info strip along the bottom of the window: server, next event, client and account.
#include "launcher/app/views/view.h"

namespace app {

view::TileTexts view::tileTexts(int) const { return {}; }
void view::paintStrip(ui::Painter&) {}

}  // namespace app
