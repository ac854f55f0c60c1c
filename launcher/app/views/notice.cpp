// The notice banner above the page.
#include "launcher/app/views/view.h"

namespace app {

void view::paintNotice(ui::Painter&) { beginHits(grp::kNotice); }

}  // namespace app
