/*
 * Joins name to APPDATA, or to the platform's configuration folder when that is empty, and cleans
 * the result.
 */
#include "launcher/app/core/paths.h"

#include "base/path.h"

namespace app {

base::Result<std::string> AppDataDir(std::string_view name) {
  std::string dir = internal::Getenv("APPDATA");
  if (dir.empty()) dir = BASE_TRY(internal::UserConfigDir());
  return base::filepath::Clean(base::filepath::Join(dir, name));
}

}  // namespace app
