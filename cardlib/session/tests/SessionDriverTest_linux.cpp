// The session against adc-card-driverd when the driver does not answer: a
// request held until interrupted, one held through every interrupt, a driver
// stopped by SIGSTOP; what a caller, State(), Close() and ListCards meet then;
// and why a card cannot be had.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "CardListing.h"
#include "CardSession.h"
#include "DriverProcess.h"
#include "ScratchFolder.h"
#include "SessionRig.h"
#include "SimWdmCard.h"

namespace adccardtest {
namespace {

using adccard::CallControl;
using adccard::CardSession;
using adccard::DriverProcess;
using adccard::ParseCardSpec;
using adccard::SessionError;
using adccard::SessionOptions;
using adccard::SessionPhase;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

template <class Call>
SessionError Caught(Call&& call)
{
    try {
        call();
    } catch (const SessionError& e) {
        return e;
    }
    return SessionError(SessionError::kNone, "nothing was thrown");
}

class SessionOnADriver : public ::testing::Test {
protected:
    void Start(bool ignoreInterrupts = false)
    {
        DriverProcess::Options o;
        o.seed = SessionRig::kSeed;
        if (ignoreInterrupts) o.arguments = {"--ignore-interrupts"};
        driver = std::make_unique<DriverProcess>(o);
        if (driver->Unavailable()) GTEST_SKIP() << driver->Why();
        ASSERT_TRUE(driver->Running()) << driver->Why();
    }
    void SetUp() override { Start(); }
    void TearDown() override
    {
        if (stopped) ::kill(driver->Pid(), SIGCONT);
        session.reset();
        if (driver && driver->Running()) driver->Stop();
    }

    std::unique_ptr<CardSession> Open(std::chrono::milliseconds requestLimit = 300ms)
    {
        SessionOptions options;
        options.requestLimit = requestLimit;
        auto s = std::make_unique<CardSession>(ParseCardSpec("dir:" + driver->Root()), options);
        s->Open();
        return s;
    }
    void StopDriver()
    {
        ASSERT_EQ(0, ::kill(driver->Pid(), SIGSTOP));
        stopped = true;
    }
    void ContinueDriver()
    {
        ASSERT_EQ(0, ::kill(driver->Pid(), SIGCONT));
        stopped = false;
    }

