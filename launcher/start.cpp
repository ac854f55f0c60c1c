#include "launcher/start.h"

#include <cstdio>

#include "base/log.h"
#include "base/text.h"
#include "launcher/adapters/updates.h"
#include "launcher/app/core/i18n.h"

namespace app {

void chooseUpdates(RunOptions& opts, bool fakeUpdate) {
  opts.Updater = nullptr;
  opts.SelfUpdater = nullptr;
  if (!opts.ShotDir.empty()) return;
  if (fakeUpdate) {
    opts.Updater = NewFakeUpdater();
    return;
  }
  Updates u = newUpdates(opts.Config, opts.Version);
  opts.Updater = std::move(u.updater);
  opts.SelfUpdater = std::move(u.self);
}

int startProcess(std::span<const std::string> argv, std::string_view exePath, const RunFunc& run,
                 const HelperFunc& helper, const StartHook& hook) {
  // A launcher that restarted this one may still hold the files and the window: wait first.
  if (hook) hook();
  StartPlan plan = PlanStart(argv, exePath);
  // The brand comes before any text is made, the helper's too; a blank one leaves the
  // translations' own.
  if (!base::TrimSpace(plan.Config.Brand).empty()) SetBrand(plan.Config.Brand);
  // The elevated helper does its one job and nothing else of the start.
  if (plan.mode == StartPlan::Mode::kGameHelper) {
    if (!helper) {
      std::fprintf(stderr, "-game-helper: not available in this build\n");
      return kExitBadFlag;
    }
    return static_cast<int>(helper(plan.helper_args, plan.Config));
  }
  // A table that does not load is a broken build: say which and stop.
  if (base::Error err = InitTranslations()) {
    std::fprintf(stderr, "%s\n", err.text().c_str());
    return kExitRunFailed;
  }
  switch (plan.mode) {
    case StartPlan::Mode::kGameHelper:  // served above
    case StartPlan::Mode::kExit:
      std::fputs(plan.output.c_str(), stderr);
      return plan.exit_status;
    case StartPlan::Mode::kRun:
      break;
  }
  // The log's file is the window's to open (in the data folder, or the self-test's): the
  // lines logged until then wait for it, so nothing reaches the console, and a second
  // instance, which opens none, prints nothing.
  base::Log().Hold();
  RunOptions opts = std::move(plan.options);
  chooseUpdates(opts, plan.fake_update);
  if (base::Error err = run(std::move(opts))) {
    base::Log().Logf("run: {}", err.text());
    std::fprintf(stderr, "%s\n", err.text().c_str());
    return kExitRunFailed;
  }
  return 0;
}

}  // namespace app
