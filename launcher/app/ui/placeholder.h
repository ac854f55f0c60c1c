// The landscape the window shows when no background picture can be decoded: a night sky
// with a low sun and a few stars, dark hills and a sea with the sun's glittering reflection,
// dithered against banding. A pure function of its size; it runs on the art task.
#pragma once

#include "launcher/app/ui/image.h"

namespace ui {

// A hash of two integers to 0..1 (24 bits): stars and dither of the landscape.
double PixelHash(int a, int b);

// An opaque w x h picture; the same size always gives the same bytes.
Picture PlaceholderBackground(int w, int h);

}  // namespace ui
