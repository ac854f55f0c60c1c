// The launcher's own text fitting: which lines of a text are drawn in a box, and where an
// ellipsis "…" replaces what does not fit. The canvas measures with the font it draws with
// and draws the result as it is, so trimming looks the same on every platform (Wine's GDI+
// draws no ellipsis of its own).
//
//   ui::WidthOf width = [&](std::string_view s) { return MeasurePx(s, font).Width; };
//   std::string shown = ui::FitText(text, box.W, box.H, lineH, opts, width);
//
// The rules, each exactly within the width given (what a measure says, not an estimate):
// - one line (no Wrap): the text as it is when it fits, else the longest start of it that
//   fits followed by "…", cut between characters (trailing blanks dropped);
// - Path: the start up to and with the drive or first folder, as many further folders as fit,
//   "…" and the last part (the file name), as in "C:\Games\…\terrain.pak"; a text without
//   such a middle to cut is cut as one line;
// - Wrap: greedy lines broken after blanks (a word longer than a line is broken between
//   characters) and at line feeds; the lines that fit the height (at least one) are kept and
//   the last of them, when text is left over, ends in "…" after the last whole word that fits
//   (after a character when not even one word does), or by the path rule with Path;
// - NoTrim: the text unchanged.
// No-break spaces (U+00A0) are no break opportunities, so "_ - . @" written with them stays
// on one line.
//
// Pure; any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "launcher/app/ui/text.h"

namespace ui {

// The ellipsis placed at a cut.
inline constexpr std::string_view kEllipsis = "\u2026";

// How wide a text is when drawn on one line, untrimmed, in the unit of the box.
using WidthOf = std::function<double(std::string_view text)>;

// The text as it is to be drawn in a box width wide and height high whose lines are lineH
// high (height and lineH matter only with Wrap): lines joined by "\n", trimmed by the rules
// above. An empty result when not even "…" fits the width.
std::string FitText(std::string_view text, double width, double height, double lineH, const TextOpts& opts,
                    const WidthOf& widthOf);

}  // namespace ui
