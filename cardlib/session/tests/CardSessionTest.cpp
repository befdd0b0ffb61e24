// The session on the in-process simulated cards: what each kind delivers and
// records, the checks every program needs (settings in range, a saturated
// sensor, a port base with nothing at it), the lines, the program's own
// platform and lock, and what State() tells.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "AdcPlatform.h"
#include "CardSession.h"
#include "IsaCardModel.h"
#include "LegacyCardModel.h"
#include "SessionRig.h"
#include "SimPortSpace.h"
#include "SimWdmCard.h"

namespace adccardtest {
namespace {

using adccard::Acquisition;
using adccard::AcquisitionSettings;
using adccard::CardSession;
using adccard::ParseCardSpec;
using adccard::PeripheralLineId;
using adccard::SessionError;
using adccard::SessionPhase;
using adccard::TemperatureReading;
using adccard::WordBuffer;
using namespace std::chrono_literals;

// Word `word` (0 or 1) of point `i` as the simulated card of `kind` delivers it.
adc_ulong Truth(int kind, std::uint32_t seed, long long length, long long accumulations, int word,
                long long i)
{
    // Expected values come straight from the card models, so a mismatch points at the path through
    // the session. The ISA card's expected word is one sample multiplied by the accumulations,
    // with no mask.
    const auto point = std::uint32_t(i);
    if (kind == kAdcIsaCard) return adc_ulong(accumulations) * IsaCardModel::Sample(seed, word, point);
    // The legacy card delivers its points backwards: with length 32000, point 0 must equal sample
    // 32005 and point 31999 sample 6. The sum keeps its low 24 bits, so a larger one wraps instead
    // of saturating.
    if (kind == kAdcLegacyCard)
        return (adc_ulong(accumulations) *
                LegacyCardModel::Sample(seed, word, std::uint32_t(length + 5 - i))) &
               0xFFFFFF;
    // The WDM model works out both words in one call and takes the accumulations itself, so
    // nothing is multiplied here.
    std::uint32_t w1 = 0, w2 = 0;
    WdmCardModel::Point(seed, point, std::uint32_t(accumulations), w1, w2);
    return word == 0 ? w1 : w2;
}

// Turns a call's outcome into a value to compare: the kind of the SessionError it threw, or kNone
// when it returned normally. A table row can therefore expect success with kNone. An exception of
// another type passes through and fails the test.
template <class Call>
SessionError::Kind KindOf(Call&& call)
{
    try {
        call();
    } catch (const SessionError& e) {
        return e.kind();
    }
    return SessionError::kNone;
}

// Runs short and long acquisitions on the three card kinds, with and without a lent buffer, and
// compares the record's fields and then every word with Truth.
TEST(CardSession, EveryKindDeliversTheSimulatedTruthWithItsRecord)
{
    struct Row {
        const char* spec;
        int kind;
        AcquisitionSettings settings;
        bool buffer;
    } const rows[] = {
        {"sim:wdm?seed=3", kAdcWdmCard, {128, 1, 0}, false},
        {"sim:wdm?seed=3", kAdcWdmCard, {16300, 65535, 1}, true},
        {"sim:isa?seed=9&port=0x300", kAdcIsaCard, {1000, 7, 0}, false},
        {"sim:isa?seed=9", kAdcIsaCard, {16300, 65535, 0}, true},
        {"sim:legacy?seed=5&port=0x280", kAdcLegacyCard, {1, 1, 0}, false},
        {"sim:legacy?seed=5", kAdcLegacyCard, {32000, 3, 0}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.spec) + " " + std::to_string(row.settings.length));
        CardSession session(ParseCardSpec(row.spec));
        // One word more than the points need, filled with a marker. For 16300 points that is 32601
        // words, and the session is told the full size, so the last word shows whether it writes
        // by the points or by the buffer's size.
        std::vector<adc_ulong> lent(std::size_t(row.settings.length) * 2 + 1, 0xDEADBEEF);
        const WordBuffer buffer = row.buffer ? WordBuffer{lent.data(), lent.size()} : WordBuffer{};
        // Wall-clock nanoseconds since the epoch, because startNs is compared with this value
        // directly; a steady clock would have another origin.
        const std::int64_t before = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count();
        const Acquisition r = session.Acquire(row.settings, {}, buffer);
        ASSERT_TRUE(r.ok) << r.why;
        EXPECT_EQ(session.Identity(), r.session);
        EXPECT_EQ(1u, r.number);
        EXPECT_EQ(row.settings.length, r.points);
        EXPECT_EQ(row.settings.accumulations, r.accumulationsRun);
        EXPECT_EQ(row.settings.trigger, r.trigger);
        EXPECT_LE(before, r.startNs);
        EXPECT_LE(r.startNs, r.endNs);
        // These specs set neither polls nor duration, so the default of three polls ends the
        // acquisition.
        EXPECT_EQ(3u, r.polls);
        // The data lives in one place: a lent buffer is reported through view and leaves words
        // empty, while without one view is null and the record owns its words. Word1() and Word2()
        // read either.
        EXPECT_EQ(row.buffer ? lent.data() : nullptr, r.view);
        EXPECT_EQ(row.buffer, r.words.empty());
        EXPECT_EQ(TemperatureReading::kMeasured, r.temperature.state) << r.temperature.why;
        EXPECT_NEAR(25.0, r.temperature.celsius, 0.5);
        // ASSERT stops at the first wrong word; with EXPECT a shifted 32000-point record could
        // print 64000 failures.
        for (long long i = 0; i < r.points; ++i)
            for (int word = 0; word < 2; ++word)
                ASSERT_EQ(Truth(row.kind, session.Spec().world.seed, row.settings.length,
                                row.settings.accumulations, word, i),
                          (word == 0 ? r.Word1() : r.Word2())[i])
                    << "word " << word + 1 << " of point " << i;
        if (row.buffer) {
            EXPECT_EQ(0xDEADBEEFu, lent.back()) << "nothing beyond the points";
        }
    }
}

// A simulated card given a duration ends that long after its start, whatever
// the polls; the record's times say so.
TEST(CardSession, ACardWithADurationEndsThatLongAfterItsStart)
{
    // The duration is in microseconds: 30000 must show up as at least 30 ms on the steady clock
    // and 30,000,000 ns between the record's times.
    for (const char* spec :
         {"sim:wdm?duration=30000", "sim:isa?duration=30000", "sim:legacy?duration=30000"}) {
        SCOPED_TRACE(spec);
        CardSession session(ParseCardSpec(spec));
        const auto began = std::chrono::steady_clock::now();
        const Acquisition r = session.Acquire({128, 1, 0});
        ASSERT_TRUE(r.ok) << r.why;
        EXPECT_GE(std::chrono::steady_clock::now() - began, 30ms);
        EXPECT_GE(r.endNs - r.startNs, 30'000'000);
        // How many polls fit into the duration depends on the machine, so just a minimum of one is
        // checked.
        EXPECT_GE(r.polls, 1u);
    }
}

// Bad settings are thrown as kOutOfRange and not returned in a record, and the message text is
// part of what is checked.
TEST(CardSession, SettingsOutsideTheCardsRangesAreRefusedAndTakeNoNumber)
{
    CardSession session(ParseCardSpec("sim:wdm"));
    // One word short: 128 points of two words need 256.
    std::vector<adc_ulong> small(255);
    struct Row {
        AcquisitionSettings settings;
        WordBuffer buffer;
        const char* message;
    } const rows[] = {
        {{100, 1, 0}, {}, "length 100 is outside the WDM card's range 128 to 16300"},
        {{16301, 1, 0}, {}, "length 16301 is outside the WDM card's range 128 to 16300"},
        {{128, 0, 0}, {}, "accumulations 0 is outside the WDM card's range 1 to 65535"},
        {{128, 1, 256}, {}, "trigger 256 is outside the WDM card's range 0 to 255"},
        {{128, 1, 0},
         {small.data(), small.size()},
         "the buffer holds 255 words; 128 points of two words need 256"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        // The same settings go through three ways of starting: Acquire, Start and BeginAcquire.
        // The buffer is passed to Acquire alone, so the row that has one makes no call in forms 1
        // and 2.
        for (int form = 0; form < 3; ++form) {
            try {
                if (form == 0) session.Acquire(row.settings, {}, row.buffer);
                if (form == 1 && !row.buffer.words) session.Start(row.settings);
                if (form == 2 && !row.buffer.words) session.BeginAcquire(row.settings);
                // Reached when nothing was thrown. The condition leaves out the buffer row's forms
                // 1 and 2, where no call was made and the absence of an exception means nothing.
                if (form == 0 || !row.buffer.words) ADD_FAILURE() << "form " << form << " took it";
            } catch (const SessionError& e) {
                EXPECT_EQ(SessionError::kOutOfRange, e.kind());
                EXPECT_STREQ(row.message, e.what());
            }
        }
    }
    // Thirteen refused attempts came before this one, four rows in three forms and the buffer row
    // in one, and the first accepted acquisition still gets number 1.
    EXPECT_EQ(1u, session.Acquire({128, 1, 0}).number);
}

// A port base with nothing at it reads all ones: no measurement, and no data.
TEST(CardSession, APortCardWithNothingAtItsBaseIsRefused)
{
    // The platform takes a WDM driver as well as a port space; the legacy card under test is
    // reached through the ports, so this card just fills the first place.
    SimWdmCard deviceSide;
    SimPortSpace empty;
    AdcPlatform platform(deviceSide.Driver(), empty);
    CardSession session(platform, adccard::CardKindOf(kAdcLegacyCard), 0x300);
    const Acquisition r = session.Acquire({500, 1, 0});
    // Unlike bad settings, this failure comes back in the record: ok is false, why holds the text,
    // and no points are handed over that could be taken for a measurement.
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(SessionError::kImplausible, r.failure);
    EXPECT_EQ("nothing answers at port 0x300: every word reads all ones, as a bus with no card", r.why);
    EXPECT_TRUE(r.words.empty());
    EXPECT_EQ(0, r.points);

    // The same card where one answers is measured.
    LegacyCardModel legacy(2);
    // The card is attached beneath the session that has just failed, so the next Acquire also
    // shows that the refusal does not stick.
    empty.Attach(legacy, 0x300, LegacyCardModel::kPorts);
    EXPECT_TRUE(session.Acquire({500, 1, 0}).ok);
}

TEST(CardSession, ASaturatedSensorOrOneTheCardLacksIsNoTemperature)
{
    // Saturation depends on the sensor as well as the temperature: 300 degrees is beyond the PT100
    // but measured by the analog chip, and the PT100 saturates at the low end too, at -20.
    struct Row {
        const char* spec;
        int sensor;
        TemperatureReading::State state;
        SessionError::Kind celsius;  // what Celsius throws (kNone: answers)
    } const rows[] = {
        {"sim:wdm?temperature=31.5", kAdcPt100, TemperatureReading::kMeasured, SessionError::kNone},
        {"sim:wdm?temperature=300", kAdcPt100, TemperatureReading::kSaturated, SessionError::kImplausible},
        {"sim:wdm?temperature=-20", kAdcPt100, TemperatureReading::kSaturated, SessionError::kImplausible},
        {"sim:wdm?temperature=300&sensor=analog", kAdcAnalogChip, TemperatureReading::kMeasured,
         SessionError::kNone},
        {"sim:isa?temperature=70&sensor=tsic", kAdcTsic, TemperatureReading::kSaturated,
         SessionError::kImplausible},
        {"sim:legacy?temperature=150", kAdcPt100, TemperatureReading::kSaturated, SessionError::kImplausible},
        {"sim:legacy", kAdcAnalogChip, TemperatureReading::kNotMeasured, SessionError::kNotOnThisCard},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.spec);
        adccard::SessionOptions options;
        // Set to the sensor that is asked for below, so that the acquisition's own temperature
        // reading can be compared with the same row. A sensor the card lacks is accepted here and
        // shows up as kNotMeasured later.
        options.sensor = row.sensor;
        CardSession session(ParseCardSpec(row.spec), options);
        const TemperatureReading t = session.Temperature(row.sensor);
        EXPECT_EQ(row.state, t.state) << t.why;
        // celsius is NaN unless the state is kMeasured, so a caller who forgets to check the state
        // cannot mistake it for a real temperature.
        EXPECT_EQ(row.state == TemperatureReading::kMeasured, !std::isnan(t.celsius));
        // Temperature reports these cases in its state, whereas Celsius has just a number to
        // return and must throw.
        EXPECT_EQ(row.celsius, KindOf([&] { session.Celsius(row.sensor); }));
        // An acquisition's record says the same of its temperature, and keeps its data.
        const Acquisition r = session.Acquire({128, 1, 0});
        EXPECT_TRUE(r.ok) << r.why;
        EXPECT_EQ(row.state, r.temperature.state);
    }
    CardSession session(ParseCardSpec("sim:wdm"));
    // A number that stands for no sensor is a caller's mistake, so here even Temperature throws.
    EXPECT_EQ(SessionError::kOutOfRange, KindOf([&] { session.Temperature(204); }));
}

TEST(CardSession, StopAllSwitchesTheMeasurementOffUntilConfigured)
{
    for (const char* spec : {"sim:wdm", "sim:isa"}) {
        SCOPED_TRACE(spec);
        CardSession session(ParseCardSpec(spec));
        EXPECT_TRUE(session.Temperature(kAdcPt100).Measured());
        // After this the card answers with the status kAdcNoTemperature. Temperature passes that
        // on as kNotMeasured, Celsius throws kCardFailed, and Configure brings the readings back
        // without a new session.
        session.StopAll();
        const TemperatureReading off = session.Temperature(kAdcPt100);
        EXPECT_EQ(TemperatureReading::kNotMeasured, off.state);
        EXPECT_EQ(kAdcNoTemperature, off.status);
        EXPECT_EQ(SessionError::kCardFailed, KindOf([&] { session.Celsius(kAdcPt100); }));
        session.Configure(0);
        EXPECT_TRUE(session.Temperature(kAdcPt100).Measured());
    }
}

TEST(CardSession, TheLinesAreTheWdmCardsWithinTheirRanges)
{
    CardSession session(ParseCardSpec("sim:wdm"));
    struct Row {
        PeripheralLineId line;
        // Kept apart because a line need not read back what was written: the switch is given 0x01
        // and answers 0x20.
        long long written, read;
    } const rows[] = {
        {PeripheralLineId::kRelays, 0xFFFFFF, 0xFFFFFF},
        {PeripheralLineId::kLeds, 0xBEEF, 0xBEEF},
        {PeripheralLineId::kKey, 0x5A, 0x5A},
        {PeripheralLineId::kPowerMonitor, 0xA5, 0xA5},
        {PeripheralLineId::kSwitch, 0x01, 0x20},  // the switch answers its status
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(adccard::PeripheralLineOf(row.line).name);
        session.WriteLine(row.line, row.written);
        EXPECT_EQ(row.read, session.ReadLine(row.line));
        // The first value past the line's range, for example 0x1000000 for the relays. The cast
        // comes before the addition, so a highest value at the top of its own type could not wrap
        // to 0.
        const long long beyond = (long long)adccard::PeripheralLineOf(row.line).highest + 1;
        EXPECT_EQ(SessionError::kOutOfRange, KindOf([&] { session.WriteLine(row.line, beyond); }));
        EXPECT_EQ(SessionError::kOutOfRange, KindOf([&] { session.WriteLine(row.line, -1); }));
    }
    // The loop has already shown that this value throws for the relays; this repeats it to check
    // the wording and the hexadecimal form of the message.
    try {
        session.WriteLine(PeripheralLineId::kRelays, 0x1000000);
    } catch (const SessionError& e) {
        EXPECT_STREQ("the relays value 0x1000000 is outside its range 0 to 0xFFFFFF", e.what());
    }
    EXPECT_TRUE(session.SwitchReady());
    EXPECT_TRUE(session.SwitchSuccess(true));
    // Changes the status in the card model behind the session, which turns both switch answers
    // around without another write to the line.
    session.WithSimulatedCard([](adccard::SimulatedCard& c) { c.wdm->Model().SetSwitchStatus(0xC0); });
    EXPECT_FALSE(session.SwitchReady());
    EXPECT_FALSE(session.SwitchSuccess(false));

    CardSession isa(ParseCardSpec("sim:isa"));
    EXPECT_EQ(SessionError::kNotOnThisCard, KindOf([&] { isa.ReadLine(PeripheralLineId::kLeds); }));
    EXPECT_EQ(SessionError::kNotOnThisCard, KindOf([&] { isa.SwitchReady(); }));
}

// The world side of a program's own platform changes under the program's lock;
// the session takes it around every card call, so the two never meet halfway.
TEST(CardSession, TheProgramsLockIsHeldAroundEveryCardCall)
{
    SimWdmCard card(4);
    std::mutex lock;
    // The session borrows the lock and the card, so both are declared before it and outlive it.
    CardSession session(card.Platform(), adccard::CardKindOf(kAdcWdmCard), adccard::kDefaultPortBase, &lock);
    ExpectWdmTruth(session.Acquire({256, 2, 0}), 4, 256, 2);
    // Declared outside the block on purpose. The destructor of a future from std::async waits for
    // its task; inside the block it would run before the lock is released, and the task needs that
    // lock, so a failure there would hang.
    std::future<float> reading;
    {
        std::lock_guard<std::mutex> world(lock);
        card.Model().SetTemperature(40.0);
        // launch::async forces a thread of its own. A deferred task would not start until get(),
        // and wait_for would report deferred instead of timeout.
        reading = std::async(std::launch::async, [&] { return session.Celsius(kAdcPt100); });
        EXPECT_EQ(std::future_status::timeout, reading.wait_for(100ms)) << "a card call ran without the lock";
    }
    // The lock is free by now. Reading 40 and not the default 25 shows that the call saw the
    // changed world.
    EXPECT_NEAR(40.0, reading.get(), 0.3);
    EXPECT_FALSE(session.WithSimulatedCard([](adccard::SimulatedCard&) {}))
        << "the program's card is its own";
}

TEST(CardSession, StateTellsWhatTheSessionDoes)
{
    // hold=1 keeps the acquisition from completing, so the running state can be observed for as
    // long as needed before Stop.
    CardSession session(ParseCardSpec("sim:wdm?hold=1"));
    adccard::SessionState s = session.State();
    EXPECT_EQ(SessionPhase::kIdle, s.phase);
    EXPECT_EQ("idle: card not taken yet: sim:wdm?hold=1", s.text);
    session.Start({300, 2, 0});
    s = session.State();
    EXPECT_EQ(SessionPhase::kRunning, s.phase);
    EXPECT_EQ("running: acquisition 1 of 300 points x 2", s.text);
    EXPECT_EQ("ADStart", s.lastOperation);
    session.Stop();
    // Refuses one request: the first Temperature below fails and puts the session in fault, the
    // second succeeds and clears it.
    session.WithSimulatedCard([](adccard::SimulatedCard& c) { c.wdm->Model().RefuseRequest(1); });
    EXPECT_FALSE(session.Temperature(kAdcPt100).Measured());
    s = session.State();
    EXPECT_EQ(SessionPhase::kFault, s.phase);
    EXPECT_EQ("fault: ReadTem failed: 102 (temperature not available)", s.text);
    EXPECT_EQ(102, s.lastStatus);
    // The acquisition ended by Stop still counts and keeps its number.
    EXPECT_EQ(1u, s.acquisitions);
    EXPECT_EQ(1u, s.lastNumber);
    EXPECT_TRUE(session.Temperature(kAdcPt100).Measured());
    EXPECT_EQ(SessionPhase::kIdle, session.State().phase) << "a call that succeeds clears the fault";
    session.Close();
    EXPECT_EQ("closed", session.State().text);
}

TEST(CardSession, ACardThatRefusesToBeConfiguredSaysWhich)
{
    CardSession session(ParseCardSpec("sim:wdm"));
    // The refusal is set up before Open, so it meets the first request, which is the one that
    // configures the card. The same refusal gives 103 from ADConfig here and 102 from ReadTem in
    // the test above.
    session.WithSimulatedCard([](adccard::SimulatedCard& c) { c.wdm->Model().RefuseRequest(1); });
    try {
        session.Open(3);
        ADD_FAILURE() << "opened";
    } catch (const SessionError& e) {
        EXPECT_EQ(SessionError::kCardFailed, e.kind());
        EXPECT_EQ(103, e.status());
        EXPECT_STREQ("ADConfig", e.operation());
        EXPECT_STREQ("card \"sim:wdm\": ADConfig failed: 103 (configuring or starting the card failed)",
                     e.what());
    }
    // The refusal is used up, and the failed Open left the session fit to be opened again.
    session.Open(3);
    EXPECT_EQ(SessionError::kOutOfRange, KindOf([&] { session.Open(256); }));
}

TEST(CardSession, EachSessionHasAnIdentityOfItsOwn)
{
    // Both sessions have the same spec, so the identity cannot be derived from it.
    CardSession a(ParseCardSpec("sim:wdm")), b(ParseCardSpec("sim:wdm"));
    EXPECT_TRUE(std::regex_match(a.Identity(), std::regex("[0-9a-f]{16}"))) << a.Identity();
    EXPECT_NE(a.Identity(), b.Identity());
    EXPECT_EQ(a.Identity(), a.Acquire({128, 1, 0}).session);
}

TEST(CardSession, ASpecOrOptionsThatCannotBeBuiltAreRefusedAtOnce)
{
    // The text forms offer a port base to isa and legacy alone, so the contradiction is made by
    // hand: a port spec is parsed and its kind is then swapped.
    adccard::CardSpec wdmAtAPort = ParseCardSpec("isa:0x300");
    wdmAtAPort.kind = &adccard::CardKindOf(kAdcWdmCard);
    EXPECT_EQ(SessionError::kBadSpec, KindOf([&] { CardSession s(wdmAtAPort); }));
    adccard::SessionOptions options;
    // Not a sensor number. The constructor itself throws, before any card call is made.
    options.sensor = 7;
    EXPECT_EQ(SessionError::kOutOfRange, KindOf([&] { CardSession s(ParseCardSpec("sim:wdm"), options); }));
}

}  // namespace
}  // namespace adccardtest
