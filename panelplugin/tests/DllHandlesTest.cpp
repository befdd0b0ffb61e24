/*
 * Checks the plug-in's exported setters and its attach and detach handlers by calling them and
 * then reading the adcpanel and vcl globals they change. Those globals outlive a test, so the
 * fixture clears the host table and attaches before each test, then detaches and clears again
 * after it. The table tests pass a block of function pointers with a byte length and count what
 * arrived, with entry 54 deciding what _CanRun returns. The last tests follow vcl::Application as
 * a host's object replaces it and detach puts it back.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Application.h"
#include "Dll_handles.h"

namespace adcpaneltest {
namespace {

// Table lengths are passed in bytes, so entry counts are multiplied by this. It is signed to match
// the length argument.
constexpr std::int32_t kEntry = static_cast<std::int32_t>(sizeof(adcpanel::HostFunction));

// Only its address matters: the tests compare the pointer and never call through it, even where it
// is cast to another function type.
void Marker() {}
const adcpanel::HostFunction kMark = &Marker;

// A host table whose every entry is set, so copied and cleared entries differ.
std::vector<adcpanel::HostFunction> FullTable(std::size_t entries = adcpanel::FuncInterfaceEntries)
{
    return std::vector<adcpanel::HostFunction>(entries, kMark);
}

class DllHandlesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        adcpanel::FuncInterface.fill(nullptr);
        adcpanel::DllProcessAttach(&moduleMarker_);
    }
    // Runs after the test body's locals are gone. Where a test leaves its own TApplication
    // installed, detach puts the earlier one back before the next test starts.
    void TearDown() override
    {
        adcpanel::DllProcessDetach();
        adcpanel::FuncInterface.fill(nullptr);
    }
    static std::size_t EntriesSet()
    {
        std::size_t n = 0;
        for (adcpanel::HostFunction f : adcpanel::FuncInterface) n += f != nullptr;
        return n;
    }
    char moduleMarker_ = 0;
};

TEST_F(DllHandlesTest, AttachResetsTheHostBindings)
{
    _SetShowLineFunc(reinterpret_cast<adcpanel::ShowLineFunction>(kMark));
    _SetComHandle(5);
    adcpanel::DllProcessAttach(&moduleMarker_);
    EXPECT_EQ(adcpanel::ShowLineFunc, nullptr);
    EXPECT_EQ(adcpanel::ComHandle, -1);
    EXPECT_EQ(adcpanel::ModuleInstance, &moduleMarker_);
    // The 0 rests on the fill in SetUp, which left entry 54 null.
    EXPECT_EQ(_CanRun(), 0);
}

TEST_F(DllHandlesTest, SettersReplaceTheirValues)
{
    int a = 0;
    _SetGetInterface(&a);
    EXPECT_EQ(adcpanel::GetInterface, &a);
    _SetGetInterface(nullptr);
    EXPECT_EQ(adcpanel::GetInterface, nullptr);
    _SetComHandle(0x7fffffff);
    EXPECT_EQ(adcpanel::ComHandle, 0x7fffffff);
    _SetComHandle(-2);
    EXPECT_EQ(adcpanel::ComHandle, -2);
    auto line = reinterpret_cast<adcpanel::ShowLineFunction>(kMark);
    _SetShowLineFunc(line);
    EXPECT_EQ(adcpanel::ShowLineFunc, line);
    _SetShowLineFunc(nullptr);
    EXPECT_EQ(adcpanel::ShowLineFunc, nullptr);
    _SetBasebandType(3);
}

// With 8-byte pointers, 55 * 8 - 1 = 439 bytes hold 54 whole entries, so entry 54 stays null and
// _CanRun gives 0; one byte more completes it.
TEST_F(DllHandlesTest, CopiesOnlyWholeEntriesWithinTheLength)
{
    struct Case {
        std::int32_t length;
        std::size_t entriesSet;
        bool canRun;
    } cases[] = {
        {1, 0, false},
        {kEntry, 1, false},
        {54 * kEntry, 54, false},      // ends just before entry 54
        {55 * kEntry - 1, 54, false},  // ends inside entry 54: it stays null
        {55 * kEntry, 55, true},
        {173 * kEntry, 173, true},
        {173 * kEntry + 1, 173, true},
        {100000, 173, true},  // never more than the table holds
    };
    // Larger than the 173 entries the plug-in keeps, but far smaller than the 100000 bytes claimed
    // in the last case, so the copy must stop at its own table's size.
    auto table = FullTable(200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        adcpanel::FuncInterface.fill(nullptr);
        _SetFuncInterface(table.data(), c.length);
        EXPECT_EQ(EntriesSet(), c.entriesSet);
        for (std::size_t i = 0; i < c.entriesSet; ++i) EXPECT_EQ(adcpanel::FuncInterface[i], kMark);
        EXPECT_EQ(_CanRun(), c.canRun ? 1 : 0);
    }
}

TEST_F(DllHandlesTest, IgnoredTablesKeepTheEarlierOne)
{
    auto table = FullTable();
    // Sixty entries include entry 54, so a wrongly accepted call would show in both the count and
    // _CanRun.
    _SetFuncInterface(table.data(), 60 * kEntry);
    for (std::int32_t length : {0, -4, -1, INT32_MIN}) {
        SCOPED_TRACE(length);
        _SetFuncInterface(table.data(), length);
        EXPECT_EQ(EntriesSet(), 60u);
    }
    // The length is positive here, so only the null pointer can cause the call to be ignored.
    _SetFuncInterface(nullptr, 100);
    EXPECT_EQ(EntriesSet(), 60u);
    EXPECT_EQ(_CanRun(), 1);
}

TEST_F(DllHandlesTest, ShorterTableClearsEveryEntryBeyondIt)
{
    auto table = FullTable();
    _SetFuncInterface(table.data(), 173 * kEntry);
    // Entries 10 to 172 must become null, entry 54 among them, which turns _CanRun back to 0.
    _SetFuncInterface(table.data(), 10 * kEntry);
    EXPECT_EQ(EntriesSet(), 10u);
    EXPECT_EQ(_CanRun(), 0);
}

TEST_F(DllHandlesTest, CanRunAsksOnlyForEntry54)
{
    std::vector<adcpanel::HostFunction> table(adcpanel::FuncInterfaceEntries, nullptr);
    // Setting only the neighbours of entry 54 exposes an index that is off by one.
    table[53] = kMark;
    table[55] = kMark;
    _SetFuncInterface(table.data(), static_cast<std::int32_t>(table.size()) * kEntry);
    EXPECT_EQ(_CanRun(), 0);
    table[54] = kMark;
    _SetFuncInterface(table.data(), static_cast<std::int32_t>(table.size()) * kEntry);
    EXPECT_EQ(_CanRun(), 1);
}

TEST_F(DllHandlesTest, ApplicationSwapHappensOnceAndDetachUndoesIt)
{
    vcl::TApplication* own = vcl::Application;
    vcl::TApplication first("/opt/host/first");
    vcl::TApplication second("/opt/host/second");

    _CloseMDIChildForm(&first);
    EXPECT_EQ(vcl::Application, &first);
    EXPECT_EQ(adcpanel::SavedApplication, own);
    EXPECT_EQ(_FADC, nullptr);

    // A second swap would save &first over the original pointer, and detach could no longer
    // restore it.
    _CloseMDIChildForm(&second);
    EXPECT_EQ(vcl::Application, &first) << "a later call never replaces the first host's object";
    EXPECT_EQ(adcpanel::SavedApplication, own);

    adcpanel::DllProcessDetach();
    EXPECT_EQ(vcl::Application, own);
    EXPECT_EQ(adcpanel::SavedApplication, nullptr);
}

TEST_F(DllHandlesTest, NullApplicationLeavesTheToolkitUnswapped)
{
    vcl::TApplication* own = vcl::Application;
    // A null call must not use up the single swap: the real host passed next still has to be
    // installed.
    _CloseMDIChildForm(nullptr);
    EXPECT_EQ(vcl::Application, own);
    EXPECT_EQ(adcpanel::SavedApplication, nullptr);
    vcl::TApplication host("/opt/host/h");
    _CloseMDIChildForm(&host);
    EXPECT_EQ(vcl::Application, &host);
}

TEST_F(DllHandlesTest, DetachWithoutSwapKeepsTheApplication)
{
    vcl::TApplication* own = vcl::Application;
    // Nothing was saved, so restoring blindly would put null into vcl::Application. TearDown
    // detaches again, so a repeated detach must also be harmless.
    adcpanel::DllProcessDetach();
    EXPECT_EQ(vcl::Application, own);
}

}  // namespace
}  // namespace adcpaneltest
