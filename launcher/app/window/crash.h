// The last resort of a fatal error: the calling thread's return addresses, and the handler
// for a fault that nothing handles. Both end in the crash log (log_setup.h).
//
//   writeCrashReport(fmt::format("PANIC in wndProc msg {:#x}: {}\n{}", msg, what, stackText(0)));
//
// Addresses are written as module+offset (for example "launcher.exe+0x1a2f0"), so that a
// report from a player's machine can be read against the build's map file whatever address
// the system loaded the executable at.
#pragma once

#include <string>

namespace app {

// The return addresses of the calling thread, innermost first, one "  module+0xoffset" a
// line, leaving out this function and the skipFrames callers above it. On a system without
// stack capture: "  (no stack)".
std::string stackText(int skipFrames);

// From now on a fault that nothing handles (an access violation, a stack overflow) writes
// "fatal exception 0x<code> at module+0xoffset" and the stack to the crash log before the
// process ends. Nothing on a system without such a handler. Idempotent.
void installFaultHandler();

}  // namespace app
