// The truth oracle of the card library, on the card's side: seeded random
// schedules of what a WDM card's world can do (answers short of their bytes or
// without any, refused requests and codes, refused reads, overstated answers, a
// card held and fired at random times, acquisitions ending at random polls,
// sensors, temperatures and lines set by the instrument, the card's entry gone
// and back, the card reset; through the FUSE driver also a request stalled until
// the driver is killed, and the driver killed and started again), interleaved
// with what an application does through CADC. The oracle knows the card's true
// data and temperature for every acquisition from the card model's seed and what
// the world side was told, and checks one invariant after every call: every value
// the library answers as good (status 0; for a temperature also a reading inside
// its sensor's range, see ReadingInRange) is the truth, and on any other status
// the caller's variables are untouched. The ISA register card's port-level model
// gets schedules of its own world (port accesses refused, acquisitions ending at
// a state read or when fired, the temperature word) under the same invariant for
// its good values; a refused access in the middle of its read may leave part of
// the arrays written, which its 104 says.
//
// The schedules are RapidCheck properties: a failing one is shrunk to its
// smallest form and printed step by step with the card's seed, and the run ends
// with a line of the form
//   RC_PARAMS="reproduce=..."
// Setting exactly that in the environment of this program, with
// --gtest_filter=<the property>, replays the failing schedule. RC_PARAMS="seed=N"
// replays a whole campaign, and max_success=N sets how many schedules it runs
// (ctest sets it: a few hundred in the test run, many more in the soak's).

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AdcCodes.h"
#include "AdcControlCodes.h"
#include "AdcPlatform.h"
#include "CADC.h"
#include "CardKind.h"
#include "IsaCardModel.h"
#include "DriverProcess.h"
#include "LinuxDeviceAccess.h"
#include "PortSpace.h"
#include "SimPortSpace.h"
#include "SimWdmCard.h"
#include "StringSink.h"
#include "WdmCardWorld.h"

