/*
 * Locates files beside the test executable, starts child processes, and answers modal dialogs from
 * a second thread while the test's own thread is blocked. RunProcess builds on StartProcess and
 * closes the handle it gets; a direct caller of StartProcess has to close it. An Answerer starts
 * its thread on construction and joins it on destruction, with two interlocked flags as the link
 * between the threads.
 */
#include "launcher/app/win32/test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace win32_test {

std::wstring ExeFolder() {
  wchar_t path[MAX_PATH] = {};
  DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path, n);
  // For "C:\t\a.exe" the last separator is at index 4, so 5 characters are kept, separator
  // included. Without a separator npos + 1 wraps to 0 and the result is empty.
  return p.substr(0, p.find_last_of(L"\\/") + 1);
}

namespace {
// Each byte becomes one unit, which is right for ASCII names only.
std::wstring Widen(const char* s) { return std::wstring(s, s + strlen(s)); }
}  // namespace

std::wstring HelperPath() { return ExeFolder() + Widen(WIN32_TEST_HELPER); }
std::wstring PlantedDllPath() { return ExeFolder() + Widen(WIN32_PLANTED_DLL); }

HANDLE StartProcess(const std::wstring& exe, const std::wstring& args, const std::wstring& extraEnv) {
  // The quotes keep a path with spaces together as the first argument. CreateProcessW may write
  // into the command line, hence the mutable string.
  std::wstring command = L"\"" + exe + L"\" " + args;
  std::vector<wchar_t> env;
  if (!extraEnv.empty()) {
    wchar_t* block = ::GetEnvironmentStringsW();
    const wchar_t* p = block;
    // The block is a row of NUL-terminated strings closed by an empty one: A=1, NUL, B=2, NUL,
    // NUL. Each copy of len + 1 units takes the string's own NUL along.
    while (*p) {
      size_t len = wcslen(p);
      env.insert(env.end(), p, p + len + 1);
      p += len + 1;
    }
    ::FreeEnvironmentStringsW(block);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    env.push_back(L'\0');
    // The first NUL ends the added string and this one ends the block.
    env.push_back(L'\0');
  }
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE,
                        env.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT, env.empty() ? nullptr : env.data(), nullptr,
                        &si, &pi)) {
    ADD_FAILURE() << "CreateProcess failed: " << ::GetLastError();
    return nullptr;
  }
  ::CloseHandle(pi.hThread);
  return pi.hProcess;
}

int RunProcess(const std::wstring& exe, const std::wstring& args, const std::wstring& extraEnv) {
  HANDLE process = StartProcess(exe, args, extraEnv);
  if (process == nullptr) return -1;
  // Stays -1 after a time-out, when the process is killed, and when its exit code cannot be read.
  int result = -1;
  if (::WaitForSingleObject(process, 60000) == WAIT_OBJECT_0) {
    DWORD code = 0;
    if (::GetExitCodeProcess(process, &code)) result = static_cast<int>(code);
  } else {
    ::TerminateProcess(process, 1);
  }
  ::CloseHandle(process);
  return result;
}

// Runs in the constructor's body, when fn_ and both flags are already set, so the new thread finds
// them ready.
void Answerer::Start() { thread_ = ::CreateThread(nullptr, 0, &Answerer::Main, this, 0, nullptr); }

DWORD WINAPI Answerer::Main(void* self) {
  auto* a = static_cast<Answerer*>(self);
  for (int i = 0; i < 400 && !a->stop_; ++i) {
    if (a->fn_->Run()) {
      ::InterlockedExchange(&a->answered_, 1);
      return 0;
    }
    ::Sleep(50);
  }
  return 0;
}

Answerer::~Answerer() {
  ::InterlockedExchange(&stop_, 1);
  // The thread may still be inside fn_->Run(), so it must end before fn_ is deleted. The wait has
  // no limit: a function that never returns would hang the test here.
  if (thread_) {
    ::WaitForSingleObject(thread_, INFINITE);
    ::CloseHandle(thread_);
  }
  delete fn_;
}

bool Answerer::answered() const { return answered_ != 0; }

namespace {
struct FindState {
  const std::wstring* title;
  HWND found;
};
BOOL CALLBACK FindDialogProc(HWND hwnd, LPARAM lp) {
  auto* state = reinterpret_cast<FindState*>(lp);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(hwnd, &pid);
  // Returning TRUE moves the enumeration on to the next window; FALSE, on a match, ends it.
  if (pid != ::GetCurrentProcessId() || !::IsWindowVisible(hwnd)) return TRUE;
  wchar_t text[256] = {};
  ::GetWindowTextW(hwnd, text, 256);
  if (*state->title == text) {
    state->found = hwnd;
    return FALSE;
  }
  return TRUE;
}
}  // namespace

HWND FindDialog(const std::wstring& title) {
  FindState state{&title, nullptr};
  ::EnumWindows(&FindDialogProc, reinterpret_cast<LPARAM>(&state));
  return state.found;
}

}  // namespace win32_test
