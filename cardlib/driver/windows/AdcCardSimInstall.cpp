// adc-card-sim-install: puts the simulated card's kernel-mode driver on a Windows
// system and takes it away again.
//
//   adc-card-sim-install install [INF]   device node, driver, and a present card
//   adc-card-sim-install remove          the device node and the card go
//   adc-card-sim-install status          whether a card is present
//
// A driver update that succeeds proves nothing by itself: install and remove end
// with the very lookup of present cards the card library makes (the setup API
// with DIGCF_PRESENT), and say what it found. Install takes away a card installed
// before, so the driver that runs is the one beside the INF; removal also stops
// the driver's service, which Wine keeps loaded after its last device went.
// Exit status: 0 done (status: a card is present), 1 failed (status: none),
// 2 bad command line.

#include <windows.h>

#include <cfgmgr32.h>
#include <initguid.h>
#include <devguid.h>
#include <newdev.h>
#include <setupapi.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "CADIO.h"
#include "CardSimNames.h"
#include "WindowsDeviceAccess.h"

namespace {

constexpr DWORD kSettleMs = 10000;

void Say(const char* what) { std::printf("adc-card-sim-install: %s\n", what); }

int Fail(const char* what)
{
    std::fprintf(stderr, "adc-card-sim-install: %s (error %lu)\n", what, GetLastError());
    return 1;
}

bool FindCard(std::string& path)
{
    WindowsDeviceAccess access;
    char found[1024];
    if (!access.FindDevice(kAdcCardInterface, 0, found, sizeof found)) return false;
    path = found;
    return true;
}

// Waits until a present card is found (or not), as the driver's start and stop
// may follow the call that asked for them.
bool Settles(bool present, std::string& path)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (FindCard(path) == present) return true;
        if (GetTickCount() - start > kSettleMs) return false;
        Sleep(50);
    }
}

// The device node of the card, if there is one: `set` holds it afterwards.
bool OpenNode(HDEVINFO set, SP_DEVINFO_DATA& node)
{
    node = {};
    node.cbSize = sizeof node;
    return SetupDiOpenDeviceInfoA(set, ADC_CARD_SIM_INSTANCE_ID, nullptr, 0, &node) != FALSE;
}

std::string InfBesideProgram()
{
    char self[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    std::string dir(self, n);
    dir.erase(dir.find_last_of("\\/") + 1);
    return dir + ADC_CARD_SIM_INF;
}

// Stops the driver's service if it runs, and waits until it has stopped.
void StopService()
{
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return;
    SC_HANDLE service = OpenServiceA(manager, ADC_CARD_SIM_SERVICE, SERVICE_STOP | SERVICE_QUERY_STATUS);
    if (service) {
        SERVICE_STATUS status{};
        if (QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED)
            ControlService(service, SERVICE_CONTROL_STOP, &status);
        const DWORD start = GetTickCount();
        while (QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED &&
               GetTickCount() - start < kSettleMs)
            Sleep(50);
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
}

// Takes the device node away, stops the driver and waits until no card is
// present. Returns an exit status.
int TakeAway()
{
    HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (set == INVALID_HANDLE_VALUE) return Fail("cannot make a device information set");
    SP_DEVINFO_DATA node;
    if (OpenNode(set, node) && !SetupDiCallClassInstaller(DIF_REMOVE, set, &node)) {
        const int result = Fail("cannot remove the device node " ADC_CARD_SIM_INSTANCE_ID);
        SetupDiDestroyDeviceInfoList(set);
        return result;
    }
    SetupDiDestroyDeviceInfoList(set);
    StopService();
    std::string path;
    if (!Settles(false, path)) {
        std::printf("adc-card-sim-install: a card is still present: %s\n", path.c_str());
        return 1;
    }
    return 0;
}

int Install(const std::string& infGiven)
{
    char inf[MAX_PATH];
    if (!GetFullPathNameA(infGiven.c_str(), sizeof inf, inf, nullptr) ||
        GetFileAttributesA(inf) == INVALID_FILE_ATTRIBUTES) {
        std::fprintf(stderr, "adc-card-sim-install: no INF at %s\n", infGiven.c_str());
        return 1;
    }
    if (const int result = TakeAway()) return result;

    HDEVINFO set = SetupDiCreateDeviceInfoList(&GUID_DEVCLASS_SYSTEM, nullptr);
    if (set == INVALID_HANDLE_VALUE) return Fail("cannot make a device information set");
    SP_DEVINFO_DATA node{};
    node.cbSize = sizeof node;
    static const char hardwareIds[] = ADC_CARD_SIM_HARDWARE_ID "\0";
    const bool created =
        SetupDiCreateDeviceInfoA(set, ADC_CARD_SIM_INSTANCE_ID, &GUID_DEVCLASS_SYSTEM, nullptr, nullptr, 0,
                                 &node) &&
        SetupDiSetDeviceRegistryPropertyA(set, &node, SPDRP_HARDWAREID,
                                          reinterpret_cast<const BYTE*>(hardwareIds), sizeof hardwareIds) &&
        SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set, &node);
    const int result = created ? 0 : Fail("cannot create the device node " ADC_CARD_SIM_INSTANCE_ID);
    SetupDiDestroyDeviceInfoList(set);
    if (result) return result;

    BOOL reboot = FALSE;
    if (!UpdateDriverForPlugAndPlayDevicesA(nullptr, ADC_CARD_SIM_HARDWARE_ID, inf, INSTALLFLAG_FORCE,
                                            &reboot))
        return Fail("the driver could not be installed");
    std::string path;
    if (!Settles(true, path)) {
        Say("the driver is installed, but no present card appeared");
        return 1;
    }
    std::printf("adc-card-sim-install: card 0 present: %s\n", path.c_str());
    return 0;
}

int Remove()
{
    if (const int result = TakeAway()) return result;
    Say("no card present");
    return 0;
}

int Status()
{
    std::string path;
    if (!FindCard(path)) {
        Say("no card present");
        return 1;
    }
    std::printf("adc-card-sim-install: card 0 present: %s\n", path.c_str());
    return 0;
}

int Usage()
{
    std::fprintf(stderr, "usage: adc-card-sim-install install [INF] | remove | status\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    if (command == "install" && argc <= 3) return Install(argc == 3 ? argv[2] : InfBesideProgram());
    if (command == "remove" && argc == 2) return Remove();
    if (command == "status" && argc == 2) return Status();
    return Usage();
}
