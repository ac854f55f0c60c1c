// The feed's parse of a body at the fetch limit, and the feed queries the views call on
// every frame, on a full feed.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "launcher/app/core/controller.h"
#include "launcher/app/core/controller_test_access.h"
#include "launcher/app/core/feed.h"
#include "testing/controller/test_config.h"
#include "testing/controller/controller_fakes.h"

namespace app {
namespace {

// A feed of 30 news items, 12 events and every link, padded with items past the limit
// until the body reaches the fetch limit of 2 MiB.
std::string FullFeed(size_t bytes) {
  std::string news;
  for (int i = 0; news.size() < bytes; ++i) {
    if (i) news += ",";
    news += R"({"id": ")" + std::to_string(i) + R"(", "title": "Patch notes  )" + std::to_string(i) +
            R"(\nwith a second line", "summary": ")" + std::string(400, 's') +
            R"(", "date": "2024-03-05T10:00:00Z", "url": "https://quelmark.example/news/)" + std::to_string(i) +
            R"(", "image": "https://cdn.quelmark.example/)" + std::to_string(i) + R"(.jpg"})";
  }
  std::string events;
  for (int i = 0; i < 12; ++i)
    events += std::string(i ? "," : "") + R"({"title": "Siege )" + std::to_string(i) +
              R"(", "when": "", "at": "2024-05-01T18:30:00Z", "kind": "pvp"})";
  return R"({"ok": true, "server": {"name": "Quelmark x5", "online": true, "players": 321, "rates": "x5"},
    "links": {"site": "https://quelmark.example/", "shop": "https://quelmark.example/shop"},
    "launcher": {"min": "1.1.0", "url": "https://quelmark.example/l.exe"},
    "events": [)" + events + R"(], "news": [)" + news + "]}";
}

void BM_ParseLauncherInfo(benchmark::State& state) {
  const std::string body = FullFeed(kMaxFeedBody - 4096);
  for (auto _ : state) benchmark::DoNotOptimize(ParseLauncherInfo(body));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ParseLauncherInfo)->Unit(benchmark::kMillisecond);

// A started-looking controller in the ready phase with the full feed and an online server.
struct Fixture {
  Fixture() {
    Options o;
    o.Config = testing_support::TestConfig();
    o.Version = "1.1.2";
    o.DefaultLang = Lang::ru;
    o.Tasks = std::make_shared<testing_support::ManualTasks>();
    c = NewController(env, std::move(o));
    ControllerTestAccess::SetInfo(*c, std::make_shared<const LauncherInfo>(*ParseLauncherInfo(FullFeed(64 << 10))));
    ControllerTestAccess::SetPhase(*c, PhaseReady);
  }
  testing_support::FakeEnv env;
  std::unique_ptr<Controller> c;
};

void BM_FrameQueries(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.c->Events());
    benchmark::DoNotOptimize(f.c->HomeNews());
    benchmark::DoNotOptimize(f.c->StatusText());
    benchmark::DoNotOptimize(f.c->TrayMenu());
  }
}
BENCHMARK(BM_FrameQueries)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace app
