/*
 * Wraps the shell, COM, data protection, registry and version calls of Windows. Several system
 * functions are held as Optional bindings and looked up when used, so a missing one becomes an
 * error or an empty answer. PickFolder tries the COM dialog and then the older one, and needs
 * CoInitialize first on the same thread. DPAPIProtect and DPAPIUnprotect share dpapi and its
 * entropy, and the registry functions work below HKEY_CURRENT_USER through a RegKey that closes
 * itself.
 */
#include "launcher/app/win32/shell.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <dpapi.h>

#include <cstring>

#include "base/crypto.h"
#include "base/text.h"
#include "launcher/app/win32/bind.h"

namespace win32 {

const base::Error ErrDialogCanceled = base::NewError("dialog canceled");

namespace {

using CoCreateInstanceFn = decltype(&::CoCreateInstance);
using SHCreateItemFromParsingNameFn = decltype(&::SHCreateItemFromParsingName);
using SHGetKnownFolderPathFn = decltype(&::SHGetKnownFolderPath);
using CryptProtectDataFn = decltype(&::CryptProtectData);
using CryptUnprotectDataFn = decltype(&::CryptUnprotectData);
using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);

// Lookup() yields an error that BASE_TRY passes on, while Get() yields a function that may be
// null. The caller thus picks between failing and doing without.
Optional<CoCreateInstanceFn> kCoCreateInstance{L"ole32.dll", "CoCreateInstance"};
Optional<SHCreateItemFromParsingNameFn> kSHCreateItemFromParsingName{L"shell32.dll", "SHCreateItemFromParsingName"};
Optional<SHGetKnownFolderPathFn> kSHGetKnownFolderPath{L"shell32.dll", "SHGetKnownFolderPath"};
Optional<CryptProtectDataFn> kCryptProtectData{L"crypt32.dll", "CryptProtectData"};
Optional<CryptUnprotectDataFn> kCryptUnprotectData{L"crypt32.dll", "CryptUnprotectData"};
Optional<RtlGetVersionFn> kRtlGetVersion{L"ntdll.dll", "RtlGetVersion"};

// Fixed entropy of every seal; 26 ASCII bytes. Changing it orphans every sealed password.
constexpr char kEntropy[] = "quelmark.launcher.seal.v01";
// sizeof also counts the closing NUL: 27 - 1 = 26. dpapi passes the same length, without the NUL.
// An edit that keeps the length gets past this check and still changes the entropy.
static_assert(sizeof(kEntropy) - 1 == 26);

// ERROR_CANCELLED is 1223, or 0x4C7, placed under the 0x80070000 prefix for Win32 codes.
constexpr HRESULT kCanceledByUser = HRESULT_FROM_WIN32(ERROR_CANCELLED);  // 0x800704C7

// Releases a COM object on every way out.
template <class T>
struct ComPtr {
  T* p = nullptr;
  ComPtr() = default;
  // A copy would release the same reference twice.
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (p) p->Release();
  }
  // Gives a creating call the slot to fill. Use it only while p is null: an object already held
  // would be overwritten without a Release.
  T** out() { return &p; }
  T* operator->() const { return p; }
};

// An HRESULT is signed and failures are negative; the cast keeps the bit pattern, such as
// 0x80004005.
base::Error HResultError(HRESULT hr) { return base::WinError(static_cast<uint32_t>(hr)); }

