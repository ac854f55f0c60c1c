// The pictures built into the executable: "bg.jpg", "emblem.png" and "play.png", painted by
// the asset tool beside this file (make_assets). The bytes live for the whole run; the
// window reads them once at start with app::loadArt.
#pragma once

#include <span>

#include "base/embed.h"

namespace app::assets {

std::span<const base::EmbeddedFile> Files();

}  // namespace app::assets
