// Shell, folders, data protection, registry and small system queries: opening links and
// folders, known folders, the folder dialog, COM start-up, data sealed for the current
// user, string values under HKEY_CURRENT_USER, the single-instance mutex, the UI language,
// the Windows version, the module handle and the standard-error handle.
//
// Safe from any thread except PickFolder, which runs a modal dialog on the calling thread
// (the main thread, in the COM apartment of CoInitialize).
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace win32 {

// The player closed a folder dialog without a choice. Test by identity.
extern const base::Error ErrDialogCanceled;

// Opens a URL, file or folder with its associated program. A shell result of 32 or below
// comes back as the system error of that number (31: no associated program).
base::Error ShellOpen(HWND hwnd, std::string_view target);

// The path of a known folder (FOLDERID_Documents, ...); empty when the system cannot tell.
std::string KnownFolder(const GUID& id);

// Joins the thread to a single-threaded COM apartment; the result is ignored.
void CoInitialize();

// A modal folder chooser owned by hwnd: the file-open dialog in folder mode, opening in
// start (skipped when it does not exist), else the older folder browser. The chosen
// folder's path, ErrDialogCanceled, or the failure.
base::Result<std::string> PickFolder(HWND hwnd, std::string_view title, std::string_view start);

// Seals data for the current user (with the launcher's fixed entropy) and unseals it.
// Empty input fails with "dpapi: empty input". The unsealed bytes are a secret: the system's
// copy is wiped before it is freed, and the caller wipes the returned one when done
// (base::SecureWipe).
base::Result<std::vector<uint8_t>> DPAPIProtect(std::span<const uint8_t> data);
base::Result<std::vector<uint8_t>> DPAPIUnprotect(std::span<const uint8_t> sealed);

// A REG_SZ value under HKEY_CURRENT_USER\keyPath: the text up to its first NUL; nullopt when
// the key or the value does not exist; the failure when the value is there but cannot be
// read (another type, access refused, ...). Only opens the key: a read creates nothing.
base::Result<std::optional<std::string>> RegUserString(std::string_view keyPath, std::string_view name);
// Writes a REG_SZ value, creating the key. NUL bytes in value are dropped.
base::Error SetRegUserString(std::string_view keyPath, std::string_view name, std::string_view value);
// Deletes a value; a value or key that does not exist is no error, and no key is created.
base::Error DeleteRegUserValue(std::string_view keyPath, std::string_view name);

// Creates or opens a named mutex without owning it. handle is null when it cannot be made;
// alreadyExisted tells that another process (or this one) made it first. The handle is
// never closed: the mutex lives as long as the process.
struct MutexResult {
  HANDLE handle = nullptr;
  bool alreadyExisted = false;
};
MutexResult CreateMutex(std::string_view name);

// The user's UI language id (callers take the primary language, the low 10 bits).
LANGID UserUILanguage();

struct WindowsVersionInfo {
  DWORD major = 0;
  DWORD minor = 0;
  DWORD build = 0;
  std::string servicePack;
};
// The real Windows version (not the compatibility-shimmed one); zeros when unknown.
WindowsVersionInfo WindowsVersion();

// This process's arguments without the program name, as CommandLineToArgvW splits the
// UTF-16 command line; empty when it cannot be split.
std::vector<std::string> CommandLineArgs();

// The launcher's own module: the instance of its window class and its icons.
HINSTANCE ModuleHandle();

// Makes handle the process's standard-error handle.
bool SetStdErr(HANDLE handle);

}  // namespace win32