// Shows the COM folder dialog. ErrDialogCanceled is the user's answer and final; any other error
// makes PickFolder turn to the older dialog.
base::Result<std::string> ModernPickFolder(HWND hwnd, std::string_view title, std::string_view start) {
  auto create = BASE_TRY(kCoCreateInstance.Lookup());
  ComPtr<IFileOpenDialog> dialog;
  HRESULT hr = create(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IFileOpenDialog,
                      reinterpret_cast<void**>(dialog.out()));
  if (FAILED(hr) || dialog.p == nullptr) return HResultError(hr);
  FILEOPENDIALOGOPTIONS options = 0;
  // The dialog's default options are read first so that the new flags add to them. FORCEFILESYSTEM
  // matters because a file system path is asked for at the end; NOCHANGEDIR keeps the process's
  // current directory as it was.
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR | FOS_PATHMUSTEXIST);
  std::wstring wide_title = StrPtr(title);
  dialog->SetTitle(wide_title.c_str());
  // The start folder is only a convenience: when it cannot be parsed, or the function is missing,
  // the dialog still opens at a place of its own choice.
  if (!start.empty()) {
    if (auto parse = kSHCreateItemFromParsingName.Get()) {
      std::wstring wide_start = StrPtr(start);
      ComPtr<IShellItem> folder;
      if (SUCCEEDED(parse(wide_start.c_str(), nullptr, IID_IShellItem, reinterpret_cast<void**>(folder.out()))) &&
          folder.p != nullptr) {
        dialog->SetFolder(folder.p);
      }
    }
  }
  hr = dialog->Show(hwnd);
  // Tested before the general failure, since a cancel also arrives as a failed HRESULT.
  if (hr == kCanceledByUser) return ErrDialogCanceled;
  if (hr != S_OK) return HResultError(hr);
  ComPtr<IShellItem> item;
  if (FAILED(dialog->GetResult(item.out())) || item.p == nullptr) return ErrDialogCanceled;
  // GetDisplayName allocates this text and the caller frees it with CoTaskMemFree, so it is copied
  // into result first.
  wchar_t* path = nullptr;
  hr = item->GetDisplayName(SIGDN_FILESYSPATH, &path);
  if (FAILED(hr) || path == nullptr) {
    if (path) ::CoTaskMemFree(path);
    return base::NewError("GetDisplayName failed");
  }
  std::string result = utf16PtrToString(path);
  ::CoTaskMemFree(path);
  return result;
}

// The older dialog, without a start folder. SHBrowseForFolderW returns null for a cancel and gives
// no separate reason, so each null counts as a cancel.
base::Result<std::string> LegacyPickFolder(HWND hwnd, std::string_view title) {
  wchar_t display_name[MAX_PATH] = {};
  std::wstring wide_title = StrPtr(title);
  BROWSEINFOW info{};
  info.hwndOwner = hwnd;
  info.pszDisplayName = display_name;
  info.lpszTitle = wide_title.c_str();
  // RETURNONLYFSDIRS limits the choice to folders that have a path to return; NEWDIALOGSTYLE needs
  // COM initialised on this thread.
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE list = ::SHBrowseForFolderW(&info);
  if (list == nullptr) return ErrDialogCanceled;
  // Larger than the MAX_PATH the function assumes, never smaller.
  std::vector<wchar_t> path(1024, L'\0');
  BOOL ok = ::SHGetPathFromIDListW(list, path.data());
  ::CoTaskMemFree(list);
  if (!ok) return base::NewError("SHGetPathFromIDList failed");
  return utf16BufToString(path.data(), path.size());
}

// Seals or unseals through fn (CryptProtectData or CryptUnprotectData); the output is
// wiped in the system's buffer before that is freed when it is clear text.
template <class Fn, class Call>
base::Result<std::vector<uint8_t>> dpapi(Optional<Fn>& binding, std::span<const uint8_t> data, bool clearOutput,
                                         Call call) {
  auto fn = BASE_TRY(binding.Lookup());
  if (data.empty()) return base::NewError("dpapi: empty input");
  // DATA_BLOB has no const form. The casts here and for the entropy rely on both calls only
  // reading their input.
  DATA_BLOB in{static_cast<DWORD>(data.size()), const_cast<BYTE*>(data.data())};
  DATA_BLOB entropy{static_cast<DWORD>(sizeof(kEntropy) - 1),
                    reinterpret_cast<BYTE*>(const_cast<char*>(kEntropy))};
  DATA_BLOB out{};
  // LastError has to come straight after the call, before anything else can change the code.
  if (!call(fn, &in, &entropy, &out)) return LastError();
  std::vector<uint8_t> result(out.pbData, out.pbData + out.cbData);
  if (clearOutput && out.pbData != nullptr) base::SecureWipe(out.pbData, out.cbData);
  ::LocalFree(out.pbData);
  return result;
}

// Owns one registry key. It starts null, so after a failed open the destructor has nothing to
// close.
struct RegKey {
  HKEY key = nullptr;
  RegKey() = default;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  ~RegKey() {
    if (key) ::RegCloseKey(key);
  }
};

