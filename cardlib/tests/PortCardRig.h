#pragma once
// A facade over both simulated port cards and the simulated WDM card: the ISA
// register card at 0x240, the legacy port card at 0x280.

#include "AdcPlatform.h"
#include "CADC.h"
#include "IsaCardModel.h"
#include "LegacyCardModel.h"
#include "SimPortSpace.h"
#include "SimWdmCard.h"

namespace adccardtest {

constexpr int kLegacy = 301, kIsa = 302, kWdm = 303;
constexpr int kIsaBase = 0x240, kLegacyBase = 0x280;
constexpr std::uint32_t kRigSeed = 5;

struct PortCardRig {
    PortCardRig()
    {
        ports.Attach(isa, kIsaBase, IsaCardModel::kRegisters);
        ports.Attach(legacy, kLegacyBase, LegacyCardModel::kPorts);
        ports.SetLogging(true);
    }
    int Base(int card) const { return card == kLegacy ? kLegacyBase : kIsaBase; }
    // Polls until the card says over; false after `limit` polls.
    bool PollUntilOver(int limit = 100)
    {
        for (int i = 0; i < limit; ++i)
            if (adc.IsAcqOver() == 1) return true;
        return false;
    }

    SimWdmCard wdm{kRigSeed};
    SimPortSpace ports;
    IsaCardModel isa{kRigSeed};
    LegacyCardModel legacy{kRigSeed};
    AdcPlatform platform{wdm.Driver(), ports};
    CADC adc{platform};
};

}  // namespace adccardtest
