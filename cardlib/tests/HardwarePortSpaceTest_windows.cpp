// The machine's port space on Windows, where the port instructions run and the
// system refuses them with a privileged-instruction exception (no user-mode
// program may use ports here, Wine included). Inside a facade guard the refusal
// comes back by status; outside one it is the processor's own fault, which an
// application may handle as it sees fit.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "AdcPlatform.h"
#include "CADC.h"
#include "HardwarePortSpace.h"
#include "PortIo.h"
#include "SimWdmCard.h"

namespace adccardtest {
namespace {

// An application's own handler, called after the library's: counts the
// privileged-instruction faults that reach it and steps over the one-byte port
// instruction, so the program goes on.
class ApplicationFaultHandler {
public:
    ApplicationFaultHandler() : handle_(AddVectoredExceptionHandler(0, &Handle)) { faults_ = 0; }
    ~ApplicationFaultHandler() { RemoveVectoredExceptionHandler(handle_); }
    static int Faults() { return faults_; }

private:
    static LONG CALLBACK Handle(EXCEPTION_POINTERS* info)
    {
        if (info->ExceptionRecord->ExceptionCode != EXCEPTION_PRIV_INSTRUCTION)
            return EXCEPTION_CONTINUE_SEARCH;
        ++faults_;
        info->ContextRecord->Eip += 1;
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    static inline int faults_ = 0;
    void* handle_;
};

TEST(WindowsHardwarePortSpace, InsideAGuardARefusedAccessIsReportedByStatus)
{
    ApplicationFaultHandler application;
    HardwarePortSpace ports;
    PortGuardScope guard;
    EXPECT_TRUE(ports.Request(0x240, 28)) << "the system decides at each access";
    std::uint8_t value = 0xA5;
    EXPECT_FALSE(ports.In(0x240, value));
    EXPECT_EQ(value, 0xA5);
    EXPECT_FALSE(ports.Out(0x240, 1));
    EXPECT_FALSE(ports.Out(0xFFFF, 0));
    EXPECT_EQ(ApplicationFaultHandler::Faults(), 0) << "the library kept its refusals";
}

TEST(WindowsHardwarePortSpace, GuardsNestAndTheLastOneEndsTheirEffect)
{
    ApplicationFaultHandler application;
    HardwarePortSpace ports;
    {
        PortGuardScope outer;
        {
            PortGuardScope inner;
        }
        EXPECT_FALSE(ports.Out(0x300, 1)) << "still inside the outer guard";
    }
    EXPECT_EQ(ApplicationFaultHandler::Faults(), 0);
    ports.Out(0x300, 1);
    EXPECT_EQ(ApplicationFaultHandler::Faults(), 1);
}

TEST(WindowsHardwarePortSpace, OutsideAGuardTheRefusalIsTheProcessorsFault)
{
    ApplicationFaultHandler application;
    HardwarePortSpace ports;
    std::uint8_t value = 0;
    ports.In(0x240, value);
    ports.Out(0x241, 7);
    EXPECT_EQ(ApplicationFaultHandler::Faults(), 2);
}

TEST(WindowsHardwarePortSpace, OtherPrivilegedInstructionsAreNotTheLibrarys)
{
    ApplicationFaultHandler application;
    PortGuardScope guard;
    // A port instruction of the test's own, not the library's: the library's
    // handler leaves it to the application even inside a guard.
    __asm__ __volatile__("movw $0x240, %%dx\n\tinb %%dx, %%al" ::: "eax", "edx", "memory");
    EXPECT_EQ(ApplicationFaultHandler::Faults(), 1);
}

// The facade over the machine's own ports: every guarded port sequence meets the
// system's refusal, answers its code, and the object and the process go on.
TEST(WindowsPortFacadeOnHardware, ARefusedPortAccessGives103AndTheObjectStaysUsable)
{
    ApplicationFaultHandler application;
    SimWdmCard wdm;
    HardwarePortSpace hardware;
    AdcPlatform platform(wdm.Driver(), hardware);
    CADC adc(platform);
    EXPECT_EQ(adc.ADStart(0, 200, 1, 0x240, 302), 103);
    EXPECT_EQ(adc.ADConfig(0, 0x240, 302), 103);
    EXPECT_EQ(adc.ADStop(), 0) << "nothing was started";
    EXPECT_EQ(adc.ADStopAll(), 105);
    float tem = 1.0f;
    EXPECT_EQ(adc.ReadTem(tem, 201), 102);
    EXPECT_EQ(tem, 1.0f);
    EXPECT_EQ(adc.ADStart(0, 200, 1, 0x280, 301), 103);
    EXPECT_EQ(adc.ADConfig(0, 0x280, 301), 103);
    EXPECT_EQ(adc.ReadTem(tem, 201), 102);
    adc_ulong d1[1], d2[1];
    EXPECT_EQ(adc.DataRead(d1, d2), 101);
    EXPECT_EQ(adc.ADStart(0, 200, 1, 0, 303), 0) << "the WDM card still works";
    EXPECT_EQ(ApplicationFaultHandler::Faults(), 0) << "no refusal escaped a guard";
}

TEST(WindowsPortFacadeOnHardware, TheSystemPlatformUsesTheMachinesPorts)
{
    CADC system;
    EXPECT_EQ(system.ADStart(0, 200, 1, 0x240, 302), 103);
    EXPECT_EQ(system.ADStart(0, 200, 1, 0x280, 301), 103);
}

// The poll is not a guarded sequence, yet a refused poll must not end the
// process.
TEST(WindowsPortFacadeOnHardware, ARefusedPollDoesNotEndTheProcess)
{
    ApplicationFaultHandler application;
    CADC system;
    EXPECT_EQ(system.ADStart(0, 200, 1, 0x240, 302), 103);
    EXPECT_EQ(system.IsAcqOver(), 0) << "a refused poll answers not over";
    EXPECT_EQ(system.ADStart(0, 200, 1, 0x280, 301), 103);
    EXPECT_EQ(system.IsAcqOver(), 1) << "card 301 never started: the card is not asked";
    EXPECT_EQ(ApplicationFaultHandler::Faults(), 0);
}

// A second copy of the library, loaded and unloaded on its own: its first port
// access installs its handler, and unloading removes it again, so a later fault
// does not call into the unloaded module.
TEST(WindowsHardwarePortSpace, UnloadingTheLibraryRemovesItsHandler)
{
    char exe[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, exe, sizeof exe), 0u);
    std::string dir(exe);
    dir.resize(dir.find_last_of("\\/") + 1);
    const std::string copy = dir + "adc-card-unload-" + std::to_string(GetCurrentProcessId()) + ".dll";
    ASSERT_TRUE(CopyFileA((dir + "adc-card.dll").c_str(), copy.c_str(), FALSE));