// Opens an existing key; ERROR_FILE_NOT_FOUND when there is none, and none is made.
LSTATUS OpenUserKey(std::string_view keyPath, REGSAM access, RegKey& key) {
  std::wstring path = StrPtr(keyPath);
  return ::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, access, &key.key);
}

// Opens the key, making it and its missing parents first.
LSTATUS CreateUserKey(std::string_view keyPath, REGSAM access, RegKey& key) {
  std::wstring path = StrPtr(keyPath);
  return ::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, access, nullptr, &key.key, nullptr);
}

}  // namespace

base::Error ShellOpen(HWND hwnd, std::string_view target) {
  std::wstring wide = StrPtr(target);
  // The returned HINSTANCE is really a number: above 32 means success, and lower values are error
  // codes, such as 2 for a file not found.
  auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(hwnd, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result > 32) return {};
  return base::WinError(result);
}

// A missing function and a failed call both give an empty string, so callers must check for that
// before building a path from it.
std::string KnownFolder(const GUID& id) {
  auto get = kSHGetKnownFolderPath.Get();
  if (!get) return {};
  wchar_t* path = nullptr;
  HRESULT hr = get(id, 0, nullptr, &path);
  std::string result = SUCCEEDED(hr) ? utf16PtrToString(path) : std::string();
  // The buffer is the caller's to free whether the call succeeded or not.
  if (path) ::CoTaskMemFree(path);
  return result;
}

std::vector<std::string> CommandLineArgs() {
  int n = 0;
  // The array and its strings are one allocation, which is why a single LocalFree releases them
  // all.
  wchar_t** split = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (!split) return {};
  std::vector<std::string> args;
  // split[0] is the program itself. For the command line "app.exe one two", n is 3 and the result
  // holds one and two.
  for (int i = 1; i < n; ++i) args.push_back(utf16PtrToString(split[i]));
  ::LocalFree(split);
  return args;
}

