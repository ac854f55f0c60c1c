// Throughput of the cut loop and of HashReader over a large file, against plain SHA-256 of
// the same bytes (HashReader should stay close to it, within 10 %: reading and cutting
// overlap hashing).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "bench/goals.h"
#include "testing/temp_dir.h"
#include "updates/cdc/cdc.h"
#include "updates/cdc/file_reader.h"

namespace updates::cdc {
namespace {

constexpr Params kSmallest{65536, 1 << 20, 8 << 20};     // most bytes enter the fingerprint
constexpr Params kTypical{262144, 1 << 20, 4 << 20};

std::vector<uint8_t> Random(size_t n) {
  std::vector<uint8_t> out(n);
  uint64_t s = 1;
  for (size_t i = 0; i < n; i += 8) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    uint64_t z = s ^ (s >> 29);
    for (size_t k = 0; k < 8 && i + k < n; ++k) out[i + k] = static_cast<uint8_t>(z >> (8 * k));
  }
  return out;
}

const std::vector<uint8_t>& Data() {
  static const std::vector<uint8_t> data = Random(64 << 20);
  return data;
}

// Cuts a whole buffer into chunks; bytes are those of the buffer.
void BM_Cut(benchmark::State& state) {
  const std::vector<uint8_t>& d = Data();
  const Params p = state.range(0) == 0 ? kSmallest : kTypical;
  size_t chunks = 0;
  for (auto _ : state) {
    std::span<const uint8_t> rest(d);
    while (!rest.empty()) {
      size_t n = p.Cut(rest);
      rest = rest.subspan(n);
      ++chunks;
    }
    benchmark::DoNotOptimize(chunks);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
  state.counters["avg_chunk"] = static_cast<double>(state.iterations() * d.size()) / static_cast<double>(chunks);
}
BENCHMARK(BM_Cut)->Arg(0)->Arg(1)->ArgName("typical")->Unit(benchmark::kMillisecond);

// The bare loop: a run with no boundary, every byte after Min fed to the fingerprint.
void BM_CutNoBoundary(benchmark::State& state) {
  std::vector<uint8_t> zeros(kSmallest.Max, 0);
  for (auto _ : state) benchmark::DoNotOptimize(kSmallest.Cut(zeros));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (kSmallest.Max - kSmallest.Min)));
}
BENCHMARK(BM_CutNoBoundary)->Unit(benchmark::kMillisecond);

class BigFile {
 public:
  static BigFile& Get() {
    static BigFile f;
    return f;
  }
  const std::string& path() const { return path_; }
  int64_t size() const { return size_; }

 private:
  BigFile() : path_(dir_.Join("big.bin")) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path_.c_str(), "wb"), &std::fclose);
    const std::vector<uint8_t>& d = Data();
    for (int i = 0; i < 8; ++i) std::fwrite(d.data(), 1, d.size(), f.get());  // 512 MiB
    size_ = 8 * static_cast<int64_t>(d.size());
  }
  testing_support::TempDir dir_;
  std::string path_;
  int64_t size_ = 0;
};

void BM_HashReaderFile(benchmark::State& state) {
  BigFile& f = BigFile::Get();
  for (auto _ : state) {
    auto r = FileReader::Open(f.path());
    auto res = HashReader(**r, f.size(), kTypical);
    if (!res) state.SkipWithError(res.error().text().c_str());
    benchmark::DoNotOptimize(res);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f.size());
}
BENCHMARK(BM_HashReaderFile)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->MinTime(3);

// The yardstick: read the same file in 4 MiB blocks and hash it, on one thread.
void BM_Sha256File(benchmark::State& state) {
  BigFile& f = BigFile::Get();
  std::vector<uint8_t> buf(4 << 20);
  for (auto _ : state) {
    auto r = FileReader::Open(f.path());
    base::Sha256Hasher h;
    for (;;) {
      auto n = (*r)->Read(buf);
      if (!n || *n == 0) break;
      h.Update(std::span<const uint8_t>(buf.data(), *n));
    }
    benchmark::DoNotOptimize(h.Finish());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f.size());
}
BENCHMARK(BM_Sha256File)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The reader task's share alone: read and cut the file, no hashing.
void BM_ChunkerFile(benchmark::State& state) {
  BigFile& f = BigFile::Get();
  for (auto _ : state) {
    auto r = FileReader::Open(f.path());
    Chunker c(**r, kTypical);
    size_t n = 0;
    for (;;) {
      auto next = c.Next();
      if (!next || next->empty()) break;
      n += next->size();
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * f.size());
}
BENCHMARK(BM_ChunkerFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_Sha256Memory(benchmark::State& state) {
  const std::vector<uint8_t>& d = Data();
  for (auto _ : state) benchmark::DoNotOptimize(base::Sha256(d));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
}
BENCHMARK(BM_Sha256Memory)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace updates::cdc

// The goal printed beside the figures.
const bench::Goals kGoals = {
    {bench::kRatioAtMost, "BM_HashReaderFile", "BM_Sha256File", 1.1},
};
