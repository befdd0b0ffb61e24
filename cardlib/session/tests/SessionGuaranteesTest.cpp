// The session's guarantees, each on every platform it serves the card through:
// the in-process simulated card (calls on the caller's thread) and, on Linux,
// the same card behind adc-card-driverd (calls on the session's card thread).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "CardSession.h"
#include "SessionRig.h"

namespace adccardtest {
namespace {

using adccard::Acquisition;
using adccard::AcquisitionSettings;
using adccard::CallControl;
using adccard::CardSession;
using adccard::PeripheralLineId;
using adccard::SessionError;
using adccard::SessionPhase;
using namespace std::chrono_literals;

// Each test gets a rig of its own, made by the parameter's factory, and one session opened on that
// rig's card. Acquisition numbers therefore start at 1 in every test, which the number checks
// below rely on.
class SessionGuarantees : public ::testing::TestWithParam<RigKind> {
protected:
    void SetUp() override
    {
        rig = GetParam().make();
        // GTEST_SKIP returns from SetUp here, so no session is built and the test body does not
        // run. TearDown still does, and resetting the null session is harmless.
        if (const std::string why = rig->Unavailable(); !why.empty()) GTEST_SKIP() << why;
        session = std::make_unique<CardSession>(rig->Spec());
        session->Open();
    }
    void TearDown() override
    {
        // The session goes first: its card may live in a process that the rig owns and ends in its
        // destructor.
        session.reset();
        rig.reset();
    }

    // Waits until an acquisition runs and the card has been polled for it.
    void UntilRunning()
    {
        // A failed ASSERT returns from this helper only, not from the test that called it.
        ASSERT_TRUE(Eventually([&] { return session->State().phase == SessionPhase::kRunning; }));
        std::this_thread::sleep_for(20ms);
    }

    std::unique_ptr<SessionRig> rig;
    std::unique_ptr<CardSession> session;
};

// Each caller gets its own acquisition: its number, its settings' data, whole.
TEST_P(SessionGuarantees, TwoThreadsAcquireEachTheirOwnAcquisition)
{
    const int each = 40;
    // The lengths and accumulations differ so that a record handed to the wrong thread fails the
    // data check. Each thread appends only to its own got[t], so the vectors need no lock.
    const AcquisitionSettings settings[2] = {{200, 3, 0}, {700, 1, 0}};
    std::vector<Acquisition> got[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) got[t].push_back(session->Acquire(settings[t]));
        });
    for (std::thread& thread : threads) thread.join();
    std::set<std::uint64_t> numbers;
    for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE(t);
        for (const Acquisition& r : got[t]) {
            ExpectWdmTruth(r, SessionRig::kSeed, settings[t].length, settings[t].accumulations);
            EXPECT_EQ(session->Identity(), r.session);
            EXPECT_EQ(settings[t].length, r.asked.length);
            numbers.insert(r.number);
        }
    }
    // 80 distinct numbers with 1 as the smallest and 80 as the largest leave no room for a gap or
    // a repeat across the two threads.
    EXPECT_EQ(std::size_t(2 * each), numbers.size());
    EXPECT_EQ(1u, *numbers.begin());
    EXPECT_EQ(std::uint64_t(2 * each), *numbers.rbegin());
    EXPECT_EQ(std::uint64_t(2 * each), session->State().acquisitions);
}

