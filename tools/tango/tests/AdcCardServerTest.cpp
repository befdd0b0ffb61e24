// adc-tango-server as clients meet it: a server process on loopback, without a
// database (its devices and properties from a file, or -nodb), reached through
// TANGO's C++ client library. The card is the in-process simulated card, or the
// one adc-card-driverd serves, whose world side the tests drive.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>
#include <tango.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "AdcControlCodes.h"
#include "CADC.h"
#include "CardKind.h"
#include "DriverProcess.h"
#include "IsaCardModel.h"
#include "LegacyCardModel.h"
#include "ServerProcess.h"
#include "SimPortSpace.h"
#include "SimWdmCard.h"

using adctango::ServerProcess;
using namespace std::chrono_literals;

namespace {

constexpr char kDevice[] = "test/adc/1";

int Millis(int ms) { return ms * ServerProcess::Slowdown(); }

std::unique_ptr<Tango::DeviceProxy> Proxy(const ServerProcess& server, const char* device = kDevice)
{
    std::string address = server.Address(device);
    auto proxy = std::make_unique<Tango::DeviceProxy>(address);
    proxy->set_timeout_millis(Millis(3000));
    return proxy;
}

template <class T>
void Write(Tango::DeviceProxy& card, const char* name, T value)
{
    Tango::DeviceAttribute attribute(name, value);
    card.write_attribute(attribute);
}

template <class T>
T Read(Tango::DeviceProxy& card, const char* name)
{
    Tango::DeviceAttribute attribute = card.read_attribute(name);
    T value{};
    attribute >> value;
    return value;
}

// The whole text of a DevFailed, every level of it.
std::string Text(const Tango::DevFailed& failed)
{
    std::string text;
    for (CORBA::ULong i = 0; i < failed.errors.length(); ++i)
        text += std::string(failed.errors[i].reason.in()) + ": " + failed.errors[i].desc.in() + "\n";
    return text;
}

// Runs `call` and answers the text of the DevFailed it threw, or "" if none.
template <class F>
std::string Refusal(F&& call)
{
    try {
        call();
    } catch (const Tango::DevFailed& failed) {
        return Text(failed);
    }
    return "";
}

struct Image {
    long x = 0, y = 0;
    std::vector<Tango::DevULong> words;
};

Image ReadData(Tango::DeviceProxy& card)
{
    Tango::DeviceAttribute attribute = card.read_attribute("Data");
    Image image;
    image.x = attribute.get_dim_x();
    image.y = attribute.get_dim_y();
    attribute >> image.words;
    return image;
}

Tango::DevState WaitForState(Tango::DeviceProxy& card, Tango::DevState wanted, int ms = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Millis(ms));
    Tango::DevState state = card.state();
    while (state != wanted && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        state = card.state();
    }
    return state;
}

// What CADC reads in this process for the first acquisition on a fresh
// simulated card of that seed: word 1 of every point, then word 2.
std::vector<Tango::DevULong> Reference(int cardType, std::uint32_t seed, long length, long accumulations)
{
    SimWdmCard wdm(seed);
    SimPortSpace ports;
    IsaCardModel isa(seed);
    LegacyCardModel legacy(seed);
    AdcPlatform portPlatform(wdm.Driver(), ports);
    AdcPlatform* platform = &wdm.Platform();
    if (cardType == kAdcIsaCard) ports.Attach(isa, 0x240, IsaCardModel::kRegisters);
    if (cardType == kAdcLegacyCard) ports.Attach(legacy, 0x240, LegacyCardModel::kPorts);
    if (cardType != kAdcWdmCard) platform = &portPlatform;
    CADC adc(*platform);
    EXPECT_EQ(adc.ADConfig(0, 0x240, cardType), 0);
    EXPECT_EQ(adc.ADStart(0, length, accumulations, 0x240, cardType), 0);
    for (int i = 0; i < 1000 && adc.IsAcqOver() != 1; ++i) {}
    const auto points =
        static_cast<std::size_t>(adccard::PointsDelivered(adccard::CardKindOf(cardType), length));
    std::vector<adc_ulong> one(points), two(points);
    EXPECT_EQ(adc.DataRead(one.data(), two.data()), 0);
    one.resize(static_cast<std::size_t>(adc.GetAdAcqlen()));
    two.resize(one.size());
    std::vector<Tango::DevULong> words(one.begin(), one.end());
    words.insert(words.end(), two.begin(), two.end());
    return words;
}

