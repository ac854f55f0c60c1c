// The launcher's own pictures, painted from code: the background seascape, the gold emblem,
// the play button's plate and the executable's icon. Deterministic: the same code always
// gives the same bytes, so the committed files can be checked against a fresh run.
//
//   build/linux/launcher/assets/make_assets launcher/assets    # `make assets`
//
// Host-side only (the tool and its test); the product embeds the files it writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "launcher/app/ui/image.h"

namespace assets {

// A night seascape: sky, soft clouds, the moon near 55 % across and 36 % down, a headland on
// the right, the sea with the moon's light path; darker and calmer to the left and bottom.
// Opaque.
ui::Picture PaintBackground(int w, int h);

// The gold emblem, a ring around a compass rose on a dark disc, drawn for a size x size
// square (its details thin out at small sizes). Premultiplied, transparent outside the ring.
ui::Picture PaintEmblem(int size);

// The play button's ornate gold plate with its dark centre, where the button's bar and label
// sit, for a w x h picture (designed at 970 x 340). Premultiplied, transparent around it.
ui::Picture PaintPlay(int w, int h);

// The icon file: 16, 20, 24, 32, 40, 48 and 64 pixels as 32-bit bitmaps and 256 as PNG,
// each painted by PaintEmblem at its size.
std::vector<uint8_t> IconFile();

// A premultiplied picture as PNG or JPEG file bytes (JPEG ignores alpha).
std::vector<uint8_t> EncodePng(const ui::Picture& picture);
std::vector<uint8_t> EncodeJpeg(const ui::Picture& picture, int quality);

// The files the product embeds, by name: "bg.jpg" (2560 x 1440, quality 90), "emblem.png"
// (256 x 256), "play.png" (970 x 340) and "launcher.ico".
struct assetFile {
  std::string name;
  std::vector<uint8_t> bytes;
};
std::vector<assetFile> PaintAll();

// PaintAll's files written into a folder that exists.
base::Error WriteAll(const std::string& folder);

}  // namespace assets
