// The update engine on the three jobs a player waits for: the check of an installed game
// that has not changed, the verify of a large install, and an update that replaces every
// file. Each runs against a release served over loopback by the test server, with the data
// made once before the timed loop. Figures are printed, never asserted.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "base/http/http.h"
#include "testing/ed25519_signer.h"
#include "testing/http/test_server.h"
#include "testing/release/release_builder.h"
#include "testing/temp_dir.h"
#include "updates/client/apply_internal.h"
#include "updates/client/check_internal.h"

namespace updates::client {
namespace {

using namespace std::chrono_literals;
using testing_support::TempDir;
using testing_support::WriteFileOrDie;
using Steady = std::chrono::steady_clock;

const base::WallTime kNow = base::WallTime(std::chrono::seconds(1900000000));

// What a real release is cut with.
constexpr cdc::Params kRealChunking{.Min = 262144, .Avg = 1048576, .Max = 4194304};

// Pseudo-random bytes, a different stream per seed, so that no two seeds share a blob.
std::string Bytes(size_t n, uint64_t seed) {
  std::string s(n, '\0');
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i < n; i += 8) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    uint64_t z = x ^ (x >> 29);
    std::memcpy(s.data() + i, &z, std::min<size_t>(8, n - i));
  }
  return s;
}

double Seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }

// An update server on loopback and the folder of one player's game. The test server sends
// a reply's head and body in two writes without TCP_NODELAY, so a reply on a reused
// connection can wait about 40 ms for the client's delayed acknowledgement; at small sizes
// that wait, not the engine, makes most of a check's time.
class Site {
 public:
  Site() { server_.ServeFolder(root_.path()); }

  const std::string& game() const { return game_.path(); }
  std::string Game(std::string_view rel) const { return game_.Join(rel); }

  // Publishes source into the channel folder dir; the error text, or empty.
  std::string Publish(const std::string& source, const std::string& dir, uint64_t sequence,
                      const cdc::Params& chunking = testing_support::kTestChunking) {
    testing_support::ReleaseOptions ro;
    ro.source = source;
    ro.out = root_.Join(dir);
    ro.version = fmt::format("1.0.{}", sequence);
    ro.sequence = sequence;
    ro.created = base::Timestamp{.utc = kNow - 24h, .offset_sec = 0};
    ro.chunking = chunking;
    base::Result<testing_support::Release> r = testing_support::BuildRelease(ro);
    return r ? std::string() : r.error().text();
  }

  // Offers the release in dir again under a higher sequence, as the next release.
  std::string Republish(const std::string& dir, uint64_t sequence) {
    base::Error e = testing_support::EditManifest(root_.Join(dir),
                                                  [&](nlohmann::ordered_json& j) { j["sequence"] = sequence; });
    return e ? e.text() : std::string();
  }

  base::Result<Plan> Check(const std::string& dir, bool full) const {
    Options o;
    o.HTTPClient = testing_support::TestClient();
    o.Now = [] { return kNow; };
    o.Channel = "client";
    o.ChannelDir = dir;
    return CheckOptions(base::Context::Background(), server_.URL("/"), testing_support::TestKey().public_key,
                        game_.path(), full, o);
  }

  // A check that must find the folder up to date; the error text, or empty.
  std::string ExpectUpToDate(const std::string& dir, bool full) const {
    base::Result<Plan> plan = Check(dir, full);
    if (!plan) return plan.error().text();
    return plan->UpToDate() ? std::string() : fmt::format("{} files to install", plan->Files().size());
  }

 private:
  TempDir root_, game_;
  testing_support::TestServer server_;
};

