#pragma once
// The TANGO device class AdcCard: one device serves one card, through a
// CardSession that owns the card for the server's whole life. A watcher thread
// follows each running acquisition and, at its end, pushes the data to the
// clients that subscribed (a data-ready event and a change event on Data), and
// a change and archive event on State whenever the state changes.
//
// A device whose properties cannot be served has no card: at the server's
// start that ends the server; after Init (or the admin device's DevRestart) the
// device stays, in FAULT, saying which property is wrong, until an Init with
// mended properties gives it a card again. Acquisitions are numbered from the
// server's start, across Init, so a client's count and events go on.

#include <tango.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CardSession.h"
#include "DeviceProperties.h"

namespace adctango {

class AdcCard : public Tango::Device_5Impl {
public:
    AdcCard(Tango::DeviceClass* cls, std::string& name);
    ~AdcCard() override;

    void init_device() override;
    void delete_device() override;
    Tango::DevState dev_state() override;
    Tango::ConstDevString dev_status() override;

    // The card's session; a DevFailed saying why when the device has none.
    CardSession& Session();
    // Why the device has no card: its properties were refused ("" when it has one).
    const std::string& Refusal() const { return refused_; }
    // Runs `what` translating the session's refusals into a DevFailed.
    template <class F>
    auto Guarded(const char* origin, F&& what) -> decltype(what());

    // Acquisitions that ended since the server started (across Init).
    std::uint64_t AcquisitionCount();
    // The last acquisition that ended (empty before the first).
    std::shared_ptr<const Acquisition> LastAcquisition();

    // Keeps a memorized setting's new value in the database before it is
    // applied: a value the database refuses is refused, not applied (it would
    // be lost at the next start). `text` is the value as TANGO memorizes it.
    void Memorize(Tango::WAttribute& attribute, const std::string& text);
    // Pushes the change and archive events of a setting just written.
    void PushSetting(Tango::WAttribute& attribute);

    // Values handed to TANGO must outlive the call that sets them.
    Tango::DevLong longValue[8] = {};
    Tango::DevLong64 countValue = 0;
    Tango::DevDouble temperatureValue = 0;
    Tango::DevULong relayValue = 0;
    Tango::DevUShort ledValue = 0;
    Tango::DevUChar byteValue[3] = {};
    Tango::DevBoolean readyValue = false;
    Tango::DevString stringValue[2] = {};
    std::string stringStore[2];
    // What Data's read hands TANGO, kept until the next read.
    std::shared_ptr<const Acquisition> image;

    void Start();
    // Starts an acquisition, waits for its end within `seconds` and answers its
    // data, word 1 of every point then word 2.
    Tango::DevVarULongArray* Acquire(double seconds);

private:
    class Watcher;
    friend class Watcher;
    void Watch();
    void PushState();
    void PushData();
    void Refuse(const std::string& why);
    void ApplyLimits(const adccard::CardKind& kind);
    PropertyValues ReadProperties();

    std::unique_ptr<CardSession> session_;
    std::string refused_;
    Watcher* watcher_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::string status_;
    // The acquisitions of the sessions before the last Init, and the last of them.
    std::uint64_t before_ = 0;
    std::shared_ptr<const Acquisition> carried_;
    // The settings clients wrote (and the database memorized), kept across Init.
    struct Settings {
        long long length, accumulations, trigger;
        std::string sensor;
    };
    std::optional<Settings> settings_;
    void CarrySettings();
    std::shared_ptr<const Acquisition> eventImage_;
    Tango::DevLong64 eventCount_ = 0;
    std::uint64_t pushed_ = 0;  // the last acquisition whose data were pushed
    bool stateShown_ = false;   // whether shown_ was pushed
    Tango::DevState shown_ = Tango::UNKNOWN;
};

class AdcCardClass : public Tango::DeviceClass {
public:
    static AdcCardClass* Init(const char* name);
    static AdcCardClass* Instance() { return instance_; }

protected:
    explicit AdcCardClass(std::string& className);
    void attribute_factory(std::vector<Tango::Attr*>& attributes) override;
    void command_factory() override;
    void device_factory(const Tango::DevVarStringArray* names) override;

private:
    static AdcCardClass* instance_;
};

// The longest acquisition any card kind delivers: the bound of Data's image.
long MaxPoints();

}  // namespace adctango
