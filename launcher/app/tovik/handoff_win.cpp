/*
 * Publishes the encoded ticket in named kernel objects, starts the client with handles to them,
 * and waits for processes. Create fills the mapping before it makes the event, and either Create
 * or OpenByName supplies the handles that Launch passes on. Both objects must be inheritable,
 * since the client receives their numeric values on its command line. Handles and Process are
 * plain values without closing destructors: copies share the same kernel handles, so exactly one
 * copy should be closed. Failures are read from the thread's last error, which is why they are
 * captured before any cleanup.
 */
#include "launcher/app/tovik/handoff.h"

#include <sddl.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/encoding.h"
#include "base/text.h"
#include "base/win_error.h"
#include "launcher/app/tovik/ticket.h"

namespace tovik {

const base::Error ErrTicketBusy = base::NewError("another launcher has already created a login session");
const base::Error ErrElevationRequired = base::NewError("the game requires administrator rights");

namespace {

// 0 means no faked failure. It is atomic so that a test may set it while another thread launches.
std::atomic<DWORD> failCreateProcess{0};

// "The requested operation requires elevation" (the SDK's ERROR_ELEVATION_REQUIRED).
constexpr DWORD kElevationRequired = 740;

// The security of the ticket's objects: inheritable handles, and a descriptor that grants
// full access to the current user, the local system account and the built-in
// Administrators only. When the user's SID or the descriptor cannot be made, the objects
// get the system's default security (still inheritable). The descriptor is freed with the
// record.
class ticketAttributes {
 public:
  // Starts from attributes that are valid without a descriptor, so each early exit leaves
  // something the create calls accept.
  ticketAttributes() {
    attrs_.nLength = sizeof attrs_;
    attrs_.bInheritHandle = TRUE;
    attrs_.lpSecurityDescriptor = nullptr;
    const std::wstring sid = userSid();
    if (sid.empty()) return;
    // Three allow entries (A) with generic full access (GA): the user's SID, then SY for the
    // system account and BA for Administrators. An account that matches no entry is denied.
    const std::wstring sddl = L"D:(A;;GA;;;" + sid + L")(A;;GA;;;SY)(A;;GA;;;BA)";
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_, nullptr))
      attrs_.lpSecurityDescriptor = descriptor_;
  }
  // The conversion allocates with LocalAlloc, hence LocalFree. The attributes only point at the
  // descriptor, so this object must outlive the create calls that use it.
  ~ticketAttributes() {
    if (descriptor_) LocalFree(descriptor_);
  }
  ticketAttributes(const ticketAttributes&) = delete;
  ticketAttributes& operator=(const ticketAttributes&) = delete;
  SECURITY_ATTRIBUTES* get() { return &attrs_; }

 private:
  // The string form of the process token's user SID; empty when it cannot be read.
  static std::wstring userSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    std::wstring out;
    DWORD size = 0;
    // This call is expected to fail and only reports the buffer size needed; a size still at 0
    // means the token could not be queried.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<uint8_t> info(size);
    if (size != 0 && GetTokenInformation(token, TokenUser, info.data(), size, &size)) {
      LPWSTR text = nullptr;
      // The SID pointer leads into info itself, so the buffer has to stay alive until the text is
      // made.
      if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid, &text)) {
        out = text;
        LocalFree(text);
      }
    }
    ::CloseHandle(token);
    return out;
  }

  SECURITY_ATTRIBUTES attrs_{};
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// Call it directly after the failing function, as another system call in between may replace the
// error.
base::Error lastError(std::string_view op) { return base::Prefix(op, base::WinError(GetLastError())); }

// The attribute list that limits a child's inherited handles to the given ones.
class handleList {
 public:
  // The attribute keeps a pointer to the handle array, not a copy, so handles_ must stay unchanged
  // until the process has been created. The first call only asks for the size of a list with one
  // attribute.
  explicit handleList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buf_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buf_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      DeleteProcThreadAttributeList(list);
      return;
    }
    // Set only after both steps succeed, so the destructor never deletes a list that was not
    // initialised or was already deleted.
    list_ = list;
  }
  ~handleList() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }
  // A copy's list_ would still point into the original's buffer and be deleted twice.
  handleList(const handleList&) = delete;
  handleList& operator=(const handleList&) = delete;
  // Null when the list could not be made.
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<uint8_t> buf_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

void FailCreateProcessForTesting(DWORD code) { failCreateProcess.store(code); }

