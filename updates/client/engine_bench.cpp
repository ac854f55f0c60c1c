// The update engine on the three jobs a player waits for: the check of an installed game
// that has not changed, the verify of a large install, and an update that replaces every
// file. Each runs against a release served over loopback by the test server, with the data
// made once before the timed loop. The machines are shared and noisy, so the check and the
// verify are each timed against a peer measured in the same iteration (a C stat walk, the
// hashing ceiling, the disk's read rate) and print the ratio. Figures are printed, never
// asserted.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/crypto.h"
#include "base/http/http.h"
#include "bench/goals.h"
#include "testing/ed25519_signer.h"
#include "testing/http/test_server.h"
#include "testing/process.h"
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
  std::string URL() const { return server_.URL("/"); }
  std::string Root(std::string_view rel) const { return root_.Join(rel); }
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

// The peer of a check: a plain C walk of the same tree, one lstat per entry on its full
// path, single-threaded, the state folder left out. The number of regular files it saw.
int64_t StatWalk(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  int64_t files = 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;  // ".", ".." and the state folder
    std::string path = dir + "/" + e->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      files += StatWalk(path);
    } else if (S_ISREG(st.st_mode)) {
      ++files;
    }
  }
  closedir(d);
  return files;
}

// The large sizes (200,000 and 500,000 files, and the verify's cold reads with them) run
// only when LAUNCHER_BENCH_LARGE is set (`make bench LARGE=1`): their set-up alone writes and
// publishes half a million files.
bool Large() {
  const char* v = std::getenv("LAUNCHER_BENCH_LARGE");
  return v && *v && std::string_view(v) != "0";
}

// Peak resident memory of a job run in a fresh engine_bench_helper process, in MiB; -1 when
// it failed (the helper's error is on standard error).
double HelperPeakMiB(const std::vector<std::string>& args) {
  std::string cmd = testing_support::SiblingExecutable("engine_bench_helper");
  for (const std::string& a : args) cmd += " '" + a + "'";
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(popen(cmd.c_str(), "r"), &pclose);
  if (!out) return -1;
  long kib = -1;
  if (std::fscanf(out.get(), "%ld", &kib) != 1) return -1;
  return static_cast<double>(kib) / 1024.0;
}

// The daily check of an installed game: small files in folders of 200, none changed, so
// the check stats every file and trusts the cache for its hash. Timed in each iteration
// against its peer, a C stat walk of the same tree (check_vs_walk: the goal is at most
// 1.5); the cost per file at each size against the one at 10,000 files (per_file_vs_10k:
// the goal is at most 1.2); and, once, the peak memory of one check in a fresh process
// against that of parsing the manifest alone (the goal at 500,000 files: 200 MiB).
//
// The game folder is the release's own source, so it holds the release already; the first
// check hashes it once and records the cache that every later check trusts (the state an
// apply leaves, without staging every file). Contents repeat every 2,500 files so that
// publishing writes 2,500 blobs: the check of a cached file never reads its bytes.
void BM_CheckUnchanged(benchmark::State& state) {
  static std::map<int64_t, double> perFile;  // µs per file of a check, by size
  const int files = static_cast<int>(state.range(0)), folders = std::max(files / 200, 1);
  constexpr int kContents = 2500;
  Site site;
  for (int i = 0; i < files; ++i) {
    int c = i % kContents;
    WriteFileOrDie(site.Game(fmt::format("data/d{:04}/f{:06}.dat", i % folders, i)),
                   Bytes(1024 + static_cast<size_t>(c) * 7919 % 3072, static_cast<uint64_t>(c)));
  }
  if (std::string e = site.Publish(site.game(), "client", 1); !e.empty()) return state.SkipWithError(e.c_str());
  if (std::string e = site.ExpectUpToDate("client", false); !e.empty()) return state.SkipWithError(e.c_str());

  double check = 0, walk = 0;
  for (auto _ : state) {
    Steady::time_point start = Steady::now();
    if (std::string e = site.ExpectUpToDate("client", false); !e.empty()) return state.SkipWithError(e.c_str());
    Steady::time_point checked = Steady::now();
    if (StatWalk(site.game()) != files) return state.SkipWithError("the stat walk missed files");
    check += Seconds(checked - start);
    walk += Seconds(Steady::now() - checked);
    state.SetIterationTime(Seconds(checked - start));
  }
  const double n = static_cast<double>(state.iterations());
  const double us = check / n / files * 1e6;
  perFile[files] = us;
  state.counters["files"] = files;
  state.counters["check_s"] = check / n;
  state.counters["walk_s"] = walk / n;
  state.counters["check_vs_walk"] = check / walk;
  state.counters["us_per_file"] = us;
  state.counters["walk_us_per_file"] = walk / n / files * 1e6;
  if (perFile.contains(10000)) state.counters["per_file_vs_10k"] = us / perFile[10000];

  if (files == 50000 || files == 500000) {
    state.counters["check_peak_MiB"] = HelperPeakMiB({"check", site.URL(), "client", site.game(),
                                                   std::to_string(kNow.time_since_epoch() / std::chrono::seconds(1))});
    state.counters["manifest_peak_MiB"] = HelperPeakMiB({"manifest", site.Root("client/manifest.json")});
  }
}
// Fixed iterations: the setup runs once, not once per trial run. Manual time: the stat walk
// of each iteration is the peer, not part of the figure.
BENCHMARK(BM_CheckUnchanged)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(10)->Unit(benchmark::kMillisecond)->UseManualTime();
const bool kCheckLarge = [] {
  if (Large())
    benchmark::RegisterBenchmark("BM_CheckUnchanged", BM_CheckUnchanged)
        ->Arg(200000)
        ->Arg(500000)
        ->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();
  return true;
}();