// COM is set up per thread, so call this on the thread that will show the dialogs. Shell dialogs
// need the single-threaded apartment asked for here.
void CoInitialize() { (void)::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

base::Result<std::string> PickFolder(HWND hwnd, std::string_view title, std::string_view start) {
  auto modern = ModernPickFolder(hwnd, title, start);
  // A cancel must stop here, or the user would be shown a second dialog right after closing the
  // first.
  if (modern.has_value() || base::Is(modern.error(), ErrDialogCanceled)) return modern;
  return LegacyPickFolder(hwnd, title);
}

base::Result<std::vector<uint8_t>> DPAPIProtect(std::span<const uint8_t> data) {
  // false, because sealed output is not clear text and needs no wiping.
  return dpapi(kCryptProtectData, data, false, [](CryptProtectDataFn fn, DATA_BLOB* in, DATA_BLOB* entropy, DATA_BLOB* out) {
    // UI_FORBIDDEN makes the call fail rather than show a prompt. Without the local machine flag,
    // the seal is tied to the current Windows user.
    return fn(in, nullptr, entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, out) != FALSE;
  });
}

base::Result<std::vector<uint8_t>> DPAPIUnprotect(std::span<const uint8_t> sealed) {
  // true has the clear text wiped from the system's buffer once it is copied.
  return dpapi(kCryptUnprotectData, sealed, true,
               [](CryptUnprotectDataFn fn, DATA_BLOB* in, DATA_BLOB* entropy, DATA_BLOB* out) {
                 return fn(in, nullptr, entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, out) != FALSE;
               });
}

// Tells three outcomes apart: no value when the key or the name is absent, the text when it is
// there, and an error for the rest, including a value of another type.
base::Result<std::optional<std::string>> RegUserString(std::string_view keyPath, std::string_view name) {
  RegKey key;
  LSTATUS rc = OpenUserKey(keyPath, KEY_QUERY_VALUE, key);
  if (base::WinErrorKind(rc) == base::ErrorKind::kNotExist) return std::nullopt;
  if (rc != ERROR_SUCCESS) return base::WinError(rc);
  std::wstring value_name = StrPtr(name);
  DWORD type = REG_NONE;
  DWORD size = 0;
  // With no buffer, this call only reports the type and the size in bytes; the second call reads
  // the data.
  rc = ::RegQueryValueExW(key.key, value_name.c_str(), nullptr, &type, nullptr, &size);
  if (base::WinErrorKind(rc) == base::ErrorKind::kNotExist) return std::nullopt;
  if (rc != ERROR_SUCCESS) return base::WinError(rc);
  // size counts bytes: 10 give 10 / 2 + 1 = 6 characters. The extra one leaves a NUL after text
  // stored without its own, and makes room for the last byte of an odd size.
  std::vector<wchar_t> buffer(size / 2 + 1, L'\0');
  DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  // If the value has outgrown the buffer since the first call, this fails and the error is
  // returned.
  rc = ::RegQueryValueExW(key.key, value_name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes);
  if (rc != ERROR_SUCCESS) return base::WinError(rc);
  // Another type's bytes read as text would be nonsense, and writing text back would replace it.
  if (type != REG_SZ)
    return base::NewError("registry value " + base::Quote(name) + " is not a string (type " + std::to_string(type) + ")");
  return utf16BufToString(buffer.data(), std::min<size_t>(bytes / sizeof(wchar_t), buffer.size()));
}

base::Error SetRegUserString(std::string_view keyPath, std::string_view name, std::string_view value) {
  RegKey key;
  // Creating the key rather than opening it lets the first write succeed on a fresh profile.
  if (LSTATUS rc = CreateUserKey(keyPath, KEY_WRITE, key); rc != ERROR_SUCCESS) return base::WinError(rc);
  std::wstring value_name = StrPtr(name);
  std::wstring data = StrPtr(value);
  // REG_SZ data is measured in bytes and includes the NUL: three characters give (3 + 1) * 2 = 8.
  DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
  LSTATUS rc = ::RegSetValueExW(key.key, value_name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes);
  if (rc != ERROR_SUCCESS) return base::WinError(rc);
  return {};
}

base::Error DeleteRegUserValue(std::string_view keyPath, std::string_view name) {
  RegKey key;
  // Opened, not created, so that a delete cannot leave a new empty key behind.
  LSTATUS rc = OpenUserKey(keyPath, KEY_SET_VALUE, key);
  if (rc == ERROR_SUCCESS) {
    std::wstring value_name = StrPtr(name);
    rc = ::RegDeleteValueW(key.key, value_name.c_str());
  }
  // rc comes from the open or from the delete. Absence at either step is success, since the value
  // is gone as wanted.
  if (rc != ERROR_SUCCESS && base::WinErrorKind(rc) != base::ErrorKind::kNotExist) return base::WinError(rc);
  return {};
}

MutexResult CreateMutex(std::string_view name) {
  std::wstring wide = StrPtr(name);
  // FALSE leaves the mutex unowned: only its existence matters. The name lasts until the last
  // handle to it is closed, so the caller keeps the handle for as long as the name must stay
  // taken.
  HANDLE handle = ::CreateMutexW(nullptr, FALSE, wide.c_str());
  // An existing mutex still yields a valid handle, and only this code tells the two cases apart,
  // so it is read at once.
  DWORD code = ::GetLastError();
  if (handle == nullptr) return {};
  return {handle, code == ERROR_ALREADY_EXISTS};
}

LANGID UserUILanguage() { return ::GetUserDefaultUILanguage(); }

WindowsVersionInfo WindowsVersion() {
  auto get = kRtlGetVersion.Get();
  if (!get) return {};
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  // RtlGetVersion returns 0 on success. Unlike GetVersionEx, its numbers do not depend on the
  // program's manifest.
  if (get(&info) != 0) return {};
  return {info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber,
          utf16BufToString(info.szCSDVersion, std::size(info.szCSDVersion))};
}

HINSTANCE ModuleHandle() { return ::GetModuleHandleW(nullptr); }

// Changes what later GetStdHandle calls return; a C runtime stderr that is already set up keeps
// its old target.
bool SetStdErr(HANDLE handle) { return ::SetStdHandle(STD_ERROR_HANDLE, handle) != FALSE; }

#if defined(__i386__)
// RtlGetVersion checks the size field, so a layout that differs should stop the build.
static_assert(sizeof(OSVERSIONINFOEXW) == 284);
static_assert(sizeof(BROWSEINFOW) == 32);
#endif

}  // namespace win32