ServerProcess::Options Simulated(int cardType = kAdcWdmCard, const char* seed = "7")
{
    ServerProcess::Options o;
    o.devices = {{kDevice, {{"Simulated", seed}, {"CardType", std::to_string(cardType)}}}};
    return o;
}

// ---- the simulated card, without a database --------------------------------------

struct CardCase {
    int cardType;
    long length;
    long accumulations;
};

// Named by its card kind (gtest would otherwise print the bytes of its padding).
void PrintTo(const CardCase& c, std::ostream* out)
{
    *out << adccard::CardKindOf(c.cardType).name << " " << c.length << "x" << c.accumulations;
}

class AcquireOnEachCard : public ::testing::TestWithParam<CardCase> {};

// Acquire's answer, Data's image and what CADC reads for the same seed are the
// same words, in the same order: word 1 in row 0, word 2 in row 1.
TEST_P(AcquireOnEachCard, DeliversWhatTheCardLibraryReads)
{
    const CardCase c = GetParam();
    ServerProcess server(Simulated(c.cardType));
    ASSERT_TRUE(server.Running()) << server.Why();
    auto card = Proxy(server);
    EXPECT_EQ(card->state(), Tango::ON) << card->status();
    Write(*card, "Length", Tango::DevLong(c.length));
    Write(*card, "Accumulations", Tango::DevLong(c.accumulations));

    Tango::DeviceData in;
    in << Tango::DevDouble(5.0 * ServerProcess::Slowdown());
    std::vector<Tango::DevULong> acquired;
    card->command_inout("Acquire", in) >> acquired;

    const std::vector<Tango::DevULong> expected = Reference(c.cardType, 7, c.length, c.accumulations);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(acquired, expected);
    const Image image = ReadData(*card);
    EXPECT_EQ(image.y, 2);
    EXPECT_EQ(image.x, static_cast<long>(expected.size() / 2));
    EXPECT_EQ(image.words, expected);
    EXPECT_EQ(Read<Tango::DevLong64>(*card, "AcquisitionCount"), 1);
    EXPECT_EQ(card->state(), Tango::ON);
}

INSTANTIATE_TEST_SUITE_P(Cards, AcquireOnEachCard,
                         ::testing::Values(CardCase{kAdcWdmCard, 1024, 16}, CardCase{kAdcIsaCard, 300, 2},
                                           CardCase{kAdcLegacyCard, 2000, 3}),
                         [](const ::testing::TestParamInfo<CardCase>& param) {
                             return std::string(adccard::CardKindOf(param.param.cardType).name);
                         });

// Each device shows its own card kind's ranges as the settings' limits, takes
// both ends, and refuses a value past either (TANGO checks the limits), leaving
// the setting as it was.
TEST(AdcCardServer, TheSettingsLimitsAreTheCardKindsRanges)
{
    ServerProcess::Options o;
    o.devices = {{"test/adc/1", {{"Simulated", "7"}}},
                 {"test/adc/2", {{"Simulated", "7"}, {"CardType", "301"}}}};
    ServerProcess server(o);
    ASSERT_TRUE(server.Running()) << server.Why();
    for (const auto& [device, cardType] :
         {std::pair{"test/adc/1", kAdcWdmCard}, {"test/adc/2", kAdcLegacyCard}}) {
        const adccard::CardKind& kind = adccard::CardKindOf(cardType);
        auto card = Proxy(server, device);
        for (const auto& [setting, range] : {std::pair{"Length", kind.length},
                                             {"Accumulations", kind.accumulations},
                                             {"Trigger", kind.trigger}}) {
            SCOPED_TRACE(std::string(kind.name) + " " + setting);
            Tango::AttributeInfoEx info = card->get_attribute_config(setting);
            EXPECT_EQ(info.min_value, std::to_string(range.lowest));
            EXPECT_EQ(info.max_value, std::to_string(range.highest));
            Write(*card, setting, Tango::DevLong(range.lowest));
            EXPECT_EQ(Read<Tango::DevLong>(*card, setting), range.lowest);
            Write(*card, setting, Tango::DevLong(range.highest));
            for (const long long outside : {range.lowest - 1, range.highest + 1}) {
                const std::string refusal =
                    Refusal([&] { Write(*card, setting, static_cast<Tango::DevLong>(outside)); });
                EXPECT_NE(refusal.find("API_WAttrOutsideLimit"), std::string::npos)
                    << outside << ": " << refusal;
            }
            EXPECT_EQ(Read<Tango::DevLong>(*card, setting), range.highest);
        }
        EXPECT_EQ(Read<Tango::DevLong64>(*card, "AcquisitionCount"), 0);
        EXPECT_EQ(card->state(), Tango::ON);
    }
}