    std::unique_ptr<DriverProcess> driver;
    std::unique_ptr<CardSession> session;
    bool stopped = false;
};

// The driver answers an interrupted request: the request limit ends it, the card
// never sees it, and the session goes on.
TEST_F(SessionOnADriver, AStalledRequestEndsAtTheRequestLimit)
{
    session = Open(300ms);
    ASSERT_TRUE(driver->World("clear-log\nstall"));
    const auto began = Clock::now();
    const SessionError e = Caught([&] { session->Temperature(kAdcPt100); });
    const auto took = Clock::now() - began;
    EXPECT_EQ(SessionError::kTimeout, e.kind()) << e.what();
    EXPECT_STREQ("ReadTem", e.operation()) << e.what();
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 5s);
    EXPECT_NE(SessionPhase::kStuck, session->State().phase);
    EXPECT_TRUE(session->Temperature(kAdcPt100).Measured());
}

// A driver stopped by SIGSTOP answers nothing, interrupts included: the caller
// leaves at its limit, the session is stuck, State() still answers at once, and
// once the driver goes on, so does the session.
TEST_F(SessionOnADriver, AStoppedDriverLeavesTheSessionStuckUntilItAnswers)
{
    session = Open(300ms);
    StopDriver();
    const auto began = Clock::now();
    const SessionError e = Caught([&] { session->Temperature(kAdcPt100); });
    EXPECT_EQ(SessionError::kTimeout, e.kind()) << e.what();
    EXPECT_LT(Clock::now() - began, 5s);
    const auto asked = Clock::now();
    const adccard::SessionState state = session->State();
    EXPECT_LT(Clock::now() - asked, 1s);
    EXPECT_EQ(SessionPhase::kStuck, state.phase) << state.text;
    EXPECT_TRUE(state.stale);
    const auto again = Clock::now();
    EXPECT_EQ(SessionError::kStuck,
              Caught([&] { session->ReadLine(adccard::PeripheralLineId::kLeds); }).kind());
    EXPECT_EQ(SessionError::kStuck, Caught([&] { session->Stop(); }).kind());
    const adccard::Acquisition r = session->Acquire({256, 1, 0});
    EXPECT_EQ(SessionError::kStuck, r.failure) << r.why;
    EXPECT_LT(Clock::now() - again, 1s) << "a stuck session answers without waiting";

    ContinueDriver();
    ASSERT_TRUE(Eventually([&] { return session->State().phase != SessionPhase::kStuck; }));
    EXPECT_TRUE(session->Temperature(kAdcPt100).Measured());
    ExpectWdmTruth(session->Acquire({256, 1, 0}), SessionRig::kSeed, 256, 1);
}

// A driver that holds a request through every interrupt, as one hung in the
// kernel: Close() does not wait for it, and the request is left behind until the
// driver ends.
TEST_F(SessionOnADriver, CloseLeavesARequestThatNeverReturnsBehind)
{
    driver->Stop();
    Start(true);
    session = Open(200ms);
    ASSERT_TRUE(driver->World("stall"));
    EXPECT_EQ(SessionError::kTimeout, Caught([&] { session->Temperature(kAdcPt100); }).kind());
    EXPECT_EQ(SessionPhase::kStuck, session->State().phase);
    const auto began = Clock::now();
    session->Close();
    EXPECT_LT(Clock::now() - began, 1s);
    EXPECT_EQ(SessionPhase::kClosed, session->State().phase);
    session.reset();
    // The driver's end answers what it holds; the card thread left behind then ends.
    driver->Stop();
}

TEST_F(SessionOnADriver, ListCardsNamesTheCardsHolderAndIsBoundedOnAStoppedDriver)
{
    session = Open();
    const adccard::CardListing listing = adccard::ListCards(driver->Root());
    ASSERT_EQ(1u, listing.cards.size());
    EXPECT_EQ(0u, listing.cards[0].index);
    EXPECT_EQ(driver->DevicePath(), listing.cards[0].device);
    EXPECT_EQ(::getpid(), listing.cards[0].holder);
    EXPECT_NE(std::string::npos, listing.cards[0].servedBy.find("driver in user space"))
        << listing.cards[0].servedBy;
    EXPECT_EQ(DeviceAccess::Failure::kNotFound, listing.failure.reason);

    StopDriver();
    CallControl brief;
    brief.limit = 300ms;
    const auto began = Clock::now();
    const SessionError e = Caught([&] { adccard::ListCards(driver->Root(), brief); });
    EXPECT_EQ(SessionError::kTimeout, e.kind()) << e.what();
    EXPECT_LT(Clock::now() - began, 5s);
    CallControl cancelled;
    cancelled.cancelled = [] { return true; };
    EXPECT_EQ(SessionError::kInterrupted,
              Caught([&] { adccard::ListCards(driver->Root(), cancelled); }).kind());
    ContinueDriver();
}

TEST_F(SessionOnADriver, ACardThatCannotBeHadSaysWhy)
{
    session = Open();
    // The driver grants its card to one open file at a time, and names who has it.
    CardSession second(ParseCardSpec("dir:" + driver->Root()));
    const SessionError busy = Caught([&] { second.Open(); });
    EXPECT_EQ(SessionError::kNoCard, busy.kind());
    EXPECT_EQ(DeviceAccess::Failure::kBusy, busy.failure().reason);
    EXPECT_EQ(::getpid(), busy.failure().holder);
    EXPECT_EQ("card \"dir:" + driver->Root() + "\": the card " + driver->DevicePath() +
                  " is in use by another program (process " + std::to_string(::getpid()) + ")",
              busy.what());
    const adccard::Acquisition r = second.Acquire({128, 1, 0});
    EXPECT_EQ(SessionError::kNoCard, r.failure);
    EXPECT_EQ(SessionPhase::kFault, second.State().phase);

    const adctesting::ScratchFolder empty("adc-session-nocard");
    ASSERT_TRUE(empty.Made()) << empty.Error();
    CardSession none(ParseCardSpec("dir:" + empty.String()));
    const SessionError missing = Caught([&] { none.Open(); });
    EXPECT_EQ(SessionError::kNoCard, missing.kind());
    EXPECT_EQ(DeviceAccess::Failure::kNotFound, missing.failure().reason);
    EXPECT_NE(std::string::npos, std::string(missing.what()).find("no card found in " + empty.String()))
        << missing.what();
}

// The completion descriptor turns readable when an acquisition the session runs
// ends, for a program that waits on it with the rest of its events.
TEST_F(SessionOnADriver, TheCompletionDescriptorTellsAnAcquisitionsEnd)
{
    for (const bool throughTheDriver : {false, true}) {
        SCOPED_TRACE(throughTheDriver ? "through the driver" : "in process");
        auto s = throughTheDriver ? Open() : std::make_unique<CardSession>(ParseCardSpec("sim:wdm?seed=7"));
        const int fd = s->CompletionDescriptor();
        ASSERT_GE(fd, 0);
        std::uint64_t count = 0;
        while (::read(fd, &count, sizeof count) == sizeof count) {}
        const std::uint64_t number = s->BeginAcquire({2000, 3, 0});
        std::optional<adccard::Acquisition> r;
        for (int i = 0; i < 100 && !r; ++i) {
            pollfd p{fd, POLLIN, 0};
            ASSERT_EQ(1, ::poll(&p, 1, 10000));
            ASSERT_EQ(ssize_t(sizeof count), ::read(fd, &count, sizeof count));
            r = s->TakeRecord();
        }
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(number, r->number);
        ExpectWdmTruth(*r, SessionRig::kSeed, 2000, 3);
        EXPECT_FALSE(s->TakeRecord().has_value()) << "a record is taken once";
    }
}

// Nothing is signalled before a program asks for the descriptor; one asked for
// only once an acquisition ended is readable all the same.
TEST(SessionCompletion, ADescriptorAskedForLateStillTellsTheEnd)
{
    CardSession s(ParseCardSpec("sim:wdm?seed=7"));
    const std::uint64_t number = s.BeginAcquire({128, 1, 0});
    ASSERT_TRUE(Eventually([&] { return s.State().acquisitions == 1; }));
    const int fd = s.CompletionDescriptor();
    ASSERT_GE(fd, 0);
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(1, ::poll(&p, 1, 0));
    const std::optional<adccard::Acquisition> r = s.TakeRecord();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(number, r->number);
}

// A child after fork() meets the parent's card as no card of its own, at once,
// and ends without touching it or any lock a parent's thread may hold.
TEST_F(SessionOnADriver, AChildAfterForkIsRefusedAndEndsAtOnce)
{
    for (const bool throughTheDriver : {false, true}) {
        SCOPED_TRACE(throughTheDriver ? "through the driver" : "in process");
        auto s =
            throughTheDriver ? Open() : std::make_unique<CardSession>(ParseCardSpec("sim:wdm?hold=1&seed=7"));
        if (throughTheDriver) {
            ASSERT_TRUE(driver->World("hold"));
        }
        // A thread of the parent's waits in the session while the child is made.
        std::thread waiting([&] { s->Acquire({128, 1, 0}); });
        ASSERT_TRUE(Eventually([&] { return s->State().phase == SessionPhase::kRunning; }));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int failures = 0;
            const std::string expected = "this card was opened by process " + std::to_string(::getppid()) +
                                         " before fork(): a child process opens a card of its own";
            for (const auto& call :
                 std::vector<std::function<void()>>{[&] { s->Temperature(kAdcPt100); },
                                                    [&] {
                                                        s->Acquire({128, 1, 0});
                                                    },
                                                    [&] { (void)s->State(); }, [&] { s->Stop(); }}) {
                const SessionError e = Caught(call);
                if (e.kind() != SessionError::kForked || e.what() != expected) ++failures;
            }
            s->Close();
            s.reset();
            // Ended by exec: the parent's threads, which the child has not, own
            // memory that nothing in the child frees, and a leak check at its exit
            // would count it against the child.
            const std::string status = "exit " + std::to_string(failures);
            ::execl("/bin/sh", "sh", "-c", status.c_str(), static_cast<char*>(nullptr));
            ::_exit(failures);
        }
        int status = -1;
        const bool ended = Eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 10s);
        if (!ended) ::kill(child, SIGKILL);
        EXPECT_TRUE(ended) << "the child did not end";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        s->Stop();
        waiting.join();
        if (throughTheDriver) {
            ASSERT_TRUE(driver->World("complete-after 3"));
        } else {
            s->WithSimulatedCard([](adccard::SimulatedCard& c) { c.wdm->Model().CompleteAfterPolls(3); });
        }
        ExpectWdmTruth(s->Acquire({128, 1, 0}), SessionRig::kSeed, 128, 1);
    }
}

}  // namespace
}  // namespace adccardtest