namespace adccardtest {
namespace {

using namespace AdcControl;

// ---- the schedule ------------------------------------------------------------

enum class Act {
    World,      // a world-side command line
    Config,     // ADConfig(a)
    Start,      // ADStart(a, b, c)
    Acquire,    // ADStart(a, b, c), IsAcqOver until over (at most 6 times), DataRead
    Stop,       // ADStop
    StopAll,    // ADStopAll
    Poll,       // IsAcqOver
    Read,       // DataRead
    ReadNull,   // DataRead with a (0: both, 1: the first, 2: the second) array null
    ReadTem,    // ReadTem of the sensor fitted
    ReadLine,   // the peripheral line a read back (preset b)
    WriteLine,  // the peripheral line a written with b
    Reopen,     // the application starts over with a new CADC (the driver started if gone)
    Kill,       // the driver is killed
    Stalled,    // the next request stalls; the driver is killed while it waits
};

struct Step {
    Act act = Act::Poll;
    std::string command;
    long long a = 0, b = 0, c = 0;
};

const char* LineName(long long line)
{
    static const char* const names[] = {"switch", "key", "power monitor", "LEDs", "relays"};
    return names[line % 5];
}

std::ostream& operator<<(std::ostream& os, const Step& s)
{
    switch (s.act) {
    case Act::World:
        return os << "world: " << s.command;
    case Act::Config:
        return os << "ADConfig(" << s.a << ")";
    case Act::Start:
        return os << "ADStart(" << s.a << ", " << s.b << ", " << s.c << ")";
    case Act::Acquire:
        return os << "acquire: ADStart(" << s.a << ", " << s.b << ", " << s.c << "), poll, DataRead";
    case Act::Stop:
        return os << "ADStop";
    case Act::StopAll:
        return os << "ADStopAll";
    case Act::Poll:
        return os << "IsAcqOver";
    case Act::Read:
        return os << "DataRead";
    case Act::ReadNull:
        return os << "DataRead with null array(s) " << s.a;
    case Act::ReadTem:
        return os << "ReadTem";
    case Act::ReadLine:
        return os << "read " << LineName(s.a) << " (preset 0x" << std::hex << s.b << std::dec << ")";
    case Act::WriteLine:
        return os << "write " << LineName(s.a) << " 0x" << std::hex << s.b << std::dec;
    case Act::Reopen:
        return os << "reopen";
    case Act::Kill:
        return os << "kill the driver";
    case Act::Stalled:
        return os << "stall a ReadTem, kill the driver";
    }
    return os;
}

std::string Hex(std::uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

// The control codes whose answers carry a value, with their contract lengths.
struct ReadCode {
    std::uint32_t code;
    std::uint32_t bytes;
};
const std::vector<ReadCode> kReadCodes = {{ReadAccState, AccStateBytes},
                                          {RefTemRead, 4},
                                          {ReadLSwitch, 1},
                                          {ReadPwrMon, 1},
                                          {ReadKey, 1},
                                          {ReadLED, 2},
                                          {ReadRelay, RelayReadBytes}};
const std::vector<std::uint32_t> kAllCodes = {
    SamStart,      SamStop,     TrigSelSet,   TrigSelClear, SetSamLength,      SetAccCount,
    SetSynDivider, RefTemOn,    RefTemOff,    ReadAccState, RefAdcRefreshTime, RefAdcLoad,
    RefTemRead,    ReadLSwitch, WriteLSwitch, ReadPwrMon,   WriteLED,          WriteRelay,
    ReadKey,       ReadLED,     ReadRelay,    WriteKey,     WritePwrMon};

rc::Gen<std::string> WorldCommand()
{
    namespace gen = rc::gen;
    auto answerBytes = gen::apply(
        [](ReadCode c, std::uint32_t n) {
            return "answer-bytes " + Hex(c.code) + " " + std::to_string(n % (c.bytes + 1));
        },
        gen::elementOf(kReadCodes), gen::inRange<std::uint32_t>(0, 16));
    auto refuse = gen::map(gen::inRange(1, 9), [](int n) { return "refuse " + std::to_string(n); });
    auto refuseCode =
        gen::map(gen::elementOf(kAllCodes), [](std::uint32_t c) { return "refuse-code " + Hex(c); });
    auto temperature = gen::map(gen::inRange(-200, 2400),
                                [](int quarter) { return "temperature " + std::to_string(quarter / 4.0); });
    auto completeAfter =
        gen::map(gen::inRange(0, 5), [](int n) { return "complete-after " + std::to_string(n); });
    auto byteFor = [](const char* name) {
        return gen::map(gen::inRange(0, 256), [name](int v) { return std::string(name) + " " + Hex(v); });
    };
    auto overstate = gen::map(gen::inRange(0, 24), [](int n) { return "overstate " + std::to_string(n); });
    return gen::weightedOneOf<std::string>({
        {6, answerBytes},
        {3, refuse},
        {1, refuseCode},
        {1, gen::element<std::string>("refuse-reads on", "refuse-reads off")},
        {1, overstate},
        {3, gen::element<std::string>("hold", "fire")},
        {2, completeAfter},
        {2, gen::element<std::string>("sensor pt100", "sensor analog", "sensor tsic")},
        {3, temperature},
        {1, gen::element<std::string>("corrupt-parity on", "corrupt-parity off")},
        {1, byteFor("switch-status")},
        {1, byteFor("key")},
        {1, byteFor("pwrmon")},
        {1, gen::element<std::string>("absent", "present")},
        {1, gen::just<std::string>("reset")},
    });
}

rc::Gen<Step> AnyStep(bool driver)
{
    namespace gen = rc::gen;
    auto make = [](Act act) {
        return gen::map(gen::just(0), [act](int) {
            Step s;
            s.act = act;
            return s;
        });
    };
    auto world = gen::map(WorldCommand(), [](std::string command) {
        Step s;
        s.act = Act::World;
        s.command = std::move(command);
        return s;
    });
    auto config = gen::map(gen::inRange(0, 2), [](int trig) {
        Step s;
        s.act = Act::Config;
        s.a = trig;
        return s;
    });
    auto start = [](Act act) {
        return gen::apply(
            [act](int trig, long long length, long long accumulations) {
                Step s;
                s.act = act;
                s.a = trig;
                s.b = length;
                s.c = accumulations;
                return s;
            },
            gen::inRange(0, 2), gen::element<long long>(128, 1, 129, 200, 1000, 4096, 16300, 20000, -5),
            gen::element<long long>(1, 0, 2, 3, 16, 255, 65535, 70000));
    };
    auto readNull = gen::map(gen::inRange(0, 3), [](int which) {
        Step s;
        s.act = Act::ReadNull;
        s.a = which;
        return s;
    });
    auto line = [](Act act) {
        return gen::apply(
            [act](int which, std::uint32_t value) {
                Step s;
                s.act = act;
                s.a = which;
                s.b = value;
                return s;
            },
            gen::inRange(0, 5), gen::arbitrary<std::uint32_t>());
    };
    auto application = gen::weightedOneOf<Step>({
        {12, world},
        {3, config},
        {3, start(Act::Start)},
        {6, start(Act::Acquire)},
        {2, make(Act::Stop)},
        {1, make(Act::StopAll)},
        {6, make(Act::Poll)},
        {6, make(Act::Read)},
        {1, readNull},
        {3, make(Act::ReadTem)},
        {3, line(Act::ReadLine)},
        {2, line(Act::WriteLine)},
        {1, make(Act::Reopen)},
    });
    if (!driver) return application;
    return gen::weightedOneOf<Step>({{52, application}, {1, make(Act::Kill)}, {1, make(Act::Stalled)}});
}

rc::Gen<std::vector<Step>> Schedule(bool driver)
{
    return rc::gen::scale(0.5, rc::gen::container<std::vector<Step>>(AnyStep(driver)));
}

// ---- the card and its world --------------------------------------------------

// The card the schedule runs on: its platform, its world side in the world's own
// text, and its state as the world reports it.
class TrueCard {
public:
    virtual ~TrueCard() = default;
    virtual AdcPlatform& Platform() = 0;
    // False when the world did not take the command (or could not be reached).
    virtual bool World(const std::string& command) = 0;
    // One value of the world's status report, or nothing when it cannot be had.
    std::optional<long long> State(const std::string& name)
    {
        std::string answer;
        if (!World("status", answer)) return std::nullopt;
        std::istringstream in(answer);
        std::string key, value;
        while (in >> key >> value)
            if (key == name) return std::strtoll(value.c_str(), nullptr, 0);
        return std::nullopt;
    }
    // The driver process: killed (false: nothing to kill), started again.
    virtual bool Kill() { return false; }
    virtual bool Alive() const { return true; }
    virtual void Restart() {}
    virtual std::uint32_t Seed() const = 0;

protected:
    virtual bool World(const std::string& commands, std::string& answer) = 0;
};

class InProcessCard final : public TrueCard {
public:
    explicit InProcessCard(std::uint32_t seed) : card_(seed), world_(card_.Model().Core()) {}
    AdcPlatform& Platform() override { return card_.Platform(); }
    bool World(const std::string& command) override
    {
        std::string answer;
        return World(command, answer);
    }
    std::uint32_t Seed() const override { return card_.Model().Seed(); }

private:
    bool World(const std::string& commands, std::string& answer) override
    {
        adccard::StringSink sink(answer);
        return world_.Command(commands.data(), commands.size(), sink);
    }

    SimWdmCard card_;
    adccard::WdmCardWorld world_;
};

class NoPorts final : public PortSpace {
public:
    bool In(std::uint16_t, std::uint8_t&) override { return false; }
    bool Out(std::uint16_t, std::uint8_t) override { return false; }
};

// One run of adc-card-driverd and the device access to it.
struct DriverSession {
    explicit DriverSession(std::uint32_t seed) : driver(Options(seed)), access(driver.Root().c_str()) {}
    static adccard::DriverProcess::Options Options(std::uint32_t seed)
    {
        adccard::DriverProcess::Options o;
        o.seed = seed;
        return o;
    }
    adccard::DriverProcess driver;
    LinuxDeviceAccess access;
    NoPorts ports;
    AdcPlatform platform{access, ports};
};

// The card served by the FUSE driver. A killed driver's session lives on until
// the next restart, so that a facade still holding its device closes it there.
class DriverCard final : public TrueCard {
public:
    explicit DriverCard(std::uint32_t seed) : seed_(seed) { Restart(); }
    AdcPlatform& Platform() override { return session_->platform; }
    bool World(const std::string& command) override
    {
        std::string answer;
        return World(command, answer);
    }
    bool Unavailable() const { return session_->driver.Unavailable(); }
    std::string Why() const { return session_->driver.Why(); }
    bool Alive() const override { return session_->driver.Running(); }
    bool Kill() override
    {
        if (!Alive()) return false;
        session_->driver.Stop(SIGKILL);
        return true;
    }
    void Restart() override
    {
        if (session_ && Alive()) return;
        session_.reset();
        session_ = std::make_unique<DriverSession>(seed_);
    }
    std::uint32_t Seed() const override { return seed_; }

private:
    bool World(const std::string& commands, std::string& answer) override
    {
        return Alive() && session_->driver.World(commands, &answer);
    }

    std::uint32_t seed_;
    std::unique_ptr<DriverSession> session_;
};

// ---- the oracle --------------------------------------------------------------

constexpr adc_ulong kUntouched = 0xDEADBEEF;  // above any word the card accumulates
constexpr std::size_t kArray = 16300 + 8;

// What a sensor's reading `word` means.
float Celsius(TemperatureSensor sensor, std::uint32_t word)
{
    word &= 0xFFFF;
    const double analogScale = std::bit_cast<float>(std::uint32_t{0x38000100});
    const double tsicScale = std::bit_cast<float>(std::uint32_t{0x3D0C1182});
    switch (sensor) {
    case TemperatureSensor::Pt100:
        return static_cast<float>(static_cast<double>(word >> 5) * 0.009765625 * 13.4677 - 16.757975);
    case TemperatureSensor::AnalogChip:
        return static_cast<float>(static_cast<double>(word & 0x7FFF) * analogScale * 10.0 * 200.0 - 50.0);
    case TemperatureSensor::Tsic506:
        return static_cast<float>(static_cast<double>(word & 0x3FFF) * tsicScale - 10.0);
    }
    return 0;
}

// What each sensor's converter makes of a temperature, as the card presents it,
// and what the reading then means.
float TrueReading(TemperatureSensor sensor, double celsius, bool corrupt)
{
    static adccard::WdmCardCore converter;  // only its converter is used
    converter.SetSensor(sensor);
    converter.SetTemperature(celsius);
    converter.CorruptParity(corrupt);
    return Celsius(sensor, converter.RawTemperature());
}

// The digital chip's word carries a parity bit over each of its two groups.
bool ParityHolds(std::uint32_t word)
{
    const bool low = (word >> 14) & 1, high = (word >> 15) & 1;
    return (std::popcount(word & 0xFFu) & 1) == low && (std::popcount((word >> 8) & 0x3Fu) & 1) == high;
}

class Oracle {
public:
    explicit Oracle(TrueCard& card) : card_(&card), d1_(kArray), d2_(kArray) { Open(); }

    void Run(const Step& step)
    {
        switch (step.act) {
        case Act::World:
            World(step.command);
            break;
        case Act::Config:
            Config(step);
            break;
        case Act::Start:
            Start(step);
            break;
        case Act::Acquire:
            Start(step);
            for (int i = 0; i < 6 && adc_->IsAcqOver() == 0; ++i) {}
            Poll();
            Read();
            break;
        case Act::Stop:
            Stopped(adc_->ADStop());
            break;
        case Act::StopAll:
            Stopped(adc_->ADStopAll());
            break;
        case Act::Poll:
            Poll();
            break;
        case Act::Read:
            Read();
            break;
        case Act::ReadNull:
            ReadNull(step.a);
            break;
        case Act::ReadTem:
            ReadTem();
            break;
        case Act::ReadLine:
            ReadLine(step.a, static_cast<std::uint32_t>(step.b));
            break;
        case Act::WriteLine:
            WriteLine(step.a, static_cast<std::uint32_t>(step.b));
            break;
        case Act::Reopen:
            Open();
            break;
        case Act::Kill:
            if (card_->Kill()) reachable_ = false, ++seen_.kills;
            break;
        case Act::Stalled:
            Stalled();
            break;
        }
    }

    struct Counts {
        unsigned goodReads = 0, failedReads = 0, goodTemperatures = 0, kills = 0, stalls = 0;
    };
    const Counts& Seen() const { return seen_; }

private:
    void Open()
    {
        adc_.reset();
        if (!card_->Alive()) {
            card_->Restart();
            Reset();
        }
        adc_ = std::make_unique<CADC>(card_->Platform());
        reachable_ = card_->Alive();
        acquisition_.reset();
    }

    // The card as it starts and as "reset" leaves it.
    void Reset()
    {
        sensor_ = TemperatureSensor::Pt100;
        celsius_ = adccard::kDefaultCelsius;
        corrupt_ = false;
        switchStatus_ = adccard::kDefaultSwitchStatus;
        shortAnswer_ = overstated_ = false;
    }

    void World(const std::string& command)
    {
        std::istringstream in(command);
        std::string verb, arg, count;
        in >> verb >> arg >> count;
        // A driver that claims bytes it never wrote into an answer it cut short
        // gives a reader no way to tell: that world is left out.
        bool shortAnswer = shortAnswer_, overstated = overstated_;
        if (verb == "answer-bytes") {
            const auto code = static_cast<std::uint32_t>(std::stoul(arg, nullptr, 0));
            const auto bytes = static_cast<std::uint32_t>(std::stoul(count, nullptr, 0));
            shortAnswer = false;
            for (const ReadCode& c : kReadCodes)
                if (c.code == code && bytes < c.bytes) shortAnswer = true;
        } else if (verb == "overstate") {
            overstated = std::stoul(arg, nullptr, 0) != 0;
        }
        if (shortAnswer && overstated) return;

        if (!card_->World(command)) return;  // not taken: nothing changed
        shortAnswer_ = shortAnswer;
        overstated_ = overstated;
        if (verb == "reset") {
            Reset();
        } else if (verb == "sensor") {
            sensor_ = arg == "pt100"    ? TemperatureSensor::Pt100
                      : arg == "analog" ? TemperatureSensor::AnalogChip
                                        : TemperatureSensor::Tsic506;
        } else if (verb == "temperature") {
            celsius_ = std::stod(arg);
        } else if (verb == "corrupt-parity") {
            corrupt_ = arg == "on";
        } else if (verb == "switch-status") {
            switchStatus_ = static_cast<std::uint8_t>(std::stoul(arg, nullptr, 0));
        }
    }

    void Config(const Step& step)
    {
        const int result = adc_->ADConfig(static_cast<char>(step.a), 0, kAdcWdmCard);
        if (!reachable_) RC_ASSERT(result != 0);
    }

    void Start(const Step& step)
    {
        acquisition_.reset();
        const int result = adc_->ADStart(static_cast<char>(step.a), static_cast<adc_long>(step.b),
                                         static_cast<adc_long>(step.c), 0, kAdcWdmCard);
        if (!reachable_) RC_ASSERT(result != 0);
        if (result != 0) return;
        const adccard::CardKind& kind = adccard::CardKindOf(kAdcWdmCard);
        const long long length = kind.length.Clamp(step.b);
        Acquisition a;
        a.points = static_cast<std::size_t>(adccard::PointsDelivered(kind, length));
        const auto accumulations =
            static_cast<std::uint32_t>(adccard::AccumulationsRun(kind, kind.accumulations.Clamp(step.c)));
        a.word1.resize(a.points);
        a.word2.resize(a.points);
        for (std::uint32_t i = 0; i < a.points; ++i)
            WdmCardModel::Point(card_->Seed(), i, accumulations, a.word1[i], a.word2[i]);
        RC_ASSERT(adc_->GetAdAcqlen() == static_cast<adc_long>(a.points));
        acquisition_ = std::move(a);
    }

    void Stopped(int result)
    {
        if (result == 0) acquisition_.reset();  // DataRead now answers 101
    }

    void Poll()
    {
        const int over = adc_->IsAcqOver();
        RC_ASSERT(over == 0 || over == 1 || over == kAdcNoBackend);
        if (over != 1) return;
        RC_ASSERT(reachable_);
        // "Over" is good news only when the card has indeed stopped running.
        RC_ASSERT(card_->State("running").value_or(-1) == 0);
    }

    void Fill()
    {
        std::fill(d1_.begin(), d1_.end(), kUntouched);
        std::fill(d2_.begin(), d2_.end(), kUntouched);
    }

    bool Untouched() const
    {
        for (std::size_t i = 0; i < kArray; ++i)
            if (d1_[i] != kUntouched || d2_[i] != kUntouched) return false;
        return true;
    }

    void Read()
    {
        Fill();
        const int result = adc_->DataRead(d1_.data(), d2_.data());
        if (result != 0) {
            RC_ASSERT(Untouched());
            ++seen_.failedReads;
            return;
        }
        RC_ASSERT(reachable_);
        RC_ASSERT(acquisition_.has_value());
        ++seen_.goodReads;
        const Acquisition& a = *acquisition_;
        for (std::size_t i = 0; i < a.points; ++i) {
            if (d1_[i] != a.word1[i] || d2_[i] != a.word2[i]) {
                RC_FAIL("point " + std::to_string(i) + " of " + std::to_string(a.points) + " reads (" +
                        std::to_string(d1_[i]) + ", " + std::to_string(d2_[i]) + "), the card holds (" +
                        std::to_string(a.word1[i]) + ", " + std::to_string(a.word2[i]) + ")");
            }
        }
        for (std::size_t i = a.points; i < kArray; ++i)
            RC_ASSERT(d1_[i] == kUntouched && d2_[i] == kUntouched);
    }

    void ReadNull(long long which)
    {
        Fill();
        adc_ulong* first = which == 2 ? d1_.data() : nullptr;
        adc_ulong* second = which == 1 ? d2_.data() : nullptr;
        RC_ASSERT(adc_->DataRead(first, second) != 0);
        RC_ASSERT(Untouched());
    }

    void ReadTem()
    {
        const int kind = static_cast<int>(sensor_);
        float tem = -1234.5f;
        const int result = adc_->ReadTem(tem, kind);
        if (result != 0) {
            RC_ASSERT(tem == -1234.5f);
            return;
        }
        RC_ASSERT(reachable_);
        // A reading at a converter's end is a saturated sensor or no measurement
        // at all; the library answers it, and what users are shown flags it.
        if (!adccard::ReadingInRange(*adccard::SensorKindOf(kind), tem)) return;
        const float truth = TrueReading(sensor_, celsius_, corrupt_);
        ++seen_.goodTemperatures;
        if (tem != truth)
            RC_FAIL("ReadTem answered " + std::to_string(tem) + " C, the card presents " +
                    std::to_string(truth));
    }

    void ReadLine(long long line, std::uint32_t preset)
    {
        int result = 0;
        std::uint32_t value = 0;
        std::uint32_t truth = 0;
        switch (line % 5) {
        case 0: {
            auto v = static_cast<unsigned char>(preset);
            result = adc_->ReadLSwitch(v);
            value = v;
            truth = switchStatus_;
            preset &= 0xFF;
            break;
        }
        case 1: {
            auto v = static_cast<unsigned char>(preset);
            result = adc_->ReadKey(v);
            value = v;
            truth = static_cast<std::uint32_t>(card_->State("key").value_or(-1));
            preset &= 0xFF;
            break;
        }
        case 2: {
            auto v = static_cast<unsigned char>(preset);
            result = adc_->ReadPwrMon(v);
            value = v;
            truth = static_cast<std::uint32_t>(card_->State("pwrmon").value_or(-1));
            preset &= 0xFF;
            break;
        }
        case 3: {
            auto v = static_cast<unsigned short>(preset);
            result = adc_->ReadLED(v);
            value = v;
            truth = static_cast<std::uint32_t>(card_->State("leds").value_or(-1));
            preset &= 0xFFFF;
            break;
        }
        default: {
            adc_ulong v = preset;
            result = adc_->ReadRelay(v);
            value = static_cast<std::uint32_t>(v);
            const auto relays = static_cast<std::uint32_t>(card_->State("relays").value_or(-1));
            truth = (preset & 0xFF000000u) | (relays & 0xFFFFFFu);
            break;
        }
        }
        if (result != 0) {
            RC_ASSERT(value == preset);
            return;
        }
        RC_ASSERT(reachable_);
        if (value != truth)
            RC_FAIL(std::string(LineName(line)) + " reads " + Hex(value) + ", the card holds " + Hex(truth));
    }

    void WriteLine(long long line, std::uint32_t value)
    {
        int result = 0;
        const char* state = "";
        switch (line % 5) {
        case 0:
            result = adc_->WriteLSwitch(static_cast<unsigned char>(value));
            state = "switch-setting", value &= 0xFF;
            break;
        case 1:
            result = adc_->WriteKey(static_cast<unsigned char>(value));
            state = "key", value &= 0xFF;
            break;
        case 2:
            result = adc_->WritePwrMon(static_cast<unsigned char>(value));
            state = "pwrmon", value &= 0xFF;
            break;
        case 3:
            result = adc_->WriteLED(static_cast<unsigned short>(value));
            state = "leds", value &= 0xFFFF;
            break;
        default:
            result = adc_->WriteRelay(value);
            state = "relays";
            break;
        }
        if (result != 0) return;
        RC_ASSERT(reachable_);
        RC_ASSERT(card_->State(state).value_or(-1) == static_cast<long long>(value));
    }

    // A request that gets no answer ends when its driver does: the application
    // sees a failure, never a value, and its variable keeps what it held.
    void Stalled()
    {
        if (!card_->Alive() || card_->State("open").value_or(0) < 1) return;
        RC_ASSERT(card_->World("stall"));
        float tem = -1234.5f;
        int result = 0;
        std::thread waiting([&] { result = adc_->ReadTem(tem, static_cast<int>(sensor_)); });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (card_->State("held").value_or(1) < 1 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        card_->Kill();
        reachable_ = false;
        ++seen_.stalls;
        waiting.join();
        RC_ASSERT(result != 0);
        RC_ASSERT(tem == -1234.5f);
    }

    struct Acquisition {
        std::size_t points = 0;
        std::vector<std::uint32_t> word1, word2;
    };

    TrueCard* card_;
    std::unique_ptr<CADC> adc_;
    bool reachable_ = true;  // the facade's device is served by a live driver
    std::optional<Acquisition> acquisition_;
    TemperatureSensor sensor_ = TemperatureSensor::Pt100;
    double celsius_ = adccard::kDefaultCelsius;
    bool corrupt_ = false;
    std::uint8_t switchStatus_ = adccard::kDefaultSwitchStatus;
    bool shortAnswer_ = false;
    bool overstated_ = false;
    std::vector<adc_ulong> d1_, d2_;
    Counts seen_;
};

void RunSchedule(TrueCard& card, const std::vector<Step>& steps)
{
    Oracle oracle(card);
    for (const Step& step : steps) oracle.Run(step);
    // What the schedules reached, printed with each run's result.
    RC_CLASSIFY(oracle.Seen().goodReads > 0, "data read as good");
    RC_CLASSIFY(oracle.Seen().failedReads > 0, "data read refused");
    RC_CLASSIFY(oracle.Seen().goodTemperatures > 0, "temperature read as good");
    RC_CLASSIFY(oracle.Seen().kills > 0, "driver killed");
    RC_CLASSIFY(oracle.Seen().stalls > 0, "request stalled");
}

// ---- the ISA register card ---------------------------------------------------

// The ISA card's world is the port-level model's: port accesses refused, an
// acquisition ending at a state read or when fired, the state byte it answers
// while it runs, and the temperature word it presents.
rc::Gen<std::string> IsaWorldCommand()
{
    namespace gen = rc::gen;
    auto number = [](const char* name, int low, int high) {
        return gen::map(gen::inRange(low, high),
                        [name](int v) { return std::string(name) + " " + std::to_string(v); });
    };
    return gen::weightedOneOf<std::string>({
        {4, number("refuse", 1, 40)},
        {3, number("complete-after", 0, 5)},
        {3, gen::just<std::string>("fire")},
        {1, number("running-state", 0, 256)},
        {3, number("temperature-word", 0, 0x10000)},
    });
}

rc::Gen<std::vector<Step>> IsaSchedule()
{
    namespace gen = rc::gen;
    auto step = gen::apply(
        [](int act, std::string command, int trig, long long length, long long accumulations, int kind) {
            Step s;
            const Act acts[] = {Act::World,   Act::Config, Act::Start, Act::Acquire,  Act::Stop,
                                Act::StopAll, Act::Poll,   Act::Read,  Act::ReadNull, Act::ReadTem};
            s.act = acts[act];
            s.command = std::move(command);
            s.a = trig;
            s.b = length;
            s.c = s.act == Act::ReadTem ? kind : accumulations;
            return s;
        },
        gen::weightedElement<int>(
            {{8, 0}, {2, 1}, {2, 2}, {5, 3}, {1, 4}, {1, 5}, {4, 6}, {4, 7}, {1, 8}, {3, 9}}),
        IsaWorldCommand(), gen::inRange(0, 2),
        gen::element<long long>(128, 1, 200, 1000, 4096, 16300, 40000, -5),
        gen::element<long long>(1, 0, 2, 16, 255, 65535, 70000), gen::inRange(201, 204));
    return gen::scale(0.5, gen::container<std::vector<Step>>(step));
}

class IsaOracle {
public:
    explicit IsaOracle(std::uint32_t seed) : seed_(seed), isa_(seed), d1_(kArray), d2_(kArray)
    {
        ports_.Attach(isa_, kBase, IsaCardModel::kRegisters);
    }

    void Run(const Step& step)
    {
        switch (step.act) {
        case Act::World:
            World(step.command);
            break;
        case Act::Config:
            adc_.ADConfig(static_cast<char>(step.a), kBase, kAdcIsaCard);
            break;
        case Act::Start:
            Start(step);
            break;
        case Act::Acquire:
            Start(step);
            for (int i = 0; i < 6 && adc_.IsAcqOver() == 0; ++i) {}
            Poll();
            Read();
            break;
        case Act::Stop:
            if (adc_.ADStop() == 0) acquisition_.reset();
            break;
        case Act::StopAll:
            if (adc_.ADStopAll() == 0) acquisition_.reset();
            break;
        case Act::Poll:
            Poll();
            break;
        case Act::Read:
            Read();
            break;
        case Act::ReadNull:
            RC_ASSERT(adc_.DataRead(nullptr, d2_.data()) != 0);
            break;
        case Act::ReadTem:
            ReadTem(static_cast<int>(step.c));
            break;
        default:
            break;
        }
    }

private:
    static constexpr int kBase = 0x240;

    void World(const std::string& command)
    {
        std::istringstream in(command);
        std::string verb;
        long long n = 0;
        in >> verb >> n;
        if (verb == "refuse") ports_.RefuseAccess(ports_.AccessCount() + static_cast<std::uint64_t>(n) - 1);
        if (verb == "complete-after") isa_.SetStateReadsUntilOver(static_cast<std::uint32_t>(n));
        if (verb == "fire") isa_.EndAcquisition();
        if (verb == "running-state") isa_.SetRunningState(static_cast<std::uint8_t>(n));
        if (verb == "temperature-word") isa_.SetTemperatureWord(static_cast<std::uint16_t>(n)), word_ = n;
    }

    void Start(const Step& step)
    {
        acquisition_.reset();
        if (adc_.ADStart(static_cast<char>(step.a), static_cast<adc_long>(step.b),
                         static_cast<adc_long>(step.c), kBase, kAdcIsaCard) != 0)
            return;
        const adccard::CardKind& kind = adccard::CardKindOf(kAdcIsaCard);
        Truth t;
        t.points = static_cast<std::size_t>(adccard::PointsDelivered(kind, kind.length.Clamp(step.b)));
        t.accumulations =
            static_cast<std::uint32_t>(adccard::AccumulationsRun(kind, kind.accumulations.Clamp(step.c)));
        RC_ASSERT(adc_.GetAdAcqlen() == static_cast<adc_long>(t.points));
        acquisition_ = t;
    }

    void Poll()
    {
        if (adc_.IsAcqOver() == 1) RC_ASSERT(!isa_.Running());
    }

    void Read()
    {
        std::fill(d1_.begin(), d1_.end(), kUntouched);
        std::fill(d2_.begin(), d2_.end(), kUntouched);
        if (adc_.DataRead(d1_.data(), d2_.data()) != 0) return;
        RC_ASSERT(acquisition_.has_value());
        const Truth& t = *acquisition_;
        for (std::uint32_t i = 0; i < t.points; ++i) {
            const std::uint32_t w1 = t.accumulations * IsaCardModel::Sample(seed_, 0, i);
            const std::uint32_t w2 = t.accumulations * IsaCardModel::Sample(seed_, 1, i);
            if (d1_[i] != w1 || d2_[i] != w2)
                RC_FAIL("point " + std::to_string(i) + " of " + std::to_string(t.points) + " reads (" +
                        std::to_string(d1_[i]) + ", " + std::to_string(d2_[i]) + "), the card holds (" +
                        std::to_string(w1) + ", " + std::to_string(w2) + ")");
        }
        for (std::size_t i = t.points; i < kArray; ++i)
            RC_ASSERT(d1_[i] == kUntouched && d2_[i] == kUntouched);
    }

    void ReadTem(int kind)
    {
        float tem = -1234.5f;
        if (adc_.ReadTem(tem, kind) != 0) {
            RC_ASSERT(tem == -1234.5f);
            return;
        }
        const auto sensor = static_cast<TemperatureSensor>(kind);
        const auto word = static_cast<std::uint32_t>(word_);
        RC_ASSERT(sensor != TemperatureSensor::Tsic506 || ParityHolds(word));
        RC_ASSERT(tem == Celsius(sensor, word));
    }

    struct Truth {
        std::size_t points = 0;
        std::uint32_t accumulations = 0;
    };

    std::uint32_t seed_;
    SimWdmCard wdm_;
    SimPortSpace ports_;
    IsaCardModel isa_;
    AdcPlatform platform_{wdm_.Driver(), ports_};
    CADC adc_{platform_};
    long long word_ = 0;
    std::optional<Truth> acquisition_;
    std::vector<adc_ulong> d1_, d2_;
};

// ---- the properties ----------------------------------------------------------

RC_GTEST_PROP(TruthOracle, EveryGoodValueOfTheIsaCardIsTheTruth, ())
{
    const auto seed = *rc::gen::inRange<std::uint32_t>(1, 100000);
    const auto steps = *IsaSchedule();
    IsaOracle oracle(seed);
    for (const Step& step : steps) oracle.Run(step);
}

RC_GTEST_PROP(TruthOracle, EveryGoodValueOfTheSimulatedCardIsTheTruth, ())
{
    const auto seed = *rc::gen::inRange<std::uint32_t>(1, 100000);
    const auto steps = *Schedule(false);
    InProcessCard card(seed);
    RunSchedule(card, steps);
}

// One driver serves every schedule of a run, reset between them, and is
// started again wherever a schedule killed it.
DriverCard& SharedDriverCard()
{
    static DriverCard card(7);
    return card;
}

TEST(TruthOracle, EveryGoodValueOfTheDriverServedCardIsTheTruth)
{
    if (SharedDriverCard().Unavailable()) GTEST_SKIP() << SharedDriverCard().Why();
    rc::detail::checkGTest([] {
        const auto steps = *Schedule(true);
        DriverCard& card = SharedDriverCard();
        card.Restart();
        RC_ASSERT(card.World("reset"));
        RunSchedule(card, steps);
    });
}

}  // namespace
}  // namespace adccardtest
