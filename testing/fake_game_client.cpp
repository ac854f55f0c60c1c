// A stand-in for the game client, for the tests of the ticket's hand-off and of the game
// start (Windows only). Started by the launcher with "-handle MAPPING:EVENT" on its command
// line, it reads and decodes the ticket block through the inherited mapping and then, as the
// environment says:
//   FAKE_CLIENT_RECORD   file to write what it got: "decoy: none|usable|unusable", then
//                        "ticket:" and the decoded ticket text
//   FAKE_CLIENT_DECOY    a handle value (hex) of the launcher's that must not reach us
//   FAKE_CLIENT_SIGNAL   milliseconds before it signals the event (default 0), or "never"
//                        (it lets go of the ticket's handles once it has signalled, or at
//                        once with "never", as a client done with the ticket does)
//   FAKE_CLIENT_LOGS     folder to write its ".log" files into ("game.log", "net.log"),
//                        each "<name>: started" and a line end
//   FAKE_CLIENT_LOG_TEXT a text each of those logs then gets, as it stands (what a client
//                        may log of the player's login and password)
//   FAKE_CLIENT_STAY     milliseconds it runs on afterwards (default 0)
//   FAKE_CLIENT_EXIT     its exit code (default 0; "0xC0000005" and the like allowed)
// Without a usable "-handle" it exits with code 3.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/text.h"
#include "launcher/app/tovik/ticket.h"

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

uint32_t number(const std::string& text, uint32_t fallback) {
  if (text.empty()) return fallback;
  return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
}

// The text of the ticket behind the mapping; empty when it cannot be read.
std::string readTicket(HANDLE mapping) {
  const auto* view = static_cast<const uint8_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  if (!view) return {};
  const uint32_t n = view[8] | view[9] << 8 | view[10] << 16 | uint32_t{view[11]} << 24;
  base::Bytes text = tovik::RC4({view, 8}, {view + 12, n});
  UnmapViewOfFile(view);
  return {text.begin(), text.end()};
}

std::string decoyState() {
  const std::string value = env("FAKE_CLIENT_DECOY");
  if (value.empty()) return "none";
  HANDLE decoy = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(value.c_str(), nullptr, 16)));
  // The launcher set its decoy event: inherited, it reads as signalled.
  return WaitForSingleObject(decoy, 0) == WAIT_OBJECT_0 ? "usable" : "unusable";
}

}  // namespace

int wmain() {
  const std::string line = base::WideToUtf8(GetCommandLineW());
  const size_t at = line.find("-handle ");
  if (at == std::string::npos) return 3;
  const std::string handles = line.substr(at + 8, 17);
  if (handles.size() != 17 || handles[8] != ':') return 3;
  auto mapping = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(handles.substr(0, 8).c_str(), nullptr, 16)));
  auto event = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(handles.substr(9).c_str(), nullptr, 16)));

  const std::string ticket = readTicket(mapping);
  if (const std::string record = env("FAKE_CLIENT_RECORD"); !record.empty()) {
    std::ofstream out(std::filesystem::path(base::Utf8ToWide(record)), std::ios::binary);
    out << "decoy: " << decoyState() << "\nticket:\n" << ticket;
  }
  if (const std::string logs = env("FAKE_CLIENT_LOGS"); !logs.empty()) {
    for (const char* name : {"game.log", "net.log"}) {
      std::ofstream log(std::filesystem::path(base::Utf8ToWide(logs + "\\" + name)), std::ios::binary);
      log << name << ": started\r\n" << env("FAKE_CLIENT_LOG_TEXT");
    }
  }
  CloseHandle(mapping);
  if (const std::string signal = env("FAKE_CLIENT_SIGNAL"); signal != "never") {
    Sleep(number(signal, 0));
    SetEvent(event);
  }
  CloseHandle(event);
  Sleep(number(env("FAKE_CLIENT_STAY"), 0));
  ExitProcess(number(env("FAKE_CLIENT_EXIT"), 0));
}
