#pragma once
// A simulated WDM card ready to use: the card model, the driver in front of it and
// a platform to hand to CADC or CADIO. The platform's port space refuses every
// access: this card is reached through its driver only.
//
//   SimWdmCard card;
//   CADC adc(card.Platform());
//   adc.ADConfig(0, 0, 303);
//   card.Model().SetTemperature(31.5);

#include <cstdint>

#include "AdcPlatform.h"
#include "AdcSimApi.h"
#include "PortSpace.h"
#include "SimWdmDriver.h"
#include "WdmCardModel.h"

class ADC_SIM_API SimWdmCard {
public:
    explicit SimWdmCard(std::uint32_t seed = 1);
    SimWdmCard(const SimWdmCard&) = delete;
    SimWdmCard& operator=(const SimWdmCard&) = delete;

    WdmCardModel& Model() { return model_; }
    const WdmCardModel& Model() const { return model_; }
    SimWdmDriver& Driver() { return driver_; }
    const SimWdmDriver& Driver() const { return driver_; }
    AdcPlatform& Platform() { return platform_; }

private:
    class NoPorts final : public PortSpace {
    public:
        bool In(std::uint16_t, std::uint8_t&) override { return false; }
        bool Out(std::uint16_t, std::uint8_t) override { return false; }
    };

    WdmCardModel model_;
    SimWdmDriver driver_;
    NoPorts ports_;
    AdcPlatform platform_;
};
