// A DLL that does nothing. Tests copy it beside an executable under the name of a system
// library, to show that the system's own copy is the one that loads.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
extern "C" __declspec(dllexport) int PlantedMarker() { return 42; }
