// The machine's I/O ports on 32-bit x86 Windows. The port instructions are
// executed as they are; where the system refuses them (any user-mode program on
// Windows NT, and under Wine) the processor raises a privileged-instruction
// exception. A vectored exception handler turns that exception into a refusal
// reported by status: it steps over the refused instruction and clears the
// success flag the instruction's routine returns. It acts only on the two port
// instructions below and only while a facade guard is active on the faulting
// thread; everything else, including a refusal met by an application that drives
// a port-card backend directly, goes on to the next handler as the processor's
// own fault. (The compiler's C++ exceptions cannot catch it, and its structured
// exception macros do not work, hence the handler.)

#include "HardwarePortSpace.h"

#include <cstdint>

#include <windows.h>

#include "PortIo.h"

// Each routine answers 1 after the access, 0 when the handler refused it.
// ECX carries the answer so the handler can clear it; both port instructions
// are one byte long.
extern "C" int AdcPortIn(std::uint16_t port, std::uint8_t* value) __asm__("adc_port_in");
extern "C" int AdcPortOut(std::uint16_t port, std::uint8_t value) __asm__("adc_port_out");
extern "C" const unsigned char AdcPortInInstruction[] __asm__("adc_port_in_insn");
extern "C" const unsigned char AdcPortOutInstruction[] __asm__("adc_port_out_insn");

__asm__(
    ".text\n"
    ".p2align 4\n"
    "adc_port_in:\n"
    "  movl 4(%esp), %edx\n"
    "  movl $1, %ecx\n"
    "adc_port_in_insn:\n"
    "  inb %dx, %al\n"
    "  testl %ecx, %ecx\n"
    "  jz 1f\n"
    "  movl 8(%esp), %edx\n"
    "  movb %al, (%edx)\n"
    "1:\n"
    "  movl %ecx, %eax\n"
    "  ret\n"
    ".p2align 4\n"
    "adc_port_out:\n"
    "  movl 4(%esp), %edx\n"
    "  movzbl 8(%esp), %eax\n"
    "  movl $1, %ecx\n"
    "adc_port_out_insn:\n"
    "  outb %al, %dx\n"
    "  movl %ecx, %eax\n"
    "  ret\n");

namespace {

constexpr DWORD kPortInstructionLength = 1;

LONG CALLBACK RefusedPortAccess(EXCEPTION_POINTERS* info)
{
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    CONTEXT* context = info->ContextRecord;
    if (record->ExceptionCode != EXCEPTION_PRIV_INSTRUCTION) return EXCEPTION_CONTINUE_SEARCH;
    const auto at = static_cast<std::uintptr_t>(context->Eip);
    if (at != reinterpret_cast<std::uintptr_t>(AdcPortInInstruction) &&
        at != reinterpret_cast<std::uintptr_t>(AdcPortOutInstruction))
        return EXCEPTION_CONTINUE_SEARCH;
    if (!PortGuardScope::Active()) return EXCEPTION_CONTINUE_SEARCH;
    context->Ecx = 0;
    context->Eip += kPortInstructionLength;
    return EXCEPTION_CONTINUE_EXECUTION;
}

// Installed by the first port access and removed when the library unloads
// (static objects of a DLL are destroyed at its process detach).
class FaultHandler {
public:
    FaultHandler() noexcept : handle_(AddVectoredExceptionHandler(1, RefusedPortAccess)) {}
    ~FaultHandler()
    {
        if (handle_ != nullptr) RemoveVectoredExceptionHandler(handle_);
    }
    FaultHandler(const FaultHandler&) = delete;
    FaultHandler& operator=(const FaultHandler&) = delete;

    bool Installed() const noexcept { return handle_ != nullptr; }

private:
    void* handle_;
};

bool HandlerInstalled()
{
    static const FaultHandler handler;
    return handler.Installed();
}

}  // namespace

// The process needs no permission of its own: the system decides at each access.
bool HardwarePortSpace::Request(std::uint16_t, std::uint32_t) { return true; }

bool HardwarePortSpace::In(std::uint16_t port, std::uint8_t& value)
{
    // Without the handler a refusal could not be reported: refuse up front.
    if (!HandlerInstalled()) return false;
    return AdcPortIn(port, &value) != 0;
}

bool HardwarePortSpace::Out(std::uint16_t port, std::uint8_t value)
{
    if (!HandlerInstalled()) return false;
    return AdcPortOut(port, value) != 0;
}