// The daily check of an installed game: 50,000 small files in 250 folders, none changed,
// so the check stats every file and trusts the cache for its hash. Two smaller sizes give
// the cost of one more file apart from what every check pays once.
//
// The game folder is the release's own source, so it holds the release already; the first
// check hashes it once and records the cache that every later check trusts (the state an
// apply leaves, without staging 50,000 files). Contents repeat every 2,500 files so that
// publishing writes 2,500 blobs: the check of a cached file never reads its bytes.
void BM_CheckUnchanged(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0)), folders = std::max(files / 200, 1);
  constexpr int kContents = 2500;
  Site site;
  for (int i = 0; i < files; ++i) {
    int c = i % kContents;
    WriteFileOrDie(site.Game(fmt::format("data/d{:03}/f{:05}.dat", i % folders, i)),
                   Bytes(1024 + static_cast<size_t>(c) * 7919 % 3072, static_cast<uint64_t>(c)));
  }
  if (std::string e = site.Publish(site.game(), "client", 1); !e.empty()) return state.SkipWithError(e.c_str());
  if (std::string e = site.ExpectUpToDate("client", false); !e.empty()) return state.SkipWithError(e.c_str());

  for (auto _ : state) {
    if (std::string e = site.ExpectUpToDate("client", false); !e.empty()) return state.SkipWithError(e.c_str());
  }
  state.counters["files"] = benchmark::Counter(files, benchmark::Counter::kIsIterationInvariantRate);
}
// Fixed iterations: the setup runs once, not once per trial run.
BENCHMARK(BM_CheckUnchanged)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// Verify (and repair) of a large install: 2 GiB in 16 files of 128 MiB, cut as a real
// release is, every byte read and hashed again. The files were just written, so they are
// read from the page cache: this is the engine's own ceiling, not the disk's.
void BM_VerifyFull(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  constexpr size_t kSize = 128 << 20;
  Site site;
  for (int i = 0; i < files; ++i) WriteFileOrDie(site.Game(fmt::format("paks/pak{:02}.pak", i)), Bytes(kSize, 100 + i));
  if (std::string e = site.Publish(site.game(), "client", 1, kRealChunking); !e.empty())
    return state.SkipWithError(e.c_str());
  if (std::string e = site.ExpectUpToDate("client", false); !e.empty()) return state.SkipWithError(e.c_str());

  for (auto _ : state) {
    if (std::string e = site.ExpectUpToDate("client", true); !e.empty()) return state.SkipWithError(e.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * files * static_cast<int64_t>(kSize));
}
BENCHMARK(BM_VerifyFull)->Arg(16)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// When the phases of one apply end, from its progress reports. The reports are throttled,
// but the last one of the staging (done == total) always passes, so the staging share
// misses only the fsync and rename of the last batch of contents, which go to the commit.
struct PhaseClock {
  std::mutex mu;
  Steady::time_point staged;

  void operator()(const Progress& p) {
    if (p.Phase != ProgressPhase::kPrepare && p.Phase != ProgressPhase::kDownload) return;
    std::lock_guard<std::mutex> g(mu);
    staged = Steady::now();
  }
};

// An update that replaces every file of a game of 10,000 small files: check, staging of
// 10,000 downloaded contents, and the journaled commit.
//
// Releases A and B (all contents different) are published in two channel folders and
// offered in turn, each under a sequence above the last, so every iteration updates the
// whole folder without resetting it: A -> B -> A ...
void BM_UpdateAll(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0)), folders = std::max(files / 100, 1);
  Site site;
  TempDir next;
  for (int i = 0; i < files; ++i) {
    std::string rel = fmt::format("data/d{:03}/f{:05}.dat", i % folders, i);
    size_t size = 1024 + static_cast<size_t>(i) * 7919 % 3072;
    WriteFileOrDie(site.Game(rel), Bytes(size, static_cast<uint64_t>(i)));
    WriteFileOrDie(next.Join(rel), Bytes(size, static_cast<uint64_t>(files + i)));
  }
  if (std::string e = site.Publish(site.game(), "a", 1); !e.empty()) return state.SkipWithError(e.c_str());
  if (std::string e = site.Publish(next.path(), "b", 2); !e.empty()) return state.SkipWithError(e.c_str());
  if (std::string e = site.ExpectUpToDate("a", false); !e.empty()) return state.SkipWithError(e.c_str());

  double check = 0, stage = 0, commit = 0;
  uint64_t sequence = 2;
  for (auto _ : state) {
    const std::string dir = sequence % 2 == 0 ? "b" : "a";
    if (sequence > 2) {
      state.PauseTiming();
      std::string e = site.Republish(dir, sequence);
      state.ResumeTiming();
      if (!e.empty()) return state.SkipWithError(e.c_str());
    }
    ++sequence;

    Steady::time_point start = Steady::now();
    base::Result<Plan> plan = site.Check(dir, false);
    if (!plan) return state.SkipWithError(plan.error().text().c_str());
    if (plan->Files().size() != static_cast<size_t>(files)) return state.SkipWithError("the check missed changed files");
    Steady::time_point checked = Steady::now();
    PhaseClock phases;
    if (base::Error e = plan->Apply(base::Context::Background(), std::ref(phases)))
      return state.SkipWithError(e.text().c_str());
    Steady::time_point end = Steady::now();

    check += Seconds(checked - start);
    stage += Seconds(phases.staged - checked);
    commit += Seconds(end - phases.staged);
  }
  state.counters["files"] = benchmark::Counter(files, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["check_s"] = benchmark::Counter(check, benchmark::Counter::kAvgIterations);
  state.counters["stage_s"] = benchmark::Counter(stage, benchmark::Counter::kAvgIterations);
  state.counters["commit_s"] = benchmark::Counter(commit, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_UpdateAll)->Arg(10000)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
}  // namespace updates::client
