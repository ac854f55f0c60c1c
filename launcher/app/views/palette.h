// The launcher's palette: the named colours every painter of the views and the background
// motes share, and the gold gradient. Painters derive translucent and blended colours from
// them only through Color::A and ui::Mix.
//
// A painter writes a colour as a literal only when it is that one drawing's own value, as
// the page's description gives it: the fills and outlines of the gold button, the stud and
// plate of the play bar, a card's hover tint and pill, the label's shadow and outline on
// the home page, and the like. A literal that a second painter uses too, or that equals a
// colour named here, lives here under a name.
#pragma once

#include <array>
#include <cstdint>

#include "launcher/app/ui/color.h"

namespace app {

using ui::Color;

inline constexpr Color colMoteWarm{0xFFF6D38A};    // warm floating motes
inline constexpr Color colMoteCool{0xFFC8F2EA};    // cool floating motes
inline constexpr Color colGoldSoft{0xFFD9B066};    // glyphs at rest
inline constexpr Color colInk{0xFF06141B};         // second colour of glyphs: cut-outs, holes
inline constexpr Color colBronze{0xFF7D6438};      // bronze lines: borders, diamonds, separators
inline constexpr Color colEdge{0xFF1D4650};        // dark teal edges of panels, boxes, disabled parts
inline constexpr Color colGoldDim{0xFFC59A52};     // gold frame lines, borders at rest
inline constexpr Color colGold{0xFFE8C06A};        // main gold: active borders, links, box titles
inline constexpr Color colGoldBright{0xFFF6DC98};  // hover and active states
inline constexpr Color colGoldPale{0xFFFFF0C8};    // brand fill, top of title gradients
inline constexpr Color colGoldDeep{0xFFD9A441};    // bottom of title gradients
inline constexpr Color colText{0xFFEFE4C8};        // main text
inline constexpr Color colTextBright{0xFFF2E8CF};  // control-box and social glyphs, card chevrons
inline constexpr Color colTextSoft{0xFFB9C9C3};    // tagline, tile labels, hints
inline constexpr Color colTextSub{0xFFE2DCCB};     // subtitles and the status line
inline constexpr Color colMuted{0xFF8EA7A3};       // muted labels, idle and disabled text
inline constexpr Color colTeal{0xFF3FC1B0};        // teal accent: glows, inner lines, focus rings
inline constexpr Color colTealLight{0xFF7FE8D8};   // diamond centres, card kickers, progress sweep
inline constexpr Color colLine{0xFF2A5560};        // dividers and thin lines
inline constexpr Color colNavBg{0xD605141C};       // navigation panel background
inline constexpr Color colStripBg{0xD6041118};     // status strip background
inline constexpr Color colPageBg{0xE4041017};      // inner page panel background
inline constexpr Color colHover{0xFF124048};       // hover fills, always at a fraction of its alpha
inline constexpr Color colTealTop{0xFF154550};     // top of the teal gradient
inline constexpr Color colTealBottom{0xFF0A2630};  // bottom of the teal gradient
inline constexpr Color colField = ui::FieldBg;     // field backgrounds
inline constexpr Color colDanger = ui::Danger;     // errors and error notices
inline constexpr Color colSuccess = ui::Success;   // success marks
inline constexpr Color colInfo{0xFF57C7D6};        // information notices
inline constexpr Color colBarStart{0xFFF6DC98};    // left end of the progress fill gradient
inline constexpr Color colBarEnd{0xFFC7892A};      // right end of the progress fill gradient
inline constexpr Color colBarTrack{0xD2020A0E};    // progress bar trough
inline constexpr Color colParchment{0xFFF6E7C1};   // blended into the bottom of card titles

// Literal colours several painters share.
inline constexpr Color colWhite{0xFFFFFFFF};        // hover end of bright texts and glyphs
inline constexpr Color colOnGold{0xFF1E1300};       // text and ticks on the gold gradient
inline constexpr Color colGoldGlow{0xFFF2C566};     // glow of the gold buttons and the play plate
inline constexpr Color colCardBg{0xFF04101A};       // dark fill of the picture cards
inline constexpr Color colTitleShadow{0xAA000000};  // shadow under the brand and card titles

// The vertical gold gradient of a selected segment, the gold button and a checked box.
inline constexpr std::array<Color, 3> goldGrad{Color{0xFFFFE3A1}, Color{0xFFE8B450}, Color{0xFFB9802A}};
inline constexpr std::array<double, 3> goldGradStops{0, 0.5, 1};

// A 24-bit colour 0xRRGGBB under the alpha byte trunc(v), v limited to 0..255: how hover
// fills written as a byte (trunc(k * h)) get their alpha.
constexpr Color alphaByte(uint32_t rgb, double v) {
  v = v < 0 ? 0 : (v > 255 ? 255 : v);
  return Color{uint32_t(v) << 24 | (rgb & 0xFFFFFFu)};
}

}  // namespace app
