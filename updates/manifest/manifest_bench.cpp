// Parse + Validate of a release of 500,000 files, the largest the format allows. The
// product is a 32-bit process, so the peak memory matters as much as the time.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/goals.h"
#include "updates/manifest/manifest.h"

namespace updates::manifest {
namespace {

std::string FakeHash(uint64_t seed) {
  std::string out;
  out.reserve(64);
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (int i = 0; i < 4; ++i) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 29;
    out += fmt::format("{:016x}", x);
  }
  return out;
}

// A manifest of n files in 500 folders; one file in a thousand is large and chunked.
std::string Generate(size_t n) {
  constexpr int64_t kMax = 1 << 20;
  auto big = [](size_t i) { return i % 1000 == 999; };
  auto size = [&](size_t i) { return big(i) ? 4 * kMax : static_cast<int64_t>(1000 + i % 50000); };
  int64_t total = 0;
  for (size_t i = 0; i < n; ++i) total += size(i);
  std::string doc = fmt::format(
      R"({{"format":1,"channel":"client","version":"1.0.0","sequence":1,"created":"2026-01-01T00:00:00Z",)"
      R"("expires":"2027-01-01T00:00:00Z","chunking":{{"alg":"fastcdc-v1","min":262144,"avg":524288,"max":{}}},)"
      R"("ignore":["logs/","*.tmp","screenshots/","/user/*.cfg"],"total_size":{},"files":[)",
      kMax, total);
  doc.reserve(n * 130);
  for (size_t i = 0; i < n; ++i) {
    if (i) doc += ',';
    if (big(i)) {
      doc += fmt::format(R"({{"path":"data/pak{:03d}/big{:07d}.pak","size":{},"sha256":"{}","chunks":[)", i % 500, i,
                         size(i), FakeHash(i));
      for (int c = 0; c < 4; ++c)
        doc += fmt::format(R"({}{{"size":{},"sha256":"{}"}})", c ? "," : "", kMax, FakeHash(i * 16 + c));
      doc += "]}";
    } else {
      doc += fmt::format(R"({{"path":"data/dir{:03d}/file{:07d}.dat","size":{},"sha256":"{}"}})", i % 500, i, size(i),
                         FakeHash(i));
    }
  }
  doc += "]}";
  return doc;
}

// Resets the process's peak resident size so the next reading covers only what follows
// (Linux; elsewhere the reading is the whole run's peak).
void ResetPeakRss() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

double PeakRssMiB() {
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      long kb;
      if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) {
        std::fclose(f);
        return kb / 1024.0;
      }
    }
    std::fclose(f);
  }
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024.0;  // KiB
}

void BM_ParseValidate500k(benchmark::State& state) {
  const std::string doc = Generate(500000);
  ResetPeakRss();
  for (auto _ : state) {
    auto m = Parse(doc);
    if (!m) {
      state.SkipWithError(m.error().text().c_str());
      break;
    }
    benchmark::DoNotOptimize(m->Files.data());
  }
  // The peak includes the document itself, which the engine also holds while parsing.
  state.counters["doc_MB"] = static_cast<double>(doc.size()) / 1e6;
  state.counters["peak_rss_MiB"] = PeakRssMiB();
}
BENCHMARK(BM_ParseValidate500k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Validate500k(benchmark::State& state) {
  auto m = Parse(Generate(500000));
  if (!m) {
    state.SkipWithError(m.error().text().c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(m->Validate());
}
BENCHMARK(BM_Validate500k)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same with folder names in Cyrillic and Georgian, whose letters fold through the case
// table rather than the ASCII fast path.
void BM_Validate500kNonAscii(benchmark::State& state) {
  auto m = Parse(Generate(500000));
  if (!m) {
    state.SkipWithError(m.error().text().c_str());
    return;
  }
  for (File& f : m->Files) f.Path.insert(0, "\u0414\u0430\u043d\u043d\u044b\u0435-\u1c92\u10d0/");
  for (auto _ : state) benchmark::DoNotOptimize(m->Validate());
}
BENCHMARK(BM_Validate500kNonAscii)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace updates::manifest

// The goals printed beside the figures, in each run's own time unit.
const bench::Goals kGoals = {
    {bench::kAtMost, "BM_ParseValidate500k", "peak_rss_MiB", 150},
};