// What a client may get wrong: each a DevFailed, and the server serves on.
TEST(AdcCardServer, BadRequestsAreRefusedAndTheServerServesOn)
{
    ServerProcess server(Simulated(kAdcIsaCard));
    ASSERT_TRUE(server.Running()) << server.Why();
    auto card = Proxy(server);
    const struct {
        const char* what;
        std::function<void()> call;
        const char* says;
    } cases[] = {
        {"unknown sensor", [&] { Write(*card, "Sensor", std::string("thermocouple")); }, "unknown sensor"},
        {"a string for a number", [&] { Write(*card, "Length", std::string("1024")); }, ""},
        {"a read-only attribute", [&] { Write(*card, "Temperature", Tango::DevDouble(20)); }, "not writable"},
        {"a read-only image", [&] { Write(*card, "AcquisitionCount", Tango::DevLong64(3)); }, "not writable"},
        {"lines the ISA card lacks", [&] { Write(*card, "LED", Tango::DevUShort(1)); },
         "no peripheral lines"},
        {"reading them", [&] { Read<Tango::DevULong>(*card, "Relay"); }, "no peripheral lines"},
        {"an unknown command", [&] { card->command_inout("Explode"); }, "Explode"},
        {"Acquire without a limit", [&] { card->command_inout("Acquire"); }, ""},
        {"Acquire, no time at all",
         [&] {
             Tango::DeviceData in;
             in << Tango::DevDouble(0);
             card->command_inout("Acquire", in);
         },
         "time limit"},
        {"Acquire, a NaN limit",
         [&] {
             Tango::DeviceData in;
             in << Tango::DevDouble(NAN);
             card->command_inout("Acquire", in);
         },
         "time limit"},
    };
    for (const auto& c : cases) {
        const std::string refusal = Refusal(c.call);
        EXPECT_FALSE(refusal.empty()) << c.what << " was not refused";
        EXPECT_NE(refusal.find(c.says), std::string::npos) << c.what << ": " << refusal;
    }
    EXPECT_EQ(Read<std::string>(*card, "Sensor"), "pt100");
    EXPECT_EQ(Read<Tango::DevLong64>(*card, "AcquisitionCount"), 0);
    EXPECT_EQ(card->state(), Tango::ON) << card->status();
}

// The legacy card has a PT100 only; the other sensors are not a temperature of it.
TEST(AdcCardServer, ASensorTheCardLacksIsRefused)
{
    ServerProcess server(Simulated(kAdcLegacyCard));
    ASSERT_TRUE(server.Running()) << server.Why();
    auto card = Proxy(server);
    EXPECT_NE(Refusal([&] { Write(*card, "Sensor", std::string("tsic")); }).find("has no TSic"),
              std::string::npos);
    const double celsius = Read<Tango::DevDouble>(*card, "Temperature");
    EXPECT_GT(celsius, 0);
    EXPECT_LT(celsius, 60);
}

// Bad properties end the server at start, with status 1 and the property
// named, rather than serve a card other than the one meant.
TEST(AdcCardServer, BadPropertiesEndTheServerAtStart)
{
    const struct {
        const char* property;
        const char* value;
        const char* says;
    } cases[] = {
        {"CardType", "abc", "CardType \"abc\" is not a whole number"},
        {"CardType", "302.7", "CardType \"302.7\" is not a whole number"},
        {"CardType", "999", "CardType 999 is no card type"},
        {"PortBase", "-3", "PortBase -3 is outside 0 to 0xFFFF"},
        {"Sensor", "nosuch", "Sensor \"nosuch\" is no sensor"},
        {"Simulated", "maybe", "Simulated \"maybe\" is neither a seed"},
    };
    for (const auto& c : cases) {
        ServerProcess::Options o = Simulated();
        o.devices[0].properties[c.property] = c.value;
        ServerProcess server(o);
        EXPECT_FALSE(server.Running()) << c.property;
        EXPECT_TRUE(WIFEXITED(server.ExitStatus()) && WEXITSTATUS(server.ExitStatus()) == 1)
            << c.property << ": status " << server.ExitStatus();
        EXPECT_NE(server.Output().find(c.says), std::string::npos) << c.property << ": " << server.Output();
    }
}