base::Result<Handles> Create(std::string_view login, std::string_view password) {
  uint8_t key[kKeySize];
  base::RandomBytes(key);
  base::Bytes block = Encode(key, login, password);
  base::SecureWipe(key, sizeof key);
  // Wipes the block on each way out of Create, including the early error returns.
  struct wipe {
    base::Bytes& b;
    ~wipe() { base::SecureWipe(b.data(), b.size()); }
  } wipeBlock{block};

  ticketAttributes attrs;
  Handles h;
  // INVALID_HANDLE_VALUE backs the mapping with the page file, so the ticket needs no file of its
  // own.
  h.Mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, attrs.get(), PAGE_READWRITE, 0,
                                 static_cast<DWORD>(block.size()), kMappingName);
  if (!h.Mapping) return lastError("CreateFileMapping");
  // A taken name still yields a valid handle, to the existing object, so only the last error tells
  // the two cases apart. It must be read before another system call.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    h.Close();
    return ErrTicketBusy;
  }
  h.View = MapViewOfFile(h.Mapping, FILE_MAP_ALL_ACCESS, 0, 0, block.size());
  if (!h.View) {
    base::Error err = lastError("MapViewOfFile");
    h.Close();
    return err;
  }
  // Copied before the event exists: OpenByName needs both names, so a helper that succeeds finds a
  // complete block.
  std::memcpy(h.View, block.data(), block.size());
  // Manual reset keeps the event signalled after a wait has seen it, so Signaled can be asked
  // again.
  h.Event = CreateEventW(attrs.get(), TRUE, FALSE, kEventName);
  if (!h.Event) {
    base::Error err = lastError("CreateEvent");
    h.Close();
    return err;
  }
  // An event that exists already is someone else's: it could watch or fake our hand-off.
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    h.Close();
    return ErrTicketBusy;
  }
  return h;
}

base::Result<Handles> OpenByName() {
  Handles h;
  // TRUE makes the opened handle inheritable; without it Launch could not pass it to the client.
  h.Mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, TRUE, kMappingName);
  if (!h.Mapping) return lastError("OpenFileMapping");
  h.Event = OpenEventW(EVENT_ALL_ACCESS, TRUE, kEventName);
  if (!h.Event) {
    base::Error err = lastError("OpenEvent");
    h.Close();
    return err;
  }
  return h;
}

bool Handles::Signaled(DWORD milliseconds) const {
  if (!Event) return false;
  // A timeout and a failed wait both give false.
  return WaitForSingleObject(Event, milliseconds) == WAIT_OBJECT_0;
}

// Releases only this process's hold. A client that inherited the handles keeps the objects, and so
// their names, alive until it closes them or ends.
void Handles::Close() {
  if (View) UnmapViewOfFile(View);
  View = nullptr;
  if (Mapping) ::CloseHandle(Mapping);
  Mapping = nullptr;
  if (Event) ::CloseHandle(Event);
  Event = nullptr;
}

base::Result<Process> Handles::Launch(std::string_view exe, std::string_view host, int port,
                                      std::string_view locale) const {
  // An inherited handle has the same value in the child, so our own numbers can go on the command
  // line.
  const std::string line = BASE_TRY(CommandLine(exe, host, port, reinterpret_cast<uintptr_t>(Mapping),
                                                reinterpret_cast<uintptr_t>(Event), locale));
  // CreateProcessW may write into the command line, so it needs a mutable buffer.
  std::wstring wline = base::Utf8ToWide(line);
  const std::wstring wexe = base::Utf8ToWide(exe);
  // "C:\Q\quelmark.exe" gives "C:\Q". Without a separator the folder is empty, and the client then
  // gets our current folder.
  std::wstring folder = wexe.substr(0, wexe.find_last_of(L"\\/") == std::wstring::npos ? 0 : wexe.find_last_of(L"\\/"));

  // Only the ticket's two handles go to the client, not every inheritable handle we hold.
  handleList inherit({Mapping, Event});
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.lpAttributeList = inherit.get();
  DWORD flags = inherit.get() ? EXTENDED_STARTUPINFO_PRESENT : 0;
  // The size must agree with the flag: the extended one only together with
  // EXTENDED_STARTUPINFO_PRESENT.
  if (!inherit.get()) si.StartupInfo.cb = sizeof si.StartupInfo;

  PROCESS_INFORMATION pi{};
  DWORD code = failCreateProcess.load();
  if (code == 0) {
    if (CreateProcessW(wexe.c_str(), wline.data(), nullptr, nullptr, TRUE, flags, nullptr,
                       folder.empty() ? nullptr : folder.c_str(), &si.StartupInfo, &pi)) {
      ::CloseHandle(pi.hThread);
      // The caller now owns the process handle and must close it.
      return Process{.Handle = pi.hProcess, .Pid = pi.dwProcessId};
    }
    code = GetLastError();
  }
  if (code == kElevationRequired) return ErrElevationRequired;
  return base::Prefix("CreateProcess", base::WinError(code));
}

base::Result<Process> OpenProcess(DWORD pid) {
  // Just the rights Wait needs: SYNCHRONIZE for the wait and limited query for the exit code.
  HANDLE h = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!h) return base::WinError(GetLastError());
  return Process{.Handle = h, .Pid = pid};
}

base::Result<uint32_t> Process::Wait() const {
  // After Close the handle is null, so the wait fails and returns an error.
  if (WaitForSingleObject(Handle, INFINITE) != WAIT_OBJECT_0) return lastError("WaitForSingleObject");
  DWORD code = 0;
  if (!GetExitCodeProcess(Handle, &code)) return base::WinError(GetLastError());
  return static_cast<uint32_t>(code);
}

// The process itself keeps running.
void Process::Close() {
  if (Handle) ::CloseHandle(Handle);
  Handle = nullptr;
}

}  // namespace tovik
