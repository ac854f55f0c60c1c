#include "testing/process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "base/text.h"

namespace testing_support {

#ifdef _WIN32

namespace {

// Quoting by the C runtime's rules: backslashes double only before a quote.
std::string Quote(const std::string& a) {
  if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) return a;
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : a) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
    slashes = 0;
    out.push_back(c);
  }
  out.append(slashes * 2, '\\');
  out.push_back('"');
  return out;
}

}  // namespace

base::Result<ChildProcess> ChildProcess::Start(const std::string& exe, const std::vector<std::string>& args) {
  std::string line = Quote(exe);
  for (const std::string& a : args) {
    line.push_back(' ');
    line += Quote(a);
  }
  std::wstring wexe = base::Utf8ToWide(exe), wline = base::Utf8ToWide(line);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(wexe.c_str(), wline.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return std::unexpected(base::NewError("CreateProcess " + exe + " failed: " + std::to_string(GetLastError())));
  CloseHandle(pi.hThread);
  ChildProcess c;
  c.handle_ = reinterpret_cast<intptr_t>(pi.hProcess);
  return c;
}

base::Result<int> ChildProcess::Wait() {
  if (handle_ == -1) return std::unexpected(base::NewError("no child"));
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  WaitForSingleObject(h, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(h, &code);
  CloseHandle(h);
  handle_ = -1;
  return int(code);
}

void ChildProcess::Kill() {
  if (handle_ == -1) return;
  TerminateProcess(reinterpret_cast<HANDLE>(handle_), 9);
  (void)Wait();
}

std::string SiblingExecutable(const std::string& name) {
  wchar_t buf[32768];
  DWORD n = GetModuleFileNameW(nullptr, buf, 32768);
  std::string self = base::WideToUtf8(std::wstring(buf, n));
  return self.substr(0, self.find_last_of("\\/") + 1) + name + ".exe";
}

#else

base::Result<ChildProcess> ChildProcess::Start(const std::string& exe, const std::vector<std::string>& args) {
  std::vector<std::string> all{exe};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return std::unexpected(base::NewError("posix_spawn " + exe + ": " + std::strerror(rc)));
  ChildProcess c;
  c.handle_ = pid;
  return c;
}

base::Result<int> ChildProcess::Wait() {
  if (handle_ == -1) return std::unexpected(base::NewError("no child"));
  int status = 0;
  pid_t pid = pid_t(std::exchange(handle_, -1));
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(base::NewError(std::string("waitpid: ") + std::strerror(errno)));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

void ChildProcess::Kill() {
  if (handle_ == -1) return;
  kill(pid_t(handle_), SIGKILL);
  (void)Wait();
}

std::string SiblingExecutable(const std::string& name) {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  std::string self(buf, n > 0 ? size_t(n) : 0);
  return self.substr(0, self.find_last_of('/') + 1) + name;
}

#endif

ChildProcess::ChildProcess(ChildProcess&& o) noexcept : handle_(std::exchange(o.handle_, -1)) {}

ChildProcess::~ChildProcess() { Kill(); }

base::Result<int> RunProcess(const std::string& exe, const std::vector<std::string>& args) {
  base::Result<ChildProcess> c = ChildProcess::Start(exe, args);
  if (!c) return std::unexpected(c.error());
  return c->Wait();
}

}  // namespace testing_support
