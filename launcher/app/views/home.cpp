// The home page: the three picture cards and the play button, and the gold button the
// inner pages show as their main action.
#include "launcher/app/views/view.h"

namespace app {

void view::artCard(ui::Painter&, int, const ui::Rect&, const ui::ImageRef&, std::string_view, std::string_view,
                   std::string_view) {}
void view::paintHomeCards(ui::Painter&) {}
std::array<double, 28> playShape(const ui::Rect&, double, double) { return {}; }
void playLabel(ui::Painter&, std::string_view, const ui::Rect&, const ui::Font&, bool) {}
void view::goldButton(ui::Painter&, int, const ui::Rect&, std::string_view, const ui::Font&, bool, bool) {}
void view::paintPlay(ui::Painter&) {}

}  // namespace app