// A failed acquisition is a record with its reason, in every form, and never
// carries the data of the one before.
TEST_P(SessionGuarantees, AFailedAcquisitionIsARecordAndNeverAnEarlierOnesData)
{
    const AcquisitionSettings s{300, 2, 0};
    // A good acquisition first, so that there is earlier data a failed one could wrongly carry. It
    // takes number 1.
    ExpectWdmTruth(session->Acquire(s), SessionRig::kSeed, 300, 2);
    ASSERT_TRUE(rig->World(*session, "refuse-reads on"));
    const Acquisition whole = session->Acquire(s);
    EXPECT_FALSE(whole.ok);
    // A refused acquisition uses up a number like any other: this one is 2, and the split and
    // begun ones below are 3 and 4.
    EXPECT_EQ(2u, whole.number);
    EXPECT_EQ(SessionError::kCardFailed, whole.failure);
    EXPECT_EQ(104, whole.status);
    EXPECT_EQ("DataRead", whole.operation);
    EXPECT_EQ(nullptr, whole.Words());
    EXPECT_TRUE(whole.words.empty());
    EXPECT_EQ(0u, whole.WordCount());

    // Only reads are refused, so Start goes through and the failure comes out of Read, as a
    // returned record and not as an exception.
    session->Start(s);
    const Acquisition split = session->Read();
    EXPECT_FALSE(split.ok);
    EXPECT_EQ(3u, split.number);
    EXPECT_EQ(SessionError::kCardFailed, split.failure);
    EXPECT_TRUE(split.words.empty());

    session->BeginAcquire(s);
    std::optional<Acquisition> begun;
    // TakeRecord is empty until the session's own acquisition has ended. The result is kept inside
    // the condition, so the record is not lost by the call that finds it.
    ASSERT_TRUE(Eventually([&] { return (begun = session->TakeRecord()).has_value(); }));
    EXPECT_FALSE(begun->ok);
    EXPECT_EQ(4u, begun->number);

    // Reads work again, so the failure now comes from the refused code: the record names ADStart
    // with status 103, where the refused read gave DataRead with 104.
    ASSERT_TRUE(rig->World(*session, "refuse-reads off\nrefuse-code 0x222004"));
    const Acquisition start = session->Acquire(s);
    EXPECT_FALSE(start.ok);
    EXPECT_EQ("ADStart", start.operation);
    EXPECT_EQ(103, start.status);
    EXPECT_EQ(0, start.endNs) << "the card never reported it over";
    EXPECT_EQ(SessionPhase::kFault, session->State().phase) << session->State().text;
}

TEST_P(SessionGuarantees, StopFromAnotherThreadEndsAHeldAcquisition)
{
    ASSERT_TRUE(rig->World(*session, "hold"));
    auto held = std::async(std::launch::async, [&] { return session->Acquire({256, 1, 0}); });
    UntilRunning();
    session->Stop();
    // The bounded wait turns a Stop that ended nothing into a failed check before get() could
    // block on it.
    ASSERT_EQ(std::future_status::ready, held.wait_for(20s));
    const Acquisition r = held.get();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(SessionError::kStopped, r.failure);
    EXPECT_EQ("Stop", r.operation);
    EXPECT_TRUE(r.words.empty());
    EXPECT_NE(SessionPhase::kRunning, session->State().phase);

    // A split acquisition between its calls, and one the session runs itself.
    session->Start({256, 1, 0});
    // No call is waiting when StopAll comes, so the stop has to be kept with the acquisition until
    // Read collects it. The record names the call that ended it, StopAll here and Stop above.
    session->StopAll();
    const Acquisition split = session->Read();
    EXPECT_EQ(SessionError::kStopped, split.failure);
    EXPECT_EQ("StopAll", split.operation);
    session->BeginAcquire({256, 1, 0});
    UntilRunning();
    session->Stop();
    std::optional<Acquisition> begun;
    ASSERT_TRUE(Eventually([&] { return (begun = session->TakeRecord()).has_value(); }));
    EXPECT_EQ(SessionError::kStopped, begun->failure);
}

// Temperature, the lines and State answer while another thread waits for a held
// acquisition, which then ends whole.
TEST_P(SessionGuarantees, ShortCallsAnswerBetweenThePollsOfAHeldWait)
{
    ASSERT_TRUE(rig->World(*session, "hold"));
    auto held = std::async(std::launch::async, [&] { return session->Acquire({512, 4, 0}); });
    UntilRunning();
    // The other thread is inside Acquire all this time. Were the session kept locked for the whole
    // wait, the first of these calls would block, since nothing fires the card until the loop is
    // over.
    for (int i = 0; i < 5; ++i) {
        const float celsius = session->Celsius(kAdcPt100);
        EXPECT_NEAR(25.0, celsius, 0.2);
        // The value changes each round, from 0x1200 to 0x1204, so a reading left over from the
        // round before does not pass.
        session->WriteLine(PeripheralLineId::kLeds, 0x1200 + i);
        EXPECT_EQ(0x1200 + i, session->ReadLine(PeripheralLineId::kLeds));
        EXPECT_TRUE(session->SwitchReady());
        EXPECT_EQ(SessionPhase::kRunning, session->State().phase);
    }
    EXPECT_EQ(std::future_status::timeout, held.wait_for(0s)) << "the held acquisition ended by itself";
    ASSERT_TRUE(rig->World(*session, "fire"));
    ASSERT_EQ(std::future_status::ready, held.wait_for(20s));
    const Acquisition r = held.get();
    // The data must still be right after the temperature and line calls that came between the
    // polls.
    ExpectWdmTruth(r, SessionRig::kSeed, 512, 4);
    EXPECT_EQ(adccard::TemperatureReading::kMeasured, r.temperature.state) << r.temperature.why;
}

