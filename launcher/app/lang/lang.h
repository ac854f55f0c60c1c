// The translation tables built into the executable: "lang/en.json", "lang/ru.json" and
// "lang/uk.json", each one JSON object from a dotted key to its UTF-8 text. The bytes live
// for the whole run; app/core/i18n.h reads them once at start.
#pragma once

#include <span>

#include "base/embed.h"

namespace app::lang {

std::span<const base::EmbeddedFile> Files();

}  // namespace app::lang
