/*
 * Tests the default operations and the slots that hold them, using a fake clock for pauses and
 * real files and processes for the rest. The spawn test starts this same test program again with a
 * filter that selects only SpawnChild.DISABLED_Record. That child writes its arguments and folder
 * to a file named by an environment variable, and the parent polls for the file and compares it
 * with its request.
 */
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
extern char** environ;
#endif

#include "updates/client/hooks_internal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/path.h"
#include "base/text.h"
#include "testing/fake_clock.h"
#include "testing/matchers.h"
#include "testing/temp_dir.h"
#include "updates/fsutil/fsutil.h"

namespace updates::client {
namespace {

using namespace std::chrono_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing_support::FailsWith;
using testing_support::FailsWithText;
using testing_support::IsOk;

TEST(Backoff, DoublesFromHalfASecond) {
  EXPECT_EQ(backoffDelay(0), 500ms);
  EXPECT_EQ(backoffDelay(1), 1s);
  EXPECT_EQ(backoffDelay(2), 2s);
  EXPECT_EQ(backoffDelay(-1), 500ms);
  EXPECT_EQ(backoffDelay(100), backoffDelay(20));  // no overflow
}

TEST(Backoff, DefaultWaitsOnTheClockAndStopsWhenCanceled) {
  testing_support::FakeClock clock;
  base::Error result = base::NewError("not yet");
  std::atomic<bool> finished{false};
  std::thread waiter([&] {
    result = defaultBackoff(base::Context::Background(), 1, &clock);
    finished = true;
  });
  while (clock.Pending() == 0) std::this_thread::yield();
  // Retry 1 pauses for 1 s, so 999 ms must leave it waiting and one more millisecond must end it.
  // The loop above first lets the waiter register; advancing earlier would not count towards its
  // pause.
  clock.Advance(999ms);
  EXPECT_FALSE(finished.load());
  clock.Advance(1ms);
  // Joining also makes the plain variable result readable here, as the waiter thread writes it.
  waiter.join();
  EXPECT_THAT(result, IsOk());

  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  // Canceled before the wait begins, so the call returns although nothing advances the clock
  // again.
  cancel();
  EXPECT_THAT(defaultBackoff(ctx, 2, &clock), FailsWith(base::ErrCanceled));
}

TEST(Hooks, ScopedHookPutsTheSlotBack) {
  {
    // The inner braces end the hook's life, and its destructor restores the slot before the last
    // check.
    ScopedHook v(validateHook, ValidateFunc([](const std::string&) { return base::NewError("refused"); }));
    EXPECT_EQ(validateHook("x.exe").text(), "refused");
  }
  EXPECT_NE(validateHook("x.exe").text(), "refused");  // the default is back
}

// The product checks a new launcher before it replaces the running one, without anything
// installing the check first.
TEST(Hooks, DefaultCheckRefusesAPlainTextLauncher) {
  testing_support::TempDir dir;
  const std::string path = dir.Join("launcher.exe");
  testing_support::WriteFileOrDie(path, std::string(200, 'x') + "\nnot a program\n");
  EXPECT_THAT(validateHook(path), FailsWithText(HasSubstr("new launcher is not a Windows executable: no MZ signature")));
}

TEST(Hooks, QuoteCommandLine) {
  struct Row {
    std::vector<std::string> args;
    std::string want;
  } rows[] = {
      {{}, R"("C:\a b\l.exe")"},
      {{"plain", "-flag=1"}, R"("C:\a b\l.exe" plain -flag=1)"},
      {{""}, R"("C:\a b\l.exe" "")"},
      {{"with space"}, R"("C:\a b\l.exe" "with space")"},
      {{R"(say "hi")"}, R"("C:\a b\l.exe" "say \"hi\"")"},
      {{R"(C:\dir\ x\)"}, R"("C:\a b\l.exe" "C:\dir\ x\\")"},  // trailing backslash doubled before the quote
      {{R"(a\\"b)"}, R"("C:\a b\l.exe" "a\\\\\"b")"},
      {{R"(no\quote\needed)"}, R"("C:\a b\l.exe" no\quote\needed)"},
  };
  // The program's path contains a space, so it is quoted in each row. Backslashes are doubled only
  // in front of a quote: the two in a\\"b become four, and a fifth escapes the quote itself. An
  // empty argument needs "" or it would vanish from the command line.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.want);
    EXPECT_EQ(base::QuoteCommandLine(R"(C:\a b\l.exe)", r.args), r.want);
  }
}

TEST(Hooks, ExePathIsThisExecutable) {
  auto path = exePathHook();
  ASSERT_THAT(path, IsOk());
#ifdef _WIN32
  EXPECT_THAT(*path, EndsWith("client_test.exe"));
  EXPECT_EQ((*path)[1], ':');
#else
  EXPECT_THAT(*path, EndsWith("/client_test"));
  EXPECT_EQ((*path)[0], '/');
#endif
  auto info = fsutil::Lstat(*path);
  ASSERT_THAT(info, IsOk());
  // Lstat looks at the entry itself, so a path still ending in a link would not count as regular.
  EXPECT_EQ(info->type, fsutil::FileType::kRegular);
}

constexpr char kOutVar[] = "CLIENT_TEST_SPAWN_OUT";

// Runs only as the child of the spawn test: records what it was started with.
TEST(SpawnChild, DISABLED_Record) {
  // Null unless the parent set the variable, so running this test by hand without it fails here.
  const char* out = std::getenv(kOutVar);
  ASSERT_TRUE(out);
  std::string text;
  // These are the arguments as the process received them, including the gtest flags that the
  // framework's own parsing removes. Index 0, the program's name, is skipped because the parent's
  // list lacks it.
  std::vector<std::string> argv = ::testing::internal::GetArgvs();
  for (size_t i = 1; i < argv.size(); ++i) text += argv[i] + "\n";
  text += "cwd=" + base::Utf8Path(std::filesystem::current_path()) + "\n";
  // The parent takes the file's existence as the sign of completion, so it must never see a
  // half-written one.
  ASSERT_THAT(fsutil::WriteAtomic(out, text), IsOk());
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> env;
#ifdef _WIN32
  wchar_t* block = GetEnvironmentStringsW();
  // The block is a run of NUL-terminated strings closed by an empty one; the + 1 steps over each
  // terminator.
  for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
    std::wstring_view w(p);
    env.push_back(base::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size())));
  }
  FreeEnvironmentStringsW(block);
