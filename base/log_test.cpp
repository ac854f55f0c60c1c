#include "base/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <unistd.h>
#include <thread>
#include <vector>

#include "base/text.h"

namespace base {
namespace {

TEST(LogTest, LinesFromManyThreadsStayWholeAndCarryDateAndTime) {
  Logger log;
  std::mutex mu;
  std::vector<std::string> lines;
  log.SetSink([&](std::string_view line) {
    std::lock_guard lock(mu);
    lines.emplace_back(line);
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&log, t] {
      for (int i = 0; i < 200; ++i) log.Logf("thread {} line {} {}", t, i, std::string(50, 'x'));
    });
  for (auto& th : threads) th.join();
  ASSERT_EQ(lines.size(), 800u);
  const std::regex want(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} thread \d line \d+ x{50}\n)");
  for (const auto& l : lines) ASSERT_TRUE(std::regex_match(l, want)) << l;
}

TEST(LogTest, AppendsToAFile) {
  std::string path = (std::filesystem::temp_directory_path() / ("log-test-" + std::to_string(::getpid()) + ".log")).string();
  std::filesystem::remove(path);
  {
    Logger log;
    ASSERT_TRUE(log.Open(path).ok());
    log.Line("first");
  }
  {
    Logger log;
    ASSERT_TRUE(log.Open(path).ok());
    log.Line("second\n");  // a trailing newline is not doubled
  }
  {
    std::ifstream f(path);
    std::string a, b, c;
    std::getline(f, a);
    std::getline(f, b);
    EXPECT_TRUE(a.ends_with(" first"));
    EXPECT_TRUE(b.ends_with(" second"));
    EXPECT_FALSE(std::getline(f, c));
  }
  std::filesystem::remove(path);
}

// The self-test copies the launcher's lines into its own log: the mirror is set first and
// must survive the log being pointed at its file later, and it gets the bare text.
TEST(LogTest, AMirrorSeesEveryLineBesideTheOutputUntilRemoved) {
  std::string path = (std::filesystem::temp_directory_path() / ("log-mirror-" + std::to_string(::getpid()) + ".log")).string();
  std::filesystem::remove(path);
  std::vector<std::string> mirrored;
  std::vector<std::string> sunk;
  {
    Logger log;
    log.SetMirror([&](std::string_view text) { mirrored.emplace_back(text); });
    log.SetSink([&](std::string_view line) { sunk.emplace_back(line); });
    log.Line("to the sink");
    log.SetSink(nullptr);
    ASSERT_TRUE(log.Open(path).ok());
    log.Line("to the file\n");
    log.SetMirror(nullptr);
    log.Line("file only");
  }
  EXPECT_EQ(mirrored, (std::vector<std::string>{"to the sink", "to the file"}));
  ASSERT_EQ(sunk.size(), 1u);
  EXPECT_TRUE(sunk[0].ends_with(" to the sink\n")) << sunk[0];
  std::ifstream f(path);
  std::string a, b, c;
  std::getline(f, a);
  std::getline(f, b);
  EXPECT_TRUE(a.ends_with(" to the file")) << a;
  EXPECT_TRUE(b.ends_with(" file only")) << b;
  EXPECT_FALSE(std::getline(f, c));
  f.close();
  std::filesystem::remove(path);
}

// The launcher logs before it knows its log folder, and a second instance never opens one:
// what it logs until then waits for the log, and nothing reaches the console meanwhile.
TEST(LogTest, HeldLinesWaitForTheOutputChosenLaterAndNeverReachStandardError) {
  std::string path = (std::filesystem::temp_directory_path() / ("log-held-" + std::to_string(::getpid()) + ".log")).string();
  std::filesystem::remove(path);
  std::vector<std::string> sunk;
  testing::internal::CaptureStderr();
  {
    Logger log;
    log.Hold();
    log.Line("before the log");
    log.SetSink(nullptr);  // as the start-up does before it opens the file
    log.Line("still before");
    ASSERT_TRUE(log.Open(path).ok());
    log.Line("in the log");
  }
  {
    Logger log;
    log.Hold();
    log.Line("held");
    log.SetSink([&](std::string_view line) { sunk.emplace_back(line.substr(line.find(' ', 11) + 1)); });
    log.Line("sunk");
  }
  {
    Logger log;  // a second instance: it ends before any output is chosen
    log.Hold();
    log.Line("dropped");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  std::vector<std::string> lines;
  {
    std::ifstream f(path);  // closed before the file is removed (Windows refuses an open one)
    for (std::string line; std::getline(f, line);) lines.push_back(line.substr(line.find(' ', 11) + 1));
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"before the log", "still before", "in the log"}));
  EXPECT_EQ(sunk, (std::vector<std::string>{"held\n", "sunk\n"}));
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace base
