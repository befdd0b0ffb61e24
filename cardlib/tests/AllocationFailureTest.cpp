// What the card library does when memory runs out: the backend object or the read
// buffer cannot be allocated. This test program replaces the non-throwing
// allocation functions, which the library uses, so that one of them can be made
// to fail on purpose, and so that the sizes the library asks for can be seen.

#include <gmock/gmock.h>

#include <new>
#include <vector>

#include "CADC.h"
#include "CADIO.h"
#include "IsaCardModel.h"
#include "LegacyCardModel.h"
#include "SimPortSpace.h"
#include "SimWdmCard.h"

namespace {
// 0: allocations succeed; n: the nth non-throwing allocation from now fails.
unsigned g_failIn = 0;

bool FailThisOne() { return g_failIn != 0 && --g_failIn == 0; }

void FailNextAllocation() { g_failIn = 1; }

// When set, receives the size of every non-throwing array allocation.
std::vector<std::size_t>* g_arraySizes = nullptr;
}  // namespace

void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    if (FailThisOne()) return nullptr;
    try {
        return ::operator new(n);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    if (g_arraySizes) {
        std::vector<std::size_t>* sizes = g_arraySizes;
        g_arraySizes = nullptr;  // the vector's own growth is not the library's
        sizes->push_back(n);
        g_arraySizes = sizes;
    }
    if (FailThisOne()) return nullptr;
    try {
        return ::operator new[](n);
    } catch (...) {
        return nullptr;
    }
}

namespace adccardtest {
namespace {

// The card holds an ended acquisition of `points` points, as a read needs.
void Acquired(SimWdmCard& card, CADIO& io, adc_ulong points)
{
    card.Model().CompleteAfterPolls(0);
    ASSERT_EQ(0, io.AD_Set_Sam_Length(points));
    ASSERT_EQ(0, io.AD_Sam_Start());
    card.Model().ClearLog();
}

TEST(AllocationFailure, WithoutABackendObjectTheFacadeAnswers106AndTriesAgain)
{
    SimWdmCard card;
    CADC adc(card.Platform());
    FailNextAllocation();
    EXPECT_EQ(106, adc.ADConfig(0, 0, 303));
    EXPECT_EQ(106, adc.IsAcqOver());
    EXPECT_EQ(0u, card.Driver().Opens());
    EXPECT_EQ(0, adc.ADStart(0, 128, 1, 0, 303));
    EXPECT_EQ(1u, card.Driver().Opens());
}

TEST(AllocationFailure, APortCardsBackendThatCannotBeHadAnswers106AndIsTriedAgain)
{
    struct Row {
        int card;
        int base;
        int bits;
    };
    for (const Row row : {Row{301, 0x280, 8}, Row{302, 0x240, 12}}) {
        SCOPED_TRACE(row.card);
        SimWdmCard wdm;
        SimPortSpace ports;
        IsaCardModel isa;
        LegacyCardModel legacy;
        ports.Attach(isa, 0x240, IsaCardModel::kRegisters);
        ports.Attach(legacy, 0x280, LegacyCardModel::kPorts);
        AdcPlatform platform(wdm.Driver(), ports);
        CADC adc(platform);
        FailNextAllocation();
        EXPECT_EQ(106, adc.ADConfig(0, row.base, row.card));
        EXPECT_EQ(106, adc.IsAcqOver());
        EXPECT_EQ(row.bits, adc.GetADCBit()) << "the card type is recorded before the backend is made";
        EXPECT_EQ(0u, ports.AccessCount());
        EXPECT_EQ(0, adc.ADStart(0, 200, 1, row.base, row.card));
        EXPECT_GT(ports.AccessCount(), 0u);
    }
}

TEST(AllocationFailure, AReadBufferThatCannotBeHadAnswers201AndIsTriedAgain)
{
    SimWdmCard card;
    CADIO io(card.Platform().Device());
    Acquired(card, io, 500);
    std::vector<adc_ulong> d1(500, 9), d2(500, 9);
    FailNextAllocation();
    EXPECT_EQ(201, io.Acc_DataRead(d1.data(), d2.data(), 500));
    EXPECT_EQ(9u, d1[0]);
    EXPECT_TRUE(card.Model().Log().empty()) << "nothing is read without a buffer";
    EXPECT_EQ(0, io.Acc_DataRead(d1.data(), d2.data(), 500));
}

TEST(ReadBuffer, IsAllocatedForTheFirstCountReusedForSmallerAndReplacedForLarger)
{
    SimWdmCard card;
    CADIO io(card.Platform().Device());
    Acquired(card, io, 300);
    std::vector<adc_ulong> d1(300), d2(300);
    std::vector<std::size_t> sizes;
    sizes.reserve(16);
    g_arraySizes = &sizes;
    for (adc_long count : {200, 100, 300, 300, 1}) {
        SCOPED_TRACE(count);
        EXPECT_EQ(0, io.Acc_DataRead(d1.data(), d2.data(), count));
    }
    // A failed read keeps the buffer too.
    card.Model().RefuseReads(true);
    EXPECT_EQ(203, io.Acc_DataRead(d1.data(), d2.data(), 300));
    card.Model().RefuseReads(false);
    EXPECT_EQ(0, io.Acc_DataRead(d1.data(), d2.data(), 300));
    g_arraySizes = nullptr;
    EXPECT_THAT(sizes, ::testing::ElementsAre(200u * 8, 300u * 8));
}

TEST(AllocationFailure, TheFacadeReportsAFailedBufferAsAFailedRead)
{
    SimWdmCard card;
    CADC adc(card.Platform());
    card.Model().CompleteAfterPolls(0);
    ASSERT_EQ(0, adc.ADStart(0, 1000, 1, 0, 303));
    std::vector<adc_ulong> d1(1000), d2(1000);
    FailNextAllocation();
    EXPECT_EQ(104, adc.DataRead(d1.data(), d2.data()));
    EXPECT_EQ(0, adc.DataRead(d1.data(), d2.data()));
}

}  // namespace
}  // namespace adccardtest
