// Progress of a client update as the controller keeps it, and the download speed meter.
//
//   app::SpeedMeter m;
//   m.Add(now, 0);
//   m.Add(now + 1s, 1 << 20);                  // rate() is 1 MiB/s
//   std::optional<base::Duration> left = m.ETA(remaining);
//
// The texts the views show about a running update (bar, percentage, detail line, time of
// the last check) are queries of the Controller, implemented in progress.cpp. Plain values
// of the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/clock.h"
#include "updates/client/progress.h"

namespace app {

using ProgressPhase = updates::client::ProgressPhase;

// One progress report. Phase is one of the engine's (check, prepare, download, install,
// done), the controller's verify, or the fake updater's apply; File may be empty.
struct Progress {
  ProgressPhase Phase = ProgressPhase::kNone;
  int64_t Done = 0;
  int64_t Total = 0;
  std::string File;

  friend bool operator==(const Progress&, const Progress&) = default;
};

// Above this total a report is told in bytes even outside the download.
inline constexpr int64_t kBytesThreshold = 1048576;

// Told in bytes (a download, or a total above 1 MiB) rather than in files.
bool IsBytes(const Progress& p);
// Done / Total within 0..1; 0 when Total is not positive.
double Fraction(const Progress& p);
double clamp01(double x);

// A steady download rate from a stream of byte counts: samples closer than a quarter
// second accumulate, and each later one moves the rate toward its own speed with a weight
// that grows with the time it covers.
class SpeedMeter {
 public:
  void Reset();
  void Add(base::SteadyTime now, int64_t bytes);
  // Bytes per second; 0 until two samples a quarter second apart were seen.
  double Rate() const { return have_ ? rate_ : 0; }
  // remaining / Rate(); none when the rate is below 1 byte/s or nothing remains.
  std::optional<base::Duration> ETA(int64_t remaining) const;
  // Puts the meter into a state with a valid rate, as after a last sample of lastBytes at
  // lastT (the self-test's fixed screens).
  void SetForTesting(base::SteadyTime lastT, int64_t lastBytes, double rate) {
    lastT_ = lastT;
    lastBytes_ = lastBytes;
    rate_ = rate;
    have_ = sampled_ = true;
  }

 private:
  base::SteadyTime lastT_{};
  int64_t lastBytes_ = 0;
  double rate_ = 0;
  bool have_ = false;
  bool sampled_ = false;  // lastT_ and lastBytes_ hold a sample
};

}  // namespace app