    HMODULE library = LoadLibraryA(copy.c_str());
    ASSERT_NE(library, nullptr);
    // The members are called as the compiler calls them: `this` in ECX.
    using Construct = void(__attribute__((thiscall))*)(void*, int);
    using Start = int(__attribute__((thiscall))*)(void*, char, long, long, int, int);
    using Destroy = void(__attribute__((thiscall))*)(void*);
    auto entry = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(library, name)); };
    auto construct = reinterpret_cast<Construct>(entry("_ZN4CADCC1Ei"));
    auto start = reinterpret_cast<Start>(entry("_ZN4CADC7ADStartEcllii"));
    auto destroy = reinterpret_cast<Destroy>(entry("_ZN4CADCD1Ev"));
    ASSERT_TRUE(construct && start && destroy);
    alignas(16) unsigned char object[1024];
    construct(object, 303);
    EXPECT_EQ(start(object, 0, 200, 1, 0x240, 302), 103) << "the copy's handler at work";
    destroy(object);
    ASSERT_TRUE(FreeLibrary(library));
    EXPECT_EQ(GetModuleHandleA(copy.c_str()), nullptr) << "the copy is gone";

    ApplicationFaultHandler application;
    __asm__ __volatile__("movw $0x240, %%dx\n\tinb %%dx, %%al" ::: "eax", "edx", "memory");
    EXPECT_EQ(ApplicationFaultHandler::Faults(), 1);
    DeleteFileA(copy.c_str());
}

}  // namespace
}  // namespace adccardtest
