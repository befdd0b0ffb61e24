#pragma once
/// \file
/// A simulated WDM card ready to use: the card model, the driver in front of it and
/// a platform to hand to CADC or CADIO. The platform's port space refuses every
/// access: this card is reached through its driver only.
///
///   SimWdmCard card;
///   CADC adc(card.Platform());
///   adc.ADConfig(0, 0, 303);
///   card.Model().SetTemperature(31.5);

#include <cstdint>

#include "AdcPlatform.h"
#include "AdcSimApi.h"
#include "PortSpace.h"
#include "SimWdmDriver.h"
#include "WdmCardModel.h"

/// The simulated WDM card in-process: its model, its driver and a platform that reaches it.
class ADC_SIM_API SimWdmCard {
public:
    /// A card whose data come from `seed`.
    explicit SimWdmCard(std::uint32_t seed = 1);
    SimWdmCard(const SimWdmCard&) = delete;
    SimWdmCard& operator=(const SimWdmCard&) = delete;

    /// The card's model: its world side.
    WdmCardModel& Model() { return model_; }
    /// The card's model, to look at.
    const WdmCardModel& Model() const { return model_; }
    /// The driver that serves the card.
    SimWdmDriver& Driver() { return driver_; }
    /// The driver, to look at.
    const SimWdmDriver& Driver() const { return driver_; }
    /// The platform to give CADC or CADIO: its device access is the driver.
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