#else
  for (char** e = environ; *e; ++e) env.push_back(*e);
#endif
  return env;
}

TEST(Hooks, SpawnStartsThePreparedChild) {
  testing_support::TempDir dir;
  auto self = exePathHook();
  ASSERT_THAT(self, IsOk());
  const std::string out = dir.Join("out.txt");
  SpawnRequest req;
  req.executable = *self;
  // Besides selecting the child test, these cover the hard cases for passing arguments: a space, a
  // quote, a trailing backslash and an empty string.
  req.arguments = {"--gtest_filter=SpawnChild.DISABLED_Record", "--gtest_also_run_disabled_tests", "two words",
                   R"(quote " and \ backslash\)", ""};
  req.environment = CurrentEnvironment();
  // The list replaces the child's whole environment, so the variable is added to a full copy of
  // this process's.
  req.environment->push_back(std::string(kOutVar) + "=" + out);
  req.workingDir = dir.path();
  req.newProcessGroup = true;
  ASSERT_THAT(spawnHook(req), IsOk());

  // The spawn does not wait; the child writes its record atomically when it is done.
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!fsutil::Exists(out) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  auto got = fsutil::ReadAll(out);
  ASSERT_THAT(got, IsOk());
  std::string want;
  for (const std::string& a : req.arguments) want += a + "\n";
  // Read after the child's file has appeared, because creating that file changes the folder's
  // modification time.
  auto cwd = fsutil::Lstat(dir.path());
  EXPECT_THAT(*got, StartsWith(want));
  std::string cwdLine = got->substr(want.size());
  // The folder follows the arguments on the last line; below, 4 skips "cwd=" and 5 also drops the
  // newline.
  EXPECT_THAT(cwdLine, StartsWith("cwd="));
  // The same folder, however the child spells it.
  auto childDir = fsutil::Lstat(cwdLine.substr(4, cwdLine.size() - 5));
  ASSERT_THAT(childDir, IsOk());
  // Equal modification times stand in for the same folder, since the two spellings of the path may
  // differ.
  EXPECT_EQ(childDir->modified, cwd->modified);
  EXPECT_THAT(cwdLine, EndsWith(base::filepath::Base(dir.path()) + "\n"));
}

TEST(Hooks, SpawnOfMissingExecutableFails) {
  testing_support::TempDir dir;
  SpawnRequest req;
  req.executable = dir.Join("missing.exe");
  base::Error err = spawnHook(req);
  // The system's cause must survive into the returned error, not just the text naming the
  // executable.
  EXPECT_TRUE(fsutil::IsNotExist(err)) << err.text();
  EXPECT_THAT(err.text(), StartsWith("start " + req.executable + ": "));
}

}  // namespace
}  // namespace updates::client