// A second server on the device file a running one serves is refused at once:
// the file is the first one's database, which it rewrites.
TEST(AdcCardServer, AServersFileServesOneServer)
{
    ServerProcess first(Simulated());
    ASSERT_TRUE(first.Running()) << first.Why();
    ServerProcess::Options o = Simulated();
    o.file = first.File();
    ServerProcess second(o);
    EXPECT_FALSE(second.Running());
    EXPECT_TRUE(WIFEXITED(second.ExitStatus()) && WEXITSTATUS(second.ExitStatus()) == 1)
        << second.ExitStatus();
    EXPECT_NE(second.Output().find("served by another adc-tango-server"), std::string::npos)
        << second.Output();
    EXPECT_EQ(Proxy(first)->state(), Tango::ON);
}

// ---- events ----------------------------------------------------------------------------

class Collector : public Tango::CallBack {
public:
    void push_event(Tango::EventData* event) override
    {
        std::lock_guard<std::mutex> hold(lock);
        if (event->err) {
            ++errors;
            return;
        }
        if (event->attr_name.find("/data") != std::string::npos ||
            event->attr_name.find("/Data") != std::string::npos) {
            std::vector<Tango::DevULong> words;
            *event->attr_value >> words;
            data.push_back(words);
        } else {
            Tango::DevState state;
            *event->attr_value >> state;
            states.push_back(state);
        }
    }
    void push_event(Tango::DataReadyEventData* event) override
    {
        std::lock_guard<std::mutex> hold(lock);
        if (event->err)
            ++errors;
        else
            ready.push_back(event->ctr);
    }
    // Waits (bounded) until `count` acquisitions' data and data-ready events came.
    void WaitFor(std::size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Millis(5000));
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard<std::mutex> hold(lock);
                if (data.size() >= count && ready.size() >= count) return;
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    std::mutex lock;
    std::vector<std::vector<Tango::DevULong>> data;
    std::vector<long> ready;
    std::vector<Tango::DevState> states;
    int errors = 0;
};

// Every acquisition's data arrive once, in order, whole, and as Data reads them;
// the State's change to RUNNING and back is pushed too.
TEST(AdcCardServer, EveryAcquisitionIsPushedOnce)
{
    ServerProcess server(Simulated());
    ASSERT_TRUE(server.Running()) << server.Why();
    auto card = Proxy(server);
    Write(*card, "Length", Tango::DevLong(512));
    Collector events;
    const int data = card->subscribe_event("Data", Tango::CHANGE_EVENT, &events);
    const int ready = card->subscribe_event("Data", Tango::DATA_READY_EVENT, &events);
    const int state = card->subscribe_event("State", Tango::CHANGE_EVENT, &events);
    {
        // A change event's subscription brings the value as it is: no acquisition.
        std::lock_guard<std::mutex> hold(events.lock);
        events.data.clear();
        events.states.clear();
    }
    constexpr int kAcquisitions = 5;
    std::vector<std::vector<Tango::DevULong>> read;
    for (int i = 0; i < kAcquisitions; ++i) {
        card->command_inout("Start");
        ASSERT_EQ(WaitForState(*card, Tango::ON), Tango::ON) << card->status();
        read.push_back(ReadData(*card).words);
    }
    events.WaitFor(kAcquisitions);
    std::this_thread::sleep_for(std::chrono::milliseconds(Millis(100)));
    card->unsubscribe_event(data);
    card->unsubscribe_event(ready);
    card->unsubscribe_event(state);

    std::lock_guard<std::mutex> hold(events.lock);
    EXPECT_EQ(events.errors, 0);
    EXPECT_EQ(events.ready, (std::vector<long>{1, 2, 3, 4, 5}));
    ASSERT_EQ(events.data.size(), std::size_t(kAcquisitions));
    for (int i = 0; i < kAcquisitions; ++i) {
        EXPECT_EQ(events.data[i].size(), 2u * 512) << i;
        EXPECT_EQ(events.data[i], read[i]) << "acquisition " << i + 1;
    }
    EXPECT_NE(std::find(events.states.begin(), events.states.end(), Tango::RUNNING), events.states.end());
    ASSERT_FALSE(events.states.empty());
    EXPECT_EQ(events.states.back(), Tango::ON);
}

