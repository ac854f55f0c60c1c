// The self-test's capture runner: it drives the window through the script of steps on
// timer 3 and saves each screen as a PNG file in the self-test folder, with "shot.log".
//
//   base::Result<std::unique_ptr<app::shotRunner>> r = app::newShotRunner(dir, lang);
//   w.shot = r->get();  ... window shown ...  (*r)->start(w);
//   ... message loop (WM_TIMER 3 calls tick) ...  (*r)->close();
//
// Everything but logf runs on the window's thread; logf is safe from any thread.
#pragma once

#include <windows.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "launcher/app/window/shot_script.h"

namespace app {

class window;

// The runner's timer: first once after the warm-up, then once per step.
inline constexpr UINT_PTR kTimerShot = 3;
inline constexpr UINT kShotWarmupMs = 3000;
inline constexpr UINT kShotStepMs = 600;

class shotRunner {
 public:
  ~shotRunner();
  shotRunner(const shotRunner&) = delete;
  shotRunner& operator=(const shotRunner&) = delete;

  // One line of "shot.log", flushed at once. From the runner's making until close, every
  // line of the launcher's log (base::Log()) comes here too.
  void logf(std::string_view text);
  // Logs the environment and starts the warm-up; the window is shown.
  void start(window& w);
  // Timer 3.
  void tick();
  // Logs the GDI+ failure report, stops copying the launcher's log and closes the log.
  void close();

  const std::string& dir() const { return dir_; }

 private:
  friend base::Result<std::unique_ptr<shotRunner>> newShotRunner(const std::string& dir, std::string_view lang);
  shotRunner() = default;
  void runStep(size_t i);
  void capture(const std::string& name, bool first);
  void save(const std::string& file, const std::vector<uint8_t>& rgba, int w, int h);

  std::string dir_;
  std::mutex mu_;
  std::FILE* log_ = nullptr;
  window* w_ = nullptr;
  base::SteadyTime t0_{};
  std::vector<shotStep> steps_;
  std::unique_ptr<shotTarget> target_;
  size_t idx_ = 0;
  bool pending_ = false;
  bool warmup_ = false;
};

// Makes dir and "shot.log" (their failure is returned), sends the process's standard error
// to "stderr.log" when it can be made, and builds the step list for lang.
base::Result<std::unique_ptr<shotRunner>> newShotRunner(const std::string& dir, std::string_view lang);

// Test seam: while steps is not empty, newShotRunner takes it as the step list instead of
// the script's (lang then only has to pick some step). Empty restores the script.
void setShotStepsForTesting(std::vector<shotStep> steps);

}  // namespace app
