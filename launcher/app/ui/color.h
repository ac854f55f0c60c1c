// Colours of the drawing toolkit, and the one conversion of a computed real to a pixel byte.
//
// A Color is 0xAARRGGBB with straight (not premultiplied) alpha, passed to GDI+ unchanged.
// Painters derive colours in two ways only: a colour at an alpha, and a blend of two:
//
//   ui::Color hover = app::colHover.A(0.45 * h);
//   ui::Color mid = ui::Mix(app::colMuted, app::colText, 0.5);
#pragma once

#include <array>
#include <cstdint>

namespace ui {

struct Color {
  uint32_t ARGB = 0;

  // This colour with its alpha byte replaced by trunc(a * 255 + 0.5), a limited to 0..1.
  constexpr Color A(double a) const {
    a = a < 0 ? 0 : (a > 1 ? 1 : a);
    return Color{(ARGB & 0x00FFFFFFu) | (uint32_t(a * 255 + 0.5) << 24)};
  }
  // red, green, blue, alpha.
  constexpr std::array<uint8_t, 4> Components() const {
    return {uint8_t(ARGB >> 16), uint8_t(ARGB >> 8), uint8_t(ARGB), uint8_t(ARGB >> 24)};
  }
  constexpr uint8_t Alpha() const { return uint8_t(ARGB >> 24); }

  friend constexpr bool operator==(Color, Color) = default;
};

constexpr Color RGBA(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return Color{uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b};
}
// The opaque colour of a 24-bit 0xRRGGBB value.
constexpr Color Hex(uint32_t rgb) { return Color{0xFF000000u | (rgb & 0xFFFFFFu)}; }

// t <= 0 gives a, t >= 1 gives b; else each channel, alpha included, x + (y - x)·t + 0.5
// truncated.
constexpr Color Mix(Color a, Color b, double t) {
  if (t <= 0) return a;
  if (t >= 1) return b;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    double x = (a.ARGB >> shift) & 0xFF, y = (b.ARGB >> shift) & 0xFF;
    out |= uint32_t(x + (y - x) * t + 0.5) << shift;
  }
  return Color{out};
}

// A pixel byte from a computed real: 0 at or below 0, 255 at or above 255, else the value
// plus 0.5 truncated. Every pixel function of the toolkit converts this way, in floats.
constexpr uint8_t PixelByte(float v) {
  if (v <= 0) return 0;
  if (v >= 255) return 255;
  return uint8_t(v + 0.5f);
}

// The toolkit's own colours.
inline constexpr Color FieldBg{0xFF071820};    // background of the native edit controls
inline constexpr Color TextLight{0xFFEFE4C8};  // text of the native edit controls
inline constexpr Color TextMuted{0xFF8EA7A3};  // placeholder text of empty edit fields
inline constexpr Color Danger{0xFFE2584B};
inline constexpr Color Success{0xFF4FD1A5};
// FieldBg as a GDI colour value (0x00BBGGRR).
inline constexpr uint32_t FieldBgRGB = (FieldBg.ARGB & 0xFF) << 16 | (FieldBg.ARGB & 0xFF00) | (FieldBg.ARGB >> 16 & 0xFF);

}  // namespace ui