// Init takes the card again, but the acquisitions go on being numbered from the
// server's start, Data still holds the last one and the settings stay as
// written (as the database keeps them). That every acquisition after it is
// pushed, also to subscriptions made before it, test_conventions.py checks from
// PyTango: a second test holding subscriptions in this process was seen to crash
// TANGO's own client library under valgrind (its keep-alive thread reconnecting
// the first test's channel while a subscription was made).
TEST(AdcCardServer, TheCountTheDataAndTheSettingsGoOnAfterInit)
{
    ServerProcess server(Simulated());
    ASSERT_TRUE(server.Running()) << server.Why();
    auto card = Proxy(server);
    Write(*card, "Length", Tango::DevLong(256));
    auto acquire = [&] {
        card->command_inout("Start");
        ASSERT_EQ(WaitForState(*card, Tango::ON), Tango::ON) << card->status();
    };
    acquire();
    acquire();
    const std::vector<Tango::DevULong> last = ReadData(*card).words;
    card->command_inout("Init");
    EXPECT_EQ(card->state(), Tango::ON) << card->status();
    EXPECT_EQ(Read<Tango::DevLong64>(*card, "AcquisitionCount"), 2);
    EXPECT_EQ(ReadData(*card).words, last);
    EXPECT_EQ(Read<Tango::DevLong>(*card, "Length"), 256);
    acquire();
    EXPECT_EQ(Read<Tango::DevLong64>(*card, "AcquisitionCount"), 3);
    EXPECT_EQ(ReadData(*card).words.size(), 2u * 256);
}

// With -v4 the device's state changes, each acquisition and each setting reach
// TANGO's logging on standard output.
TEST(AdcCardServer, TheDeviceLogsAtTangosTraceLevels)
{
    ServerProcess::Options o = Simulated();
    o.arguments = {"-v4"};
    ServerProcess server(o);
    ASSERT_TRUE(server.Running()) << server.Why();
    auto card = Proxy(server);
    Write(*card, "Length", Tango::DevLong(300));
    card->command_inout("Start");
    ASSERT_EQ(WaitForState(*card, Tango::ON), Tango::ON);
    EXPECT_EQ(Read<Tango::DevLong64>(*card, "AcquisitionCount"), 1);
    server.Stop();
    const std::string said = server.Output();
    for (const char* line :
         {"INFO test/adc/1 serving the WDM card (simulated)", "DEBUG test/adc/1 Length set to 300",
          "DEBUG test/adc/1 acquisition 1 started: 300 points x 1 accumulations",
          "INFO test/adc/1 ON -> RUNNING", "DEBUG test/adc/1 acquisition 1 ended: 300 points",
          "INFO test/adc/1 RUNNING -> ON: Acquisition 1 ended"})
        EXPECT_NE(said.find(line), std::string::npos) << line;
}

// ---- the card a driver serves ---------------------------------------------------------