// Processor time used so far, in seconds, on a clock of clock_gettime: the whole process's
// (every thread) or the calling thread's.
double CPUSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// SHA-256 on one thread, the best of three passes over 64 MiB in memory, in bytes per
// second of elapsed time (what the hashing ceiling is made of) and per second of the
// thread's processor time (unaffected by the time slices a busy machine takes from it).
struct HashRate {
  double wall = 0;
  double cpu = 0;
};
HashRate Sha256Rate() {
  static const std::string data = Bytes(64 << 20, 7);
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  HashRate best;
  for (int i = 0; i < 3; ++i) {
    Steady::time_point start = Steady::now();
    const double cpuStart = CPUSeconds(CLOCK_THREAD_CPUTIME_ID);
    benchmark::DoNotOptimize(base::Sha256(bytes));
    const double cpu = CPUSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
    best.wall = std::max(best.wall, static_cast<double>(data.size()) / Seconds(Steady::now() - start));
    best.cpu = std::max(best.cpu, static_cast<double>(data.size()) / cpu);
  }
  return best;
}

// Bytes per second of SHA-256 on kMaxHashWorkers threads at once, each over its own pass of
// the same 64 MiB, the best of three: the hashing the machine gives four workers right now.
// On a shared machine this can be well below four times the one-thread rate, which needs
// four idle processors.
double ParallelSha256Rate() {
  static const std::string data = Bytes(64 << 20, 7);
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  double best = 0;
  for (int i = 0; i < 3; ++i) {
    Steady::time_point start = Steady::now();
    std::vector<std::thread> hashers;
    for (int t = 0; t < kMaxHashWorkers; ++t) hashers.emplace_back([&] { benchmark::DoNotOptimize(base::Sha256(bytes)); });
    for (std::thread& t : hashers) t.join();
    best = std::max(best, kMaxHashWorkers * static_cast<double>(data.size()) / Seconds(Steady::now() - start));
  }
  return best;
}

// Drops the files' pages from the page cache (written back first), so the next read goes to
// the disk.
void Evict(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) {
    int fd = open(p.c_str(), O_RDONLY);
    if (fd < 0) continue;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
  }
}

// Bytes per second of reading the files with as many threads as the engine hashes with,
// 4 MiB a read: the disk's pace when the files are not cached.
double ReadRate(const std::vector<std::string>& paths) {
  Steady::time_point start = Steady::now();
  std::atomic<size_t> next{0};
  std::atomic<int64_t> total{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < kMaxHashWorkers; ++t)
    readers.emplace_back([&] {
      std::vector<char> buf(4 << 20);
      for (size_t i = next++; i < paths.size(); i = next++) {
        int fd = open(paths[i].c_str(), O_RDONLY);
        if (fd < 0) continue;
        for (ssize_t n; (n = read(fd, buf.data(), buf.size())) > 0;) total += n;
        close(fd);
      }
    });
  for (std::thread& t : readers) t.join();
  return static_cast<double>(total) / Seconds(Steady::now() - start);
}

