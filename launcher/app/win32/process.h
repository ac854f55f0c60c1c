// Processes, tokens, elevation and display modes: the launcher's own rights, finding and
// waiting for processes, the shell's elevated start, another process's executable path, and
// the display modes and device name of a monitor.
//
// No state; safe from any thread. Only ShellExecuteProcess and RunElevated report failures:
// the queries answer false, an empty list or text, or zeros.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace win32 {

// The player answered No at the elevation prompt. Test by identity.
extern const base::Error ErrUACDeclined;

// Whether the launcher runs with an elevated token; false when that cannot be read.
bool IsElevated();

// The ids of every running process whose executable file name (not path) equals name,
// ignoring letter case, in snapshot order.
std::vector<DWORD> FindProcesses(std::string_view name);

// Starts file through the shell with verb ("runas", "open", ...) and waits until the shell
// is done. The process handle (the caller closes it; null when the shell handled the request
// without starting a process), ErrUACDeclined, or the system error of the failure.
base::Result<HANDLE> ShellExecuteProcess(HWND hwnd, std::string_view verb, std::string_view file,
                                         std::string_view parameters, std::string_view folder);
// ShellExecuteProcess with the verb "runas": the start with administrator rights.
base::Result<HANDLE> RunElevated(HWND hwnd, std::string_view file, std::string_view parameters,
                                 std::string_view folder);

// Test seam: failed shell starts show no message box of the shell's own.
void SetShellExecuteNoUIForTesting(bool noUI);

struct WaitResult {
  DWORD exitCode = 0;
  bool done = false;  // the process ended within the time
};
// Waits up to milliseconds for the process; (0, false) on a time-out or a failed wait.
WaitResult WaitProcess(HANDLE process, DWORD milliseconds);

// Closes a handle; null is ignored.
void CloseHandle(HANDLE handle);

// The id of the process that started this one; 0 when it cannot be read. The parent may
// have ended since, and Windows may have given its id to another process: compare the
// image path too before trusting it.
DWORD ParentProcessId();

// The full Win32 path of a process's executable; empty when it cannot be read (for example
// a process of another user).
std::string ProcessImagePath(DWORD pid);

struct DisplayMode {
  int width = 0;
  int height = 0;
  friend bool operator==(const DisplayMode&, const DisplayMode&) = default;
};
struct DisplayModeList {
  std::vector<DisplayMode> modes;  // system order, repeats kept, at most 4096
  int currentWidth = 0;            // 0 x 0 when the current mode cannot be read
  int currentHeight = 0;
};
// Every mode of a display device (empty name: the current device), then the current mode.
DisplayModeList DisplayModes(std::string_view device);

// The display device name of a monitor ("\\.\DISPLAY1"); empty when the call fails.
std::string MonitorDeviceName(HMONITOR monitor);

}  // namespace win32