class DriverCard : public ::testing::Test {
protected:
    // A world-side command. Under valgrind (this process slowed, the driver
    // not) a control write was seen to fail now and then: it is tried again.
    bool World(const std::string& command)
    {
        for (int i = 0; i < 5; ++i) {
            if (driver.World(command)) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    void SetUp() override
    {
        if (driver.Unavailable()) GTEST_SKIP() << driver.Why();
        ASSERT_TRUE(driver.Running()) << driver.Why();
        ServerProcess::Options o;
        o.devices = {{kDevice, {{"DeviceRoot", driver.Root()}}}};
        server = std::make_unique<ServerProcess>(o);
        ASSERT_TRUE(server->Running()) << server->Why();
        card = Proxy(*server);
    }
    adccard::DriverProcess driver;
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<Tango::DeviceProxy> card;
};

// Two clients: while one's acquisition runs, the other's Start is refused,
// saying so, and nothing reaches the card; Stop ends it.
TEST_F(DriverCard, AStartWhileAnAcquisitionRunsIsRefused)
{
    ASSERT_TRUE(World("hold"));
    auto other = Proxy(*server);
    card->command_inout("Start");
    EXPECT_EQ(card->state(), Tango::RUNNING);
    const std::size_t requests = driver.Log().size();
    for (const char* command : {"Start", "Configure", "Acquire"}) {
        const std::string refusal = Refusal([&] {
            Tango::DeviceData in;
            if (std::string(command) == "Acquire") in << Tango::DevDouble(1);
            other->command_inout(command, in);
        });
        EXPECT_NE(refusal.find("API_CommandNotAllowed"), std::string::npos) << command << ": " << refusal;
        EXPECT_NE(refusal.find("not allowed when the device is in RUNNING state"), std::string::npos)
            << refusal;
    }
    // Only the watcher's state polls reached the card meanwhile.
    const std::vector<std::string> log = driver.Log();
    for (std::size_t i = requests; i < log.size(); ++i)
        EXPECT_EQ(log[i].find("start"), std::string::npos) << log[i];
    other->command_inout("Stop");
    EXPECT_EQ(card->state(), Tango::ON);
    EXPECT_EQ(Read<Tango::DevLong64>(*card, "AcquisitionCount"), 0);
}

// Settings written while an acquisition runs are for the next one: the running
// one is read whole at the length it started with.
TEST_F(DriverCard, SettingsWrittenDuringAnAcquisitionAreForTheNext)
{
    ASSERT_TRUE(World("hold"));
    Write(*card, "Length", Tango::DevLong(1024));
    card->command_inout("Start");
    Write(*card, "Length", Tango::DevLong(200));
    ASSERT_TRUE(World("end"));
    ASSERT_EQ(WaitForState(*card, Tango::ON), Tango::ON) << card->status();
    const Image image = ReadData(*card);
    EXPECT_EQ(image.x, 1024);
    EXPECT_EQ(image.words.size(), 2u * 1024);
    EXPECT_EQ(Read<Tango::DevLong>(*card, "Length"), 200);
}

// A held acquisition that Acquire's limit ends is stopped and reported.
TEST_F(DriverCard, AcquireStopsAnAcquisitionThatOutlivesItsLimit)
{
    ASSERT_TRUE(World("hold"));
    Tango::DeviceData in;
    in << Tango::DevDouble(0.2);
    const std::string refusal = Refusal([&] { card->command_inout("Acquire", in); });
    EXPECT_NE(refusal.find("did not end within"), std::string::npos) << refusal;
    EXPECT_EQ(card->state(), Tango::ON);
}

// A saturated sensor is no temperature: the reading is INVALID, with no value.
TEST_F(DriverCard, ASaturatedSensorIsAnInvalidReading)
{
    // From the card, not from the server's polling of it (up to 3 s old).
    card->set_source(Tango::DEV);
    ASSERT_TRUE(World("temperature 31.5"));
    EXPECT_NEAR(Read<Tango::DevDouble>(*card, "Temperature"), 31.5, 0.5);
    ASSERT_TRUE(World("temperature 400"));  // past the PT100's span
    Tango::DeviceAttribute reading = card->read_attribute("Temperature");
    EXPECT_EQ(reading.get_quality(), Tango::ATTR_INVALID);
    reading.reset_exceptions(Tango::DeviceAttribute::isempty_flag);
    EXPECT_TRUE(reading.is_empty());
}

// The peripheral lines go to the card and back.
TEST_F(DriverCard, PeripheralLinesReachTheCard)
{
    Write(*card, "LED", Tango::DevUShort(0x1234));
    Write(*card, "Relay", Tango::DevULong(0x123456));
    EXPECT_EQ(Read<Tango::DevUShort>(*card, "LED"), 0x1234);
    EXPECT_EQ(Read<Tango::DevULong>(*card, "Relay"), 0x123456u);
    EXPECT_EQ(driver.Status("leds"), 0x1234);
    EXPECT_NE(
        Refusal([&] { Write(*card, "Relay", Tango::DevULong(0x1000000)); }).find("API_WAttrOutsideLimit"),
        std::string::npos);
    EXPECT_EQ(Read<Tango::DevULong>(*card, "Relay"), 0x123456u);
}

// A line the driver refuses is told as a failed line, in the refusal and in
// LastStatusName, not as the failed stop its status code also means.
TEST_F(DriverCard, AFailedLineIsNamedAsALine)
{
    ASSERT_TRUE(World("refuse-code " + std::to_string(AdcControl::WriteLED)));
    const std::string refusal = Refusal([&] { Write(*card, "LED", Tango::DevUShort(1)); });
    EXPECT_NE(refusal.find("reading or writing a line failed"), std::string::npos) << refusal;
    EXPECT_EQ(Read<Tango::DevLong>(*card, "LastStatus"), 105);
    EXPECT_EQ(Read<std::string>(*card, "LastStatusName").find("stopping"), std::string::npos);
}

// The driver stopped under the server: FAULT with the reason, commands refused;
// a driver serving again in the same place: the server takes the card again.
TEST_F(DriverCard, ACardLostIsAFaultUntilItIsBack)
{
    const std::string root = driver.Root();
    driver.Stop();
    EXPECT_EQ(WaitForState(*card, Tango::FAULT), Tango::FAULT);
    EXPECT_NE(card->status().find("failed"), std::string::npos) << card->status();
    const std::string refusal = Refusal([&] { card->command_inout("Start"); });
    EXPECT_NE(refusal.find("FAULT"), std::string::npos) << refusal;

    adccard::DriverProcess::Options again;
    again.root = root;
    adccard::DriverProcess back(again);
    ASSERT_TRUE(back.Running()) << back.Why();
    EXPECT_EQ(WaitForState(*card, Tango::ON), Tango::ON) << card->status();
    Tango::DeviceData in;
    in << Tango::DevDouble(5.0 * ServerProcess::Slowdown());
    std::vector<Tango::DevULong> words;
    card->command_inout("Acquire", in) >> words;
    EXPECT_EQ(words.size(), 2u * 1024);
}

// The admin device's logging commands send a device's log to a file at the
// level asked: a fault is told at INFO, an acquisition only at DEBUG.
TEST_F(DriverCard, TheLoggingCommandsReachTheDevicesLog)
{
    std::string adminName = server->Address("dserver/adc-tango-server/test");
    Tango::DeviceProxy admin(adminName);
    // TANGO lowers a target's name, its path too: a folder named in lower case.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("adc-tango-log-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    struct Remove {
        std::filesystem::path path;
        ~Remove() { std::filesystem::remove_all(path); }
    } remove{folder};
    const std::string file = (folder / "device.log").string();
    Tango::DevVarStringArray target;
    target.length(2);
    target[0] = CORBA::string_dup(kDevice);
    target[1] = CORBA::string_dup(("file::" + file).c_str());
    Tango::DeviceData in;
    in << target;
    admin.command_inout("AddLoggingTarget", in);
    Tango::DevVarLongStringArray levels;
    levels.lvalue.length(1);
    levels.lvalue[0] = 4;  // INFO
    levels.svalue.length(1);
    levels.svalue[0] = CORBA::string_dup(kDevice);
    Tango::DeviceData level;
    level << levels;
    admin.command_inout("SetLoggingLevel", level);
    Tango::DeviceData limit;
    limit << Tango::DevDouble(5.0 * ServerProcess::Slowdown());
    card->command_inout("Acquire", limit);
    driver.Stop();
    ASSERT_EQ(WaitForState(*card, Tango::FAULT), Tango::FAULT);
    server->Stop();
    std::ifstream log(file);
    const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find("FAULT: "), std::string::npos) << logged;
    EXPECT_EQ(logged.find("acquisition 1 ended"), std::string::npos) << logged;
}