TEST_P(SessionGuarantees, CloseDuringAWaitEndsItWithClosedAndNothingAfter)
{
    ASSERT_TRUE(rig->World(*session, "hold"));
    // Close makes the waiting Acquire throw, where Stop makes it return a record. The exception
    // becomes a value for the future, and kNone stands for a normal return, which fails the check
    // below.
    auto whole = std::async(std::launch::async, [&]() -> SessionError::Kind {
        try {
            session->Acquire({256, 1, 0});
        } catch (const SessionError& e) {
            return e.kind();
        }
        return SessionError::kNone;
    });
    UntilRunning();
    session->Close();
    ASSERT_EQ(std::future_status::ready, whole.wait_for(20s));
    EXPECT_EQ(SessionError::kClosed, whole.get());
    // A second Close must do nothing and not throw, and State still answers on a closed session.
    session->Close();
    EXPECT_EQ(SessionPhase::kClosed, session->State().phase);
    for (const auto& call :
         std::vector<std::function<void()>>{[&] { session->Temperature(kAdcPt100); },
                                            [&] {
                                                session->Acquire({256, 1, 0});
                                            },
                                            [&] { session->Read(); }, [&] { session->Stop(); }}) {
        try {
            call();
            ADD_FAILURE() << "a call after Close went through";
        } catch (const SessionError& e) {
            EXPECT_EQ(SessionError::kClosed, e.kind()) << e.what();
        }
    }
}

TEST_P(SessionGuarantees, CloseDuringASplitWaitOrReadEndsItWithClosed)
{
    session->Close();  // a driver grants its card to one session at a time
    // The first round waits in Wait, the second in Read, each on a session of its own because a
    // closed one takes no more calls.
    for (const bool read : {false, true}) {
        SCOPED_TRACE(read ? "Read" : "Wait");
        auto fresh = std::make_unique<CardSession>(rig->Spec());
        CardSession& s = *fresh;
        ASSERT_TRUE(rig->World(s, "hold"));
        std::promise<void> started;
        auto waiting = std::async(std::launch::async, [&]() -> SessionError::Kind {
            try {
                s.Start({1024, 2, 0});
                // Close must not overtake Start, or the test would see Start refused and not the
                // wait ended. The promise orders the two, and the sleep below gives the thread
                // time to get from here into its wait.
                started.set_value();
                if (read)
                    s.Read();
                else
                    s.Wait();
            } catch (const SessionError& e) {
                return e.kind();
            }
            return SessionError::kNone;
        });
        started.get_future().wait();
        std::this_thread::sleep_for(30ms);
        s.Close();
        ASSERT_EQ(std::future_status::ready, waiting.wait_for(20s));
        EXPECT_EQ(SessionError::kClosed, waiting.get());
        fresh.reset();
    }
}

// A stopped process does not spend its limits while stopped: each NoteContinued
// starts the limits in flight again.
TEST_P(SessionGuarantees, NoteContinuedStartsTheLimitsInFlightAgain)
{
    ASSERT_TRUE(rig->World(*session, "hold"));
    // Declared before the future because the lambda holds it by reference: a future from
    // std::async waits for its thread when destroyed, so control outlives the call that uses it.
    CallControl control;
    control.limit = 1s;
    const auto began = std::chrono::steady_clock::now();
    auto held = std::async(std::launch::async, [&] { return session->Acquire({256, 1, 0}, control); });
    // The notes go on for 2.5 s against a limit of 1 s, so a limit that was not started again
    // would run out within the loop. With a note about every 20 ms it stays near its full second.
    const auto noting = began + 2500ms;
    while (std::chrono::steady_clock::now() < noting) {
        CardSession::NoteContinued();
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(std::future_status::timeout, held.wait_for(0s)) << "the limit ran on through NoteContinued";
    }
    // With the notes over, the last restarted limit runs out about a second later, so the call
    // ends some 3.5 s after it began, as a timeout.
    ASSERT_EQ(std::future_status::ready, held.wait_for(20s));
    const Acquisition r = held.get();
    EXPECT_EQ(SessionError::kTimeout, r.failure) << r.why;
    EXPECT_GE(std::chrono::steady_clock::now() - began, 2500ms);
}

