// The table itself is generated at build time (see CMakeLists.txt); this unit only gives
// the library a source of its own.
#include "launcher/assets/assets.h"
