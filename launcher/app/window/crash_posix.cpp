// The portable build has no stack capture and leaves faults to the system.
#include "launcher/app/window/crash.h"

namespace app {

std::string stackText(int) { return "  (no stack)"; }

void installFaultHandler() {}

}  // namespace app