TEST_P(SessionGuarantees, TheCallersLimitAndCancelEndAHeldAcquisitionAndTheCardGoesOn)
{
    ASSERT_TRUE(rig->World(*session, "hold"));
    CallControl limited;
    limited.limit = 100ms;
    // The caller's limit comes back as a record with kTimeout, while the cancel below throws
    // kInterrupted and gives no record.
    const Acquisition timedOut = session->Acquire({256, 1, 0}, limited);
    EXPECT_EQ(SessionError::kTimeout, timedOut.failure);
    EXPECT_TRUE(timedOut.words.empty());

    std::atomic<int> asked{0};
    CallControl cancelling;
    // The first two answers are no, so the call ends only if it keeps asking while it waits. The
    // counter is atomic because the question may come from a thread other than this one.
    cancelling.cancelled = [&] { return ++asked >= 3; };
    try {
        session->Acquire({256, 1, 0}, cancelling);
        ADD_FAILURE() << "a cancelled acquisition returned";
    } catch (const SessionError& e) {
        EXPECT_EQ(SessionError::kInterrupted, e.kind()) << e.what();
    }
    EXPECT_EQ(2u, session->State().lastNumber) << "the cancelled acquisition took its number";

    ASSERT_TRUE(rig->World(*session, "complete-after 3"));
    const Acquisition next = session->Acquire({256, 1, 0});
    ExpectWdmTruth(next, SessionRig::kSeed, 256, 1);
    // The timed-out acquisition took 1 and the cancelled one 2, so the next is 3.
    EXPECT_EQ(3u, next.number);
}

// The split form: the record of the caller's own Start, whole, and only its own.
TEST_P(SessionGuarantees, StartWaitAndReadGiveTheRecordOfTheCallersStart)
{
    const std::uint64_t n = session->Start({400, 5, 0});
    session->Wait();
    const Acquisition r = session->Read();
    EXPECT_EQ(n, r.number);
    ExpectWdmTruth(r, SessionRig::kSeed, 400, 5);
    // Read does not use the record up: a second one gives the same number and data.
    const Acquisition again = session->Read();
    EXPECT_EQ(n, again.number);
    ExpectWdmTruth(again, SessionRig::kSeed, 400, 5);
    // A split acquisition belongs to the thread that started it, so Read elsewhere finds kNoData
    // even though a finished record exists.
    std::thread([&] {
        try {
            session->Read();
            ADD_FAILURE() << "another thread read this thread's acquisition";
        } catch (const SessionError& e) {
            EXPECT_EQ(SessionError::kNoData, e.kind());
        }
    }).join();

    // One at a time: a Start meets kBusy, an Acquire waits its turn.
    ASSERT_TRUE(rig->World(*session, "hold"));
    session->Start({400, 5, 0});
    CallControl brief;
    brief.limit = 50ms;
    try {
        // This limit bounds the wait alone: Wait throws kTimeout and the acquisition stays
        // running, whereas a limit given to Acquire ends the acquisition itself.
        session->Wait(brief);
        ADD_FAILURE() << "a held acquisition ended";
    } catch (const SessionError& e) {
        EXPECT_EQ(SessionError::kTimeout, e.kind());
    }
    EXPECT_EQ(SessionPhase::kRunning, session->State().phase) << "it goes on after the wait's limit";
    std::thread([&] {
        try {
            session->Start({400, 5, 0});
            ADD_FAILURE() << "a second Start went through";
        } catch (const SessionError& e) {
            EXPECT_EQ(SessionError::kBusy, e.kind());
        }
    }).join();
    auto turn = std::async(std::launch::async, [&] { return session->Acquire({128, 1, 0}); });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(std::future_status::timeout, turn.wait_for(0s)) << "an Acquire ran beside the split one";
    // The fire ends the held split acquisition. The complete-after is for the queued Acquire,
    // which would otherwise meet the hold in its turn and never end.
    ASSERT_TRUE(rig->World(*session, "complete-after 3\nfire"));
    // Read without a Wait before it waits for the end itself.
    ExpectWdmTruth(session->Read(), SessionRig::kSeed, 400, 5);
    ASSERT_EQ(std::future_status::ready, turn.wait_for(20s));
    ExpectWdmTruth(turn.get(), SessionRig::kSeed, 128, 1);
}

// The rig's name becomes the end of each test's name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Platforms, SessionGuarantees, ::testing::ValuesIn(SessionRigs()),
                         [](const ::testing::TestParamInfo<RigKind>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
}  // namespace adccardtest
