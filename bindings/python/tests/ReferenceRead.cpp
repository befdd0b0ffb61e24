// One acquisition read through CADC from a simulated card, as a C++ program reads
// it: the tests compare adc.Card.read() against what this writes to standard
// output, the number of points n and then the n first and the n second words,
// each a little-endian 32-bit word.
//
//   adc-python-reference wdm|isa|legacy SEED LENGTH ACCUMULATIONS

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "AdcPlatform.h"
#include "CADC.h"
#include "IsaCardModel.h"
#include "LegacyCardModel.h"
#include "SimPortSpace.h"
#include "SimWdmCard.h"

namespace {

// Shifting the bytes out makes the order independent of the host: 0x01020304 goes out as 04 03 02
// 01.
void Put(std::uint32_t word)
{
    const unsigned char bytes[4] = {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                                    static_cast<unsigned char>(word >> 16),
                                    static_cast<unsigned char>(word >> 24)};
    std::fwrite(bytes, 1, 4, stdout);
}

// Reports on standard error, so standard output carries nothing but data words, and returns 1 for
// main to pass on as its exit status.
int Fail(const char* what, int status)
{
    std::fprintf(stderr, "adc-python-reference: %s answered %d\n", what, status);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: adc-python-reference wdm|isa|legacy SEED LENGTH ACCUMULATIONS\n");
        return 2;
    }
    // Any word other than isa and legacy selects the WDM card.
    const int type = std::strcmp(argv[1], "isa") == 0      ? kAdcIsaCard
                     : std::strcmp(argv[1], "legacy") == 0 ? kAdcLegacyCard
                                                           : kAdcWdmCard;
    // Base 0 lets the prefix choose the radix: 0x10 is 16, 010 is 8.
    const auto seed = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 0));
    const auto length = static_cast<adc_long>(std::strtol(argv[3], nullptr, 0));
    const auto accumulations = static_cast<adc_long>(std::strtol(argv[4], nullptr, 0));
    constexpr int kBase = 0x240;

    // The models and port space come before the platform and CADC that refer to them, so they are
    // destroyed after them.
    SimWdmCard wdm(seed);
    SimPortSpace ports;
    IsaCardModel isa(seed);
    LegacyCardModel legacy(seed);
    ports.Attach(isa, kBase, IsaCardModel::kRegisters);
    if (type == kAdcLegacyCard) ports.Attach(legacy, kBase, LegacyCardModel::kPorts);
    AdcPlatform portPlatform(wdm.Driver(), ports);
    CADC adc(type == kAdcWdmCard ? wdm.Platform() : portPlatform);

    if (const int s = adc.ADConfig(0, kBase, type)) return Fail("ADConfig", s);
    if (const int s = adc.ADStart(0, length, accumulations, kBase, type)) return Fail("ADStart", s);
    // Bounds the wait by a number of polls, not by time; the 0 reported is a fixed value.
    for (long polls = 0; adc.IsAcqOver() != 1; ++polls)
        if (polls > 1000000) return Fail("IsAcqOver", 0);
    // At least 1, so neither array is ever empty.
    const adc_long room = adc.GetAdAcqlen() > 1 ? adc.GetAdAcqlen() : 1;
    std::vector<adc_ulong> data1(static_cast<std::size_t>(room)), data2(static_cast<std::size_t>(room));
    if (const int s = adc.DataRead(data1.data(), data2.data())) return Fail("DataRead", s);
    // The loops below index both arrays up to n, which therefore must not exceed room.
    const adc_long n = type == kAdcLegacyCard ? adc.GetRealAcqNum() : room;

    // The count goes first because it locates the rest: with n = 3 the second words start at byte
    // 16 of 28.
    Put(static_cast<std::uint32_t>(n));
    for (adc_long i = 0; i < n; ++i) Put(data1[static_cast<std::size_t>(i)]);
    for (adc_long i = 0; i < n; ++i) Put(data2[static_cast<std::size_t>(i)]);
    // Output is buffered, so a failed flush must reach the exit status.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
