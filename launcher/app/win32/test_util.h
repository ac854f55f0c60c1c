// Support for the platform layer's tests: the helper process and small file chores.
#pragma once

#include <windows.h>

#include <string>

namespace win32_test {

// The folder of the running test executable, with a trailing backslash.
std::wstring ExeFolder();
// Full path of the helper executable built beside the tests.
std::wstring HelperPath();
// Full path of the harmless planted DLL built beside the tests.
std::wstring PlantedDllPath();

// Starts exe with the command-line arguments args (already quoted as needed); extraEnv,
// when not empty, is added to the environment ("NAME=value"). Returns the process handle,
// or null (the test has failed then).
HANDLE StartProcess(const std::wstring& exe, const std::wstring& args, const std::wstring& extraEnv = L"");
// Starts exe, waits up to 60 s and returns its exit code (-1 on failure or time-out).
int RunProcess(const std::wstring& exe, const std::wstring& args, const std::wstring& extraEnv = L"");

// Runs fn on a helper thread every 50 ms until it returns true or 20 s pass; for answering
// modal loops (menus, message boxes, dialogs) that block the test's thread.
class Answerer {
 public:
  template <class Fn>
  explicit Answerer(Fn fn) : fn_(new Holder<Fn>(std::move(fn))) { Start(); }
  ~Answerer();
  Answerer(const Answerer&) = delete;
  Answerer& operator=(const Answerer&) = delete;
  // Whether fn returned true.
  bool answered() const;

 private:
  struct Base {
    virtual ~Base() = default;
    virtual bool Run() = 0;
  };
  template <class Fn>
  struct Holder : Base {
    explicit Holder(Fn f) : fn(std::move(f)) {}
    bool Run() override { return fn(); }
    Fn fn;
  };
  void Start();
  static DWORD WINAPI Main(void* self);

  Base* fn_;
  HANDLE thread_ = nullptr;
  volatile LONG answered_ = 0;
  volatile LONG stop_ = 0;
};

// The top-level dialog window of this process with this exact title, or null.
HWND FindDialog(const std::wstring& title);

}  // namespace win32_test
