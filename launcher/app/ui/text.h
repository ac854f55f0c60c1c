// Text descriptions of the toolkit: a Font (size and weight) and TextOpts (alignment,
// wrapping, trimming), and the two pure rules the font cache applies to them: which family
// and style a weight draws with, and which string-format flags, trimming and alignments an
// options value gives.
//
//   ui::Font title{.Size = 22, .Weight = ui::Weight::Heading};
//   ui::TextOpts centred{.H = ui::Align::Center, .V = ui::Align::Center};
//   ui::StringFormatSpec f = ui::FormatFor(centred);   // no-wrap, ellipsis-character
//
// Pure; any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace ui {

// A family and style.
enum class Weight : int {
  Regular = 0,   // "Segoe UI", regular
  Semibold = 1,  // "Segoe UI Semibold", regular (bold "Segoe UI" when it cannot be made)
  Bold = 2,      // "Segoe UI", bold
  Heading = 3,   // the first installed heading serif, else "Segoe UI"; bold
};

// Alignment inside a layout rect.
enum class Align : int {
  Near = 0,    // left or top
  Center = 1,  // centred
  Far = 2,     // right or bottom
};

// A font as the views name it: em size in design units (pixels at scale 1) and weight.
struct Font {
  double Size = 0;
  ui::Weight Weight = ui::Weight::Regular;
  friend auto operator<=>(const Font&, const Font&) = default;
};

struct TextOpts {
  Align H = Align::Near;
  Align V = Align::Near;
  bool Wrap = false;    // word wrap over several lines
  bool NoTrim = false;  // no trimming and no clipping to the layout rect
  bool Path = false;    // trim with an ellipsis in the middle, as for a path
  friend auto operator<=>(const TextOpts&, const TextOpts&) = default;
};

// The serif families tried for headings, in order.
inline constexpr std::string_view HeadingFamilies[] = {"Palatino Linotype", "Cambria", "Georgia"};
inline constexpr std::string_view kSansFamily = "Segoe UI";
inline constexpr std::string_view kSemiboldFamily = "Segoe UI Semibold";

// Whether a family of that name is installed (the Windows half asks GDI+; tests fake it).
using FamilyProbe = std::function<bool(std::string_view family)>;

// The first installed heading family, or an empty name when none is.
std::string_view SerifName(const FamilyProbe& installed);
// The family a weight draws with; values outside the enumeration draw as Regular.
std::string_view FamilyFor(Weight weight, const FamilyProbe& installed);
// Bold for Bold and Heading, regular otherwise.
bool IsBold(Weight weight);

// GDI+ string trimming modes.
enum class Trimming : int {
  None = 0,
  Character = 1,
  Word = 2,
  EllipsisCharacter = 3,
  EllipsisWord = 4,
  EllipsisPath = 5,
};

// GDI+ string format flags used here.
inline constexpr uint32_t kFormatNoWrap = 0x1000;
inline constexpr uint32_t kFormatLineLimit = 0x2000;
inline constexpr uint32_t kFormatNoClip = 0x4000;

// What a string format is made of. The alignments carry GDI+'s StringAlignment values
// (near 0, centre 1, far 2).
struct StringFormatSpec {
  Align H = Align::Near;
  Align V = Align::Near;
  uint32_t Flags = 0;
  Trimming Trim = Trimming::None;
  friend bool operator==(const StringFormatSpec&, const StringFormatSpec&) = default;
};

// The format of an options value: Wrap gives line-limit and ellipsis-word trimming, else
// no-wrap and ellipsis-character; Path then trims as a path; NoTrim adds no-clip and removes
// trimming whatever came before. Alignment values other than Center and Far give Near.
StringFormatSpec FormatFor(const TextOpts& opts);

// The options Measure lays text out with: near, near, no wrap, no clip, no trimming.
inline constexpr TextOpts kMeasureOpts{.NoTrim = true};

}  // namespace ui