// A server killed in the middle of an acquisition: the client's next call fails
// within its time limit naming the device; the server started again, the same
// proxy works, and its first acquisition is whole.
TEST_F(DriverCard, AServerKilledAndStartedAgainServesTheSameProxy)
{
    ASSERT_TRUE(World("hold"));
    card->command_inout("Start");
    ::kill(server->Pid(), SIGKILL);
    server->Stop();
    card->set_timeout_millis(Millis(1000));
    const auto before = std::chrono::steady_clock::now();
    const std::string refusal = Refusal([&] { card->read_attribute("Data"); });
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(Millis(3000)));
    EXPECT_NE(refusal.find(kDevice), std::string::npos) << refusal;

    // The killed server's card file is closed by the kernel: the card is free.
    ASSERT_TRUE(World("complete-after 3"));
    ASSERT_TRUE(World("end"));
    ASSERT_TRUE(server->Start()) << server->Why();
    card->set_timeout_millis(Millis(3000));
    // The client library tries a lost device again at most once a second.
    std::string last;
    for (int i = 0; i < 50; ++i) {
        last = Refusal([&] { Write(*card, "Length", Tango::DevLong(2048)); });
        if (last.empty()) break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(last, "");
    Tango::DeviceData in;
    in << Tango::DevDouble(5.0 * ServerProcess::Slowdown());
    std::vector<Tango::DevULong> words;
    card->command_inout("Acquire", in) >> words;
    EXPECT_EQ(words.size(), 2u * 2048);
    EXPECT_EQ(ReadData(*card).words, words);
}

