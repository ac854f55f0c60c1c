// The launcher's entry point: a GUI program with UTF-16 arguments.
#include <windows.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "launcher/app/core/paths.h"
#include "launcher/app/game/helper.h"
#include "launcher/app/win32/bind.h"
#include "launcher/app/window/window.h"
#include "launcher/start.h"

int wmain(int argc, wchar_t** argv) {
  // Before any other code of ours runs, the elevated helper's too: later library loads come
  // from the system folder.
  win32::HardenDllSearch();
  std::vector<std::string> args;
  args.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) args.push_back(base::WideToUtf8(argv[i]));
  return app::startProcess(args, app::launcherExe(), app::Run,
                           [](std::span<const std::string> helperArgs, const app::Config& cfg) {
                             return app::RunGameHelper(helperArgs, cfg);
                           });
}