// Verify (and repair) of a large install: 2 GiB in 16 files of 128 MiB, cut as a real
// release is, every byte read and hashed again. Each iteration times it twice:
//   warm: the files are in the page cache; the peer is the hashing ceiling, four workers
//     each at the single-thread SHA-256 rate measured in the same iteration, every byte
//     hashed twice (chunk and whole file): warm_vs_ceiling, the goal at least 0.9;
//   cold: the pages evicted first; the peer is the lower of that ceiling and the disk's
//     read rate, read with four threads after the same eviction: cold_vs_peer, the goal at
//     least 0.9.
// Two figures say what the ratios depend on. The ceiling needs four idle processors; the
// same hashing run on four threads at once (ceiling4_GBps, warm_vs_ceiling4) shows what the
// machine gives right now. And work_vs_hashing is the processor time of the warm verify,
// all threads, over the processor time SHA-256 alone takes for every byte twice: the
// work the verify adds on top of its hashes (the cut, the reads, the threads' hand-offs),
// which the hashing ceiling does not count; warm_cores is how many processors it kept busy.
// cold_vs_warm near 1 says the reads kept ahead of the hashing.
void BM_Verify(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  constexpr size_t kSize = 128 << 20;
  Site site;
  std::vector<std::string> paths;
  for (int i = 0; i < files; ++i) {
    paths.push_back(site.Game(fmt::format("paks/pak{:02}.pak", i)));
    WriteFileOrDie(paths.back(), Bytes(kSize, 100 + i));
  }
  if (std::string e = site.Publish(site.game(), "client", 1, kRealChunking); !e.empty())
    return state.SkipWithError(e.c_str());
  if (std::string e = site.ExpectUpToDate("client", false); !e.empty()) return state.SkipWithError(e.c_str());

  const double bytes = static_cast<double>(files) * kSize;
  double warm = 0, cold = 0, ceiling = 0, ceiling4 = 0, disk = 0, work = 0, cores = 0;
  for (auto _ : state) {
    const HashRate one = Sha256Rate();
    ceiling += kMaxHashWorkers * one.wall / 2;
    ceiling4 += ParallelSha256Rate() / 2;
    Steady::time_point start = Steady::now();
    const double cpuStart = CPUSeconds(CLOCK_PROCESS_CPUTIME_ID);
    if (std::string e = site.ExpectUpToDate("client", true); !e.empty()) return state.SkipWithError(e.c_str());
    double warmS = Seconds(Steady::now() - start);
    const double cpuS = CPUSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    warm += bytes / warmS;
    work += cpuS / (2 * bytes / one.cpu);
    cores += cpuS / warmS;
    state.SetIterationTime(warmS);

    Evict(paths);
    disk += ReadRate(paths);
    Evict(paths);
    start = Steady::now();
    if (std::string e = site.ExpectUpToDate("client", true); !e.empty()) return state.SkipWithError(e.c_str());
    cold += bytes / Seconds(Steady::now() - start);
  }
  const double n = static_cast<double>(state.iterations());
  warm /= n, cold /= n, ceiling /= n, ceiling4 /= n, disk /= n, work /= n, cores /= n;
  state.counters["warm_GBps"] = warm / 1e9;
  state.counters["ceiling_GBps"] = ceiling / 1e9;
  state.counters["warm_vs_ceiling"] = warm / ceiling;
  state.counters["ceiling4_GBps"] = ceiling4 / 1e9;
  state.counters["warm_vs_ceiling4"] = warm / ceiling4;
  state.counters["work_vs_hashing"] = work;
  state.counters["warm_cores"] = cores;
  state.counters["cold_GBps"] = cold / 1e9;
  state.counters["disk_GBps"] = disk / 1e9;
  state.counters["cold_vs_peer"] = cold / std::min(disk, ceiling);
  state.counters["cold_vs_warm"] = cold / warm;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * files * static_cast<int64_t>(kSize));
}
BENCHMARK(BM_Verify)->Arg(16)->Iterations(2)->Unit(benchmark::kMillisecond)->UseManualTime();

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

// The goals printed beside the figures, in each run's own time unit.
const bench::Goals kGoals = {
    {bench::kAtMost, "BM_CheckUnchanged", "check_vs_walk", 1.5},
    {bench::kAtMost, "BM_CheckUnchanged", "per_file_vs_10k", 1.2},
    {bench::kAtMost, "BM_CheckUnchanged/500000", "check_peak_MiB", 200},
    {bench::kAtLeast, "BM_Verify", "warm_vs_ceiling", 0.9},
    {bench::kAtLeast, "BM_Verify", "cold_vs_peer", 0.9},
};
