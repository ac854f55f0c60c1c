#include "testing/log_capture.h"

#include <algorithm>
#include <string_view>

#include "base/log.h"

namespace testing_support {

LogCapture::LogCapture() {
  base::Log().SetSink([this](std::string_view line) {
    // The logger's prefix is as long as its own for every line; the newline ends it.
    line.remove_prefix(std::min(line.size(), base::LogPrefix().size()));
    if (line.ends_with('\n')) line.remove_suffix(1);
    std::lock_guard lock(mu_);
    lines_.emplace_back(line);
  });
}

LogCapture::~LogCapture() { base::Log().SetSink(nullptr); }

std::vector<std::string> LogCapture::Lines() const {
  std::lock_guard lock(mu_);
  return lines_;
}

std::vector<std::string> LogCapture::Matching(const std::string& text) const {
  std::vector<std::string> out;
  for (const std::string& l : Lines())
    if (l.find(text) != std::string::npos) out.push_back(l);
  return out;
}

void LogCapture::Clear() {
  std::lock_guard lock(mu_);
  lines_.clear();
}

}  // namespace testing_support
