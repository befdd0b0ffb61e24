// The machine's port space on Windows, where the port instructions run and the
// system refuses them with a privileged-instruction exception (no user-mode
// program may use ports here, Wine included). Inside a facade guard the refusal
// comes back by status; outside one it is the processor's own fault, which an
// application may handle as it sees fit.
#include <cstdint>

#include <gtest/gtest.h>
#include <windows.h>

#include "HardwarePortSpace.h"
#include "PortIo.h"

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
    static LONG CALLBACK Handle(EXCEPTION_POINTERS* info) {
        if (info->ExceptionRecord->ExceptionCode != EXCEPTION_PRIV_INSTRUCTION)
            return EXCEPTION_CONTINUE_SEARCH;
        ++faults_;
        info->ContextRecord->Eip += 1;
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    static inline int faults_ = 0;
    void* handle_;
};

}  // namespace

TEST(WindowsHardwarePortSpace, InsideAGuardARefusedAccessIsReportedByStatus) {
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

TEST(WindowsHardwarePortSpace, GuardsNestAndTheLastOneEndsTheirEffect) {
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

TEST(WindowsHardwarePortSpace, OutsideAGuardTheRefusalIsTheProcessorsFault) {
    ApplicationFaultHandler application;
    HardwarePortSpace ports;
    std::uint8_t value = 0;
    ports.In(0x240, value);
    ports.Out(0x241, 7);
    EXPECT_EQ(ApplicationFaultHandler::Faults(), 2);
}

TEST(WindowsHardwarePortSpace, OtherPrivilegedInstructionsAreNotTheLibrarys) {
    ApplicationFaultHandler application;
    PortGuardScope guard;
    // A port instruction of the test's own, not the library's: the library's
    // handler leaves it to the application even inside a guard.
    __asm__ __volatile__("movw $0x240, %%dx\n\tinb %%dx, %%al" ::: "eax", "edx", "memory");
    EXPECT_EQ(ApplicationFaultHandler::Faults(), 1);
}
