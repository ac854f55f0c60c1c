/*
 * Checks the guard through the lines it writes to the process-wide log, which a sink captures for
 * the length of each test. The first test's tasks run on detached threads, so it waits for their
 * lines; the second calls the guard directly and needs no wait.
 */
#include "base/background.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/log.h"

namespace base {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;

// The process-wide log's lines while it lives; the sink goes on every way out.
struct logLines {
  logLines() {
    Log().SetSink([this](std::string_view line) {
      std::lock_guard lock(mu);
      lines.emplace_back(line);
      cv.notify_all();
    });
  }
  ~logLines() { Log().SetSink(nullptr); }
  std::vector<std::string> waitFor(size_t n) {
    std::unique_lock lock(mu);
    // The time limit makes a missing line fail the comparison instead of hanging the test.
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return lines.size() >= n; });
    return lines;
  }
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> lines;
};

TEST(BackgroundTest, AThrowingTaskLogsThePanicLineWithItsNameAndTheProcessGoesOn) {
  logLines log;
  StartBackground("ticket watch", [] { throw std::runtime_error("handle gone"); });
  // An int is no std::exception, so this one reaches the catch-all of FailureText.
  StartBackground("crash upload", [] { throw 42; });
  std::vector<std::string> lines = log.waitFor(2);
  std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    // The two threads may log in either order; sorting fixes it.
    return a.substr(20) < b.substr(20);  // past the date and time
  });
  EXPECT_THAT(lines, ElementsAre(EndsWith(" PANIC in crash upload: unknown exception\n"),
                                 EndsWith(" PANIC in ticket watch: handle gone\n")));
}

TEST(BackgroundTest, ATaskThatEndsWellLogsNothing) {
  logLines log;
  bool ran = false;
  RunGuarded("frame clock", [&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(log.lines.empty());
}

}  // namespace
}  // namespace base