// Two clients flooding the server with commands and reads at once: each answer
// is a success or a DevFailed, no read sees half an acquisition, and the server
// serves on.
TEST_F(DriverCard, AFloodFromTwoClientsLeavesTheServerWhole)
{
    ASSERT_TRUE(World("complete-after 2"));
    std::atomic<int> halves{0}, others{0};
    auto flood = [&](unsigned seed) {
        auto client = Proxy(*server);
        client->set_timeout_millis(Millis(10000));
        for (int i = 0; i < 60; ++i) {
            const unsigned pick = (seed * 7919u + static_cast<unsigned>(i) * 104729u) % 6;
            try {
                switch (pick) {
                case 0:
                    client->command_inout("Start");
                    break;
                case 1:
                    client->command_inout("Stop");
                    break;
                case 2: {
                    const Image image = ReadData(*client);
                    if (image.words.size() != static_cast<std::size_t>(image.x * image.y) ||
                        (image.y != 0 && image.y != 2))
                        ++halves;
                    break;
                }
                case 3:
                    Write(*client, "Length", Tango::DevLong(i % 2 ? 128 + i : 16301));
                    break;
                case 4: {
                    Tango::DeviceData in;
                    in << Tango::DevDouble(2.0 * ServerProcess::Slowdown());
                    client->command_inout("Acquire", in);
                    break;
                }
                default:
                    client->read_attribute("Temperature");
                    break;
                }
            } catch (const Tango::DevFailed& failed) {
                const std::string text = Text(failed);
                if (text.find("API_DeviceTimedOut") != std::string::npos ||
                    text.find("API_CorbaException") != std::string::npos)
                    ++others;
            }
        }
    };
    std::thread one(flood, 1), two(flood, 2);
    one.join();
    two.join();
    EXPECT_EQ(halves, 0);
    EXPECT_EQ(others, 0) << "requests timed out or the connection failed";
    card->command_inout("Stop");
    EXPECT_EQ(card->state(), Tango::ON) << card->status();
    EXPECT_TRUE(server->Running());
}

// A Simulated that does not say yes serves the real card: DeviceRoot's, or
// the system's, which is a FAULT where no driver serves one, never the
// simulated card as good.
TEST(AdcCardServerNoDatabase, ASimulatedThatSaysNoServesTheRealCard)
{
    adccard::DriverProcess driver;
    if (driver.Unavailable()) GTEST_SKIP() << driver.Why();
    ASSERT_TRUE(driver.Running()) << driver.Why();
    for (const char* no : {"none", "false", "no", "OFF"}) {
        SCOPED_TRACE(no);
        {
            ServerProcess::Options o;
            o.devices = {{kDevice, {{"Simulated", no}, {"DeviceRoot", driver.Root()}}}};
            ServerProcess server(o);
            ASSERT_TRUE(server.Running()) << server.Why();
            auto card = Proxy(server);
            EXPECT_EQ(card->state(), Tango::ON) << card->status();
            EXPECT_EQ(card->status().find("simulated"), std::string::npos) << card->status();
            const std::size_t requests = driver.Log().size();
            Tango::DeviceData in;
            in << Tango::DevDouble(5.0 * ServerProcess::Slowdown());
            std::vector<Tango::DevULong> words;
            card->command_inout("Acquire", in) >> words;
            EXPECT_EQ(words.size(), 2u * 1024);
            EXPECT_GT(driver.Log().size(), requests);
        }
        ServerProcess::Options o;
        o.devices = {{kDevice, {{"Simulated", no}}}};
        o.environment = {"ADC_DEVICE_ROOT=" + driver.Root() + "/nothing-here"};
        ServerProcess server(o);
        ASSERT_TRUE(server.Running()) << server.Why();
        EXPECT_EQ(Proxy(server)->state(), Tango::FAULT);
    }
}

// -nodb -dlist: no properties, so the system platform, which ADC_DEVICE_ROOT
// points at the driver's folder.
TEST(AdcCardServerNoDatabase, ServesTheSystemsCard)
{
    adccard::DriverProcess driver;
    if (driver.Unavailable()) GTEST_SKIP() << driver.Why();
    ASSERT_TRUE(driver.Running()) << driver.Why();
    ServerProcess::Options o;
    o.devices = {{kDevice, {}}};
    o.noDatabase = true;
    o.environment = {"ADC_DEVICE_ROOT=" + driver.Root()};
    ServerProcess server(o);
    ASSERT_TRUE(server.Running()) << server.Why();
    auto card = Proxy(server);
    EXPECT_EQ(card->state(), Tango::ON) << card->status();
    Tango::DeviceData in;
    in << Tango::DevDouble(5.0 * ServerProcess::Slowdown());
    std::vector<Tango::DevULong> words;
    card->command_inout("Acquire", in) >> words;
    EXPECT_EQ(words.size(), 2u * 1024);
}

}  // namespace

int main(int argc, char** argv)
{
    // Clients on this host would otherwise take omniORB's unix socket, not TCP.
    ::setenv("ORBclientTransportRule", "* tcp", 1);
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    Tango::ApiUtil::cleanup();
    if (ServerProcess::ReportedFaults()) result = 1;
    return result;
}
