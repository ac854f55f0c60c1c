// Log collection after a crash: six full-size logs, each holding the five secret forms, as
// the game monitor reads them before it reports the end of the game.
#include <benchmark/benchmark.h>

#include <string>

#include "base/clock.h"
#include "launcher/app/core/crash_report.h"
#include "testing/temp_dir.h"

namespace app {
namespace {

void BM_CollectGameLogs(benchmark::State& state) {
  testing_support::TempDir dir;
  const LogSecrets secrets = CrashSecrets("heroic", "hunter22");
  std::string line;
  for (const std::string& s : secrets.Texts) line += "login attempt with " + s + " ok\n";
  for (int i = 0; i < 6; ++i) {
    std::string text;
    while (text.size() < kCrashLogTail) text += "[12:00:00] render frame 1234 took 16 ms\n" + line;
    testing_support::WriteFileOrDie(dir.Join("game" + std::to_string(i) + ".log"), text.substr(0, kCrashLogTail));
  }
  const base::WallTime since = base::WallNowReal() - std::chrono::hours(1);
  for (auto _ : state) benchmark::DoNotOptimize(CollectGameLogs(dir.path(), since, secrets));
  state.SetBytesProcessed(state.iterations() * 6 * static_cast<int64_t>(kCrashLogTail));
}
BENCHMARK(BM_CollectGameLogs)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace app
