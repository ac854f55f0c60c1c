// The ticket's hand-off to the game client and the client's start (Windows only).
//
// Create publishes the encoded ticket (ticket.h) in a named, inheritable file mapping with a
// named event beside it; Launch starts the client so that it inherits exactly those two
// handles and finds their values on its command line. The client reads the block through
// the mapping and signals the event once it has the ticket; the launcher only waits for
// that (Signaled) and never signals it. The elevated helper opens the same objects by name
// (OpenByName). Both objects allow access to the current user, the local system account and
// the built-in Administrators, nobody else.
//
//   base::Result<tovik::Handles> h = tovik::Create(login, password);   // or ErrTicketBusy
//   base::Result<tovik::Process> p = h->Launch(exe, host, port, locale);
//   if (h->Signaled(1000)) h->Close();
//   base::Result<uint32_t> code = p->Wait();  p->Close();
//
// The names live in the namespace of the user's logon, so one Create at a time succeeds
// per logon: a second launcher or a second start is refused with ErrTicketBusy.
//
// Threads: Create, Close, Launch and OpenByName on the caller's thread; Signaled from a
// watching task (a Close on another thread meanwhile makes the wait fail, not hang); Wait
// and Process::Close on the monitoring task. No locks are taken here.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace tovik {

// Another launcher has published a ticket under our names (or someone squats one of
// them): the player closes the other launcher. Test by identity.
extern const base::Error ErrTicketBusy;
// The client's executable must run with administrator rights (system error 740): the caller
// starts it elevated instead. Test by identity.
extern const base::Error ErrElevationRequired;

// The objects' names.
inline constexpr wchar_t kMappingName[] = L"quelmark_auth_ticket_map";
inline constexpr wchar_t kEventName[] = L"quelmark_auth_ticket_event";

// A started or opened game process; Handle null once closed.
struct Process {
  HANDLE Handle = nullptr;
  DWORD Pid = 0;

  // Waits without a time limit; the exit code as the process left it (crash codes
  // included), "WaitForSingleObject: <system error>", or the system error of reading it.
  base::Result<uint32_t> Wait() const;
  // Closes the handle and clears it; nothing when none is held.
  void Close();
};

// One published (Create) or opened (OpenByName) ticket. A null handle is not held.
struct Handles {
  HANDLE Mapping = nullptr;
  HANDLE Event = nullptr;
  void* View = nullptr;  // the mapped block; set only by Create

  // True when the event is signalled within milliseconds; false at once without an event.
  bool Signaled(DWORD milliseconds) const;
  // Unmaps the view and closes both handles, clearing each; a second call does nothing.
  void Close();
  // Starts the client exe with the login-server host and port and the game's locale. It
  // inherits only the mapping and the event (no other inheritable handle of ours) and reads
  // their values from its command line; its working folder is exe's folder. Errors: the
  // command line's (ticket.h), ErrElevationRequired, or "CreateProcess: <system error>".
  base::Result<Process> Launch(std::string_view exe, std::string_view host, int port, std::string_view locale) const;
};

// A new ticket: 8 random bytes of key, the block in a mapping of exactly its size, and the
// event (manual reset, not signalled). Either name already existing fails with
// ErrTicketBusy, and nothing is held; else "CreateFileMapping: ...", "MapViewOfFile: ..."
// or "CreateEvent: ..." with the system error. The key and the block are wiped from our
// memory, apart from the mapped view.
base::Result<Handles> Create(std::string_view login, std::string_view password);

// The existing mapping and event, with inheritable handles and no view; "OpenFileMapping:
// ..." or "OpenEvent: ..." with the system error.
base::Result<Handles> OpenByName();

// A running process opened to wait for it and query it; the system error when that fails.
base::Result<Process> OpenProcess(DWORD pid);

// Test seam: while code is not 0, every Launch fails as if CreateProcessW had failed with
// that system error.
void FailCreateProcessForTesting(DWORD code);

}  // namespace tovik
