// The DLL's entry point.
#include <windows.h>

#include "Dll_handles.h"

// Forwards load and unload only; thread notifications fall to the default branch, and TRUE lets
// the load go ahead.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        adcpanel::DllProcessAttach(instance);
        break;
    case DLL_PROCESS_DETACH:
        adcpanel::DllProcessDetach();
        break;
    default:
        break;
    }
    return TRUE;
}
