/*
 * Starts a child program with an adjusted environment, and polls, awaits or kills it, on Windows
 * and POSIX. Start sets pid_, which stays set, and Wait alone records exit_; the two together tell
 * whether a child is unstarted, live or already collected. WaitFor polls Running and then ends in
 * Wait or Kill, and Kill, which the destructor also calls, ends in Wait, so the child is collected
 * once.
 */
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
#include <thread>

#include "base/text.h"

namespace testing_support {

namespace {

// The search starts at 1 because Windows keeps entries whose name begins with '=': "=C:=C:\dir"
// gives "=C:". Without a '=' the whole entry is the name.
std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=', 1)); }

bool SameName(const std::string& a, const std::string& b) {
#ifdef _WIN32
  return base::AsciiLower(NameOf(a)) == base::AsciiLower(NameOf(b));
#else
  return NameOf(a) == NameOf(b);
#endif
}

std::vector<std::string> OwnEnvironment() {
  std::vector<std::string> out;
#ifdef _WIN32
  wchar_t* block = GetEnvironmentStringsW();
  // The block is a run of zero-terminated strings closed by an empty one; the + 1 steps over each
  // terminator.
  for (const wchar_t* p = block; p && *p; p += wcslen(p) + 1) out.push_back(base::WideToUtf8(p));
  if (block) FreeEnvironmentStringsW(block);
#else
  for (char** e = environ; *e; ++e) out.emplace_back(*e);
#endif
  return out;
}

// An inherited entry is dropped when extra has the same name, so the child sees the caller's
// value.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (const std::string& e : OwnEnvironment()) {
    bool replaced = false;
    for (const std::string& x : extra) replaced |= SameName(x, e);
    if (!replaced) env.push_back(e);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}


}  // namespace

ChildProcess::~ChildProcess() { Kill(); }

base::Error ChildProcess::Start(const std::string& exe, const std::vector<std::string>& args,
                                const std::vector<std::string>& extraEnv) {
  // Also holds after the child has ended: one object starts at most one child.
  if (pid_ != 0) return base::NewError("a child was started already");
  std::vector<std::string> env = ChildEnvironment(extraEnv);
#ifdef _WIN32
  std::string line = base::QuoteCommandLine(exe, args);
  std::wstring block;
  for (const std::string& e : env) {
    block += base::Utf8ToWide(e);
    block.push_back(L'\0');
  }
  // An empty string ends the block.
  block.push_back(L'\0');
  // CreateProcessW may write to its command line, hence the modifiable wline.
  std::wstring wexe = base::Utf8ToWide(exe), wline = base::Utf8ToWide(line);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(wexe.c_str(), wline.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                      nullptr, &si, &pi))
    return base::NewError("CreateProcess " + exe + " failed: " + std::to_string(GetLastError()));
  CloseHandle(pi.hThread);
  handle_ = reinterpret_cast<intptr_t>(pi.hProcess);
  pid_ = pi.dwProcessId;
#else
  std::vector<std::string> all{exe};
  all.insert(all.end(), args.begin(), args.end());
  // These pointers lead into all and env, which must not change until the spawn returns.
  std::vector<char*> argv, envp;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (int rc = posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()))
    return base::NewError("posix_spawn " + exe + ": " + std::strerror(rc));
  pid_ = static_cast<uint64_t>(pid);
#endif
  return {};
}

bool ChildProcess::Running() {
  if (pid_ == 0 || exit_) return false;
#ifdef _WIN32
  return WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), 0) == WAIT_TIMEOUT;
#else
  // Looks without reaping, so that the end stays visible to Wait and to other waiters.
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  // With WNOHANG, waitid also succeeds while the child runs and leaves si_pid zero.
  return info.si_pid == 0;
#endif
}

int ChildProcess::Wait() {
  // The first call releases the process, so later calls must answer from the stored code.
  if (exit_) return *exit_;
  if (pid_ == 0) return -1;
#ifdef _WIN32
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  WaitForSingleObject(h, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(h, &code);
  CloseHandle(h);
  handle_ = 0;
  exit_ = static_cast<int>(code);
#else
  int status = 0;
  while (waitpid(static_cast<pid_t>(pid_), &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal gives 128 plus its number: SIGKILL (9) gives 137.
  exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
  return *exit_;
}

// A child that was never started gives -1 at once, through Wait.
std::optional<int> ChildProcess::WaitFor(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (Running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      Kill();
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Wait();
}

void ChildProcess::Kill() {
  // Once the child is collected its pid may belong to another process, so nothing is signalled
  // then.
  if (pid_ == 0 || exit_) return;
#ifdef _WIN32
  TerminateProcess(reinterpret_cast<HANDLE>(handle_), 9);
#else
  kill(static_cast<pid_t>(pid_), SIGKILL);
#endif
  Wait();
}

base::Result<int> RunProcess(const std::string& exe, const std::vector<std::string>& args) {
  ChildProcess c;
  BASE_TRY(c.Start(exe, args));
  return c.Wait();
}

std::string SiblingExecutable(const std::string& name) {
#ifdef _WIN32
  std::wstring buf(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  std::string self = base::WideToUtf8(std::wstring_view(buf.data(), n));
  return self.substr(0, self.find_last_of("\\/") + 1) + name + ".exe";
#else
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  // readlink writes no terminating zero, so the length comes from n. On failure self is empty,
  // npos + 1 wraps to 0, and the bare name is returned.
  std::string self(buf, n > 0 ? size_t(n) : 0);
  return self.substr(0, self.find_last_of('/') + 1) + name;
#endif
}

}  // namespace testing_support
