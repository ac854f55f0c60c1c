// Collects the lines of the process-wide logger while it lives, instead of writing them to
// standard error; afterwards the logger writes to standard error again.
//
//   testing_support::LogCapture log;
//   ... code that logs ...
//   EXPECT_THAT(log.Lines(), Contains(HasSubstr("restart failed")));
//
// Lines come without their date and time. Safe when tasks log from other threads.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() const;
  // The lines that contain text.
  std::vector<std::string> Matching(const std::string& text) const;
  void Clear();

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

}  // namespace testing_support
