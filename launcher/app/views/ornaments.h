// The small vector ornaments every painter reuses (diamonds, soft glows, fading hairlines,
// corner brackets, gears, the compass star, the chevron) and the glyphs: the icons of the
// navigation, the social buttons, the status tiles, the events, the sign-in fields and the
// file checks. The launcher has no icon pictures; all of it is drawn from shapes.
//
//   app::glow(p, r, 5, app::colTeal, 0.6 * hover);
//   app::navGlyphs[page](p, r.CX(), r.CY(), app::colGoldSoft, app::colInk);
//
// Plain functions over a Painter in design units; angles in radians, y down, so angles
// from pi to 2 pi run over the upper half of a circle. Glyphs are about 24 units across,
// centred on (cx, cy), in a main colour c1 and a second colour c2 for cut-outs (some
// ignore c2). UI thread only, like the Painter.
#pragma once

#include <array>
#include <vector>

#include "launcher/app/ui/color.h"
#include "launcher/app/ui/geometry.h"
#include "launcher/app/ui/painter.h"

namespace app {

// The rhombus w wide and h high centred on (cx, cy).
void diamond(ui::Painter& p, double cx, double cy, double w, double h, ui::Color c);
// A soft halo around r: four overlapping rounded rects 2.2 units apart, each at c's alpha
// x s x 0.2; nothing for s <= 0. It is painted as three bands and the innermost rect, each
// once at the alpha its overlapping layers reach together (k fills at a give 1 - (1 - a)^k,
// rounded once where four fills round four times: at most one level apart). A glow lies
// under every hovered card and button and is repainted on each frame of the hover; the
// bands cost a quarter of the four rects' pixels.
void glow(ui::Painter& p, const ui::Rect& r, double radius, ui::Color c, double s);
// A card: r filled with fill (corners of 4) and, when there is one, the picture in r inset by
// one (corners of 3) with tint over it when tint has any alpha; around it, first, the glow of
// strength glowS in glowC (none for glowS <= 0). What an opaque layer hides is left out
// (the same pixels for less): under an opaque fill the glow's innermost rect stops
// kGlowHidden inside r, and under an opaque picture only the band out to r's edge is
// filled, its hole kCardFillHidden inside the picture. Both are more than a pixel's
// diagonal past the covering layer's anti-aliased edge at every scale from 1 on.
void pictureCard(ui::Painter& p, const ui::Rect& r, const ui::ImageRef& picture, ui::Color fill, ui::Color tint,
                 ui::Color glowC = {}, double glowS = 0);
inline constexpr double kGlowHidden = 1.5;
inline constexpr double kCardFillHidden = 2;
// The part of a card's rect r that its opaque picture covers whole: inside the picture's
// rounded corners, and clear by more than a pixel at every scale from 1 on of everything
// pictureCard draws before the picture (the glow and the band stop kCardFillHidden inside
// it). What lies under the picture there never shows.
inline ui::Rect pictureCover(const ui::Rect& r) { return r.Inset(1 + kCardFillHidden + 2); }
// A one-unit line that fades in from x0 (transparent) to full at the middle and out to x1.
void hairline(ui::Painter& p, double x0, double x1, double y, ui::Color c);
// The same, upright.
void vline(ui::Painter& p, double x, double y0, double y1, ui::Color c);
// Four L marks in the corners of r, 2.5 inside; they cross on a rect shorter than 2 len.
void cornerBrackets(ui::Painter& p, const ui::Rect& r, double len, ui::Color c, double width);
// n + 1 points (x, y pairs) from angle a0 to a1 on the circle; the last equals the first
// for a full turn.
std::vector<double> arcPts(double cx, double cy, double radius, double a0, double a1, int n);
// A gear of eight square teeth with a round hole (cut by the alternate fill).
void drawGear(ui::Painter& p, double cx, double cy, double radius, ui::Color c);
// Two four-pointed stars and a centre disc: the logo's fallback emblem.
void compassStar(ui::Painter& p, double cx, double cy, double radius, ui::Color c1, ui::Color c2);
// A right-pointing chevron.
void chevron(ui::Painter& p, double cx, double cy, ui::Color c);

// --- Glyphs.

using Glyph = void (*)(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color c2);

void glyphHouse(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color c2);
void glyphScroll(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color c2);
void glyphUpdate(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color c2);
void glyphFolder(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color c2);
void glyphGear(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color c2);
void glyphChest(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color c2);
void glyphBook(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color c2);
void glyphChat(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color c2);
void glyphPlane(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color c2);
void glyphGlobe(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color c2);
void glyphBeacon(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color c2);
void glyphKraken(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color c2);
void glyphAnchor(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color c2);
void glyphUser(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color c2);
void glyphCalendar(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color c2);
void glyphSwords(ui::Painter& p, double cx, double cy, ui::Color c1, ui::Color c2);

// One-colour icons of the sign-in fields and the file checks.
void drawUserIcon(ui::Painter& p, double cx, double cy, ui::Color c);
void drawLockIcon(ui::Painter& p, double cx, double cy, ui::Color c);
void drawLinkIcon(ui::Painter& p, double cx, double cy, ui::Color c);
// The show-password toggle; struck through while the password shows.
void drawEye(ui::Painter& p, double cx, double cy, ui::Color c, bool struck);
void checkMark(ui::Painter& p, double cx, double cy, ui::Color c);
void crossMark(ui::Painter& p, double cx, double cy, ui::Color c);

// Glyphs by use: navigation pages 0 to 6, social slots 0 to 2, status tiles 0 to 3
// (server, next event, client, account).
inline constexpr std::array<Glyph, 7> navGlyphs{glyphHouse, glyphScroll, glyphUpdate, glyphFolder,
                                                glyphGear,  glyphChest,  glyphBook};
inline constexpr std::array<Glyph, 3> socialGlyphs{glyphChat, glyphPlane, glyphGlobe};
inline constexpr std::array<Glyph, 4> tileGlyphs{glyphBeacon, glyphKraken, glyphAnchor, glyphUser};

}  // namespace app
