// What the show entry point leaves behind when memory runs out part of the way:
// every allocation of a show is made to fail in turn. This test program replaces
// the allocation functions, so the host here allocates nothing of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "AdcForm.h"
#include "Application.h"
#include "Dll_handles.h"

// The replacements below pair malloc with free; GCC cannot see that both sides
// are replaced and warns about every delete of the program.
#if defined(__GNUC__) && !defined(__clang__)
#  pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {
// 0: allocations succeed; n: the nth allocation from now fails.
std::size_t g_failIn = 0;
std::size_t g_counted = 0;
bool g_counting = false;
}  // namespace

namespace {
void* Allocate(std::size_t n)
{
    if (g_failIn != 0 && --g_failIn == 0) throw std::bad_alloc();
    if (g_counting) ++g_counted;
    if (void* p = std::malloc(n != 0 ? n : 1)) return p;
    throw std::bad_alloc();
}
void* AllocateOrNull(std::size_t n) noexcept
{
    try {
        return Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
}  // namespace

// Every form of allocation the program may use, so that all of them count and
// pair with the matching release.
void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return AllocateOrNull(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return AllocateOrNull(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

std::size_t g_exchanges = 0;

std::uint8_t SendAndAnswer(std::int32_t, std::int32_t, const char*, std::uint16_t*, char* answer,
                           adcpanel::ComHandleType)
{
    ++g_exchanges;
    std::strcpy(answer, "\r\nsrv_read: 1 single_shot: 2 result: 3000\r\nOK\r\n");
    return 1;
}
const char* ErrorText() { return "No errors"; }
void ShowLine(const char*, std::uint8_t) {}

class PanelAllocationFailure : public ::testing::Test {
protected:
    void SetUp() override { Bind(); }
    void TearDown() override { adcpanel::DllProcessDetach(); }
    static void Bind()
    {
        adcpanel::DllProcessAttach(nullptr);
        static adcpanel::HostFunction table[adcpanel::FuncInterfaceEntries] = {};
        table[adcpanel::ErrorTextEntry] = reinterpret_cast<adcpanel::HostFunction>(&ErrorText);
        table[adcpanel::SendAndAnswerEntry] = reinterpret_cast<adcpanel::HostFunction>(&SendAndAnswer);
        _SetFuncInterface(table, static_cast<std::int32_t>(sizeof table));
        _SetShowLineFunc(&ShowLine);
    }
    vcl::TApplication hostApp{"/opt/host/hosttest"};
};

TEST_F(PanelAllocationFailure, EachFailingAllocationOfAShowLeavesAModuleThatUnloadsAndShowsAgain)
{
    g_counted = 0;
    g_counting = true;
    _ShowMDIChildForm(&hostApp);
    g_counting = false;
    const std::size_t total = g_counted;
    ASSERT_NE(_FADC, nullptr);
    ASSERT_GT(total, 100u);
    _CloseMDIChildForm(&hostApp);

    for (std::size_t n = 1; n <= total; ++n) {
        SCOPED_TRACE(n);
        g_exchanges = 0;
        g_failIn = n;
        _ShowMDIChildForm(&hostApp);  // nothing may leave the entry point
        g_failIn = 0;
        EXPECT_LE(g_exchanges, 28u);
        // Unloading destroys whatever the broken show left alive, and only that.
        adcpanel::DllProcessDetach();
        ASSERT_EQ(hostApp.ComponentCount(), 0);
        ASSERT_EQ(_FADC, nullptr);
        Bind();
    }

    g_exchanges = 0;
    _ShowMDIChildForm(&hostApp);
    ASSERT_NE(_FADC, nullptr);
    EXPECT_EQ(g_exchanges, 28u);
    EXPECT_EQ(_FADC->ed_meas_tbat->Text(), "3");
    _CloseMDIChildForm(&hostApp);
    EXPECT_EQ(hostApp.ComponentCount(), 0);
}

}  // namespace
