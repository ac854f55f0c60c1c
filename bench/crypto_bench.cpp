// SHA-256 through base/crypto.h against libgcrypt called directly: the wrapper must cost
// nothing measurable (goal: within 5 %, about the noise of one run).
#include <benchmark/benchmark.h>
#include <gcrypt.h>

#include <string>

#include "base/crypto.h"
#include "bench/goals.h"

namespace {

const std::string& Data() {
  static const std::string data(64 << 20, 'x');
  return data;
}

void BM_Sha256Wrapper(benchmark::State& state) {
  const std::string& d = Data();
  for (auto _ : state) {
    base::Sha256Hasher h;
    for (size_t pos = 0; pos < d.size(); pos += 1 << 20) h.Update(std::string_view(d).substr(pos, 1 << 20));
    benchmark::DoNotOptimize(h.Finish());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
}
BENCHMARK(BM_Sha256Wrapper)->Unit(benchmark::kMillisecond);

void BM_Sha256Gcrypt(benchmark::State& state) {
  base::internal::EnsureGcrypt();
  const std::string& d = Data();
  for (auto _ : state) {
    gcry_md_hd_t h;
    gcry_md_open(&h, GCRY_MD_SHA256, 0);
    for (size_t pos = 0; pos < d.size(); pos += 1 << 20) gcry_md_write(h, d.data() + pos, 1 << 20);
    benchmark::DoNotOptimize(gcry_md_read(h, GCRY_MD_SHA256));
    gcry_md_close(h);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
}
BENCHMARK(BM_Sha256Gcrypt)->Unit(benchmark::kMillisecond);

}  // namespace

// The goal printed beside the figures.
const bench::Goals kGoals = {
    {bench::kRatioAtMost, "BM_Sha256Wrapper", "BM_Sha256Gcrypt", 1.05},
};
