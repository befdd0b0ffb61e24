// Every device request of every facade operation may fail. Each row makes one
// request of one operation fail and says what the application gets back, which
// requests had reached the card, and what the facade's fields hold afterwards;
// then the same operation runs again and a whole acquisition follows, to show the
// object was left usable.

#include <gmock/gmock.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "CardUnderTest.h"

namespace adccardtest {
namespace {

// What the facade must hold after a fault. The first three are compared with its getters; running
// has no getter here and is inferred from what a DataRead answers. acqnum is the count less one,
// so a start with 5 accumulations shows 4.
struct Fields {
    char trigmode;
    adc_long acqlen;
    adc_long acqnum;
    bool running;
};

// One expected outcome, looked up by operation name and request number. The name must equal an
// Operation's name exactly, or the sweep stops for want of a row.
struct FaultRow {
    const char* operation;
    unsigned failing;  // which of its requests fails (1-based)
    int result;
    Fields after;
};

// Before every row: configured, an acquisition of 200 points x 5 running with trigger 0.
constexpr Fields kBefore = {0, 200, 4, true};
// Differs from 0, so a buffer that was cleared is noticed as well as one that was filled.
constexpr adc_ulong kUntouched = 0xDEADBEEF;

// What an operation hands out besides its result; preset so that a failure that
// writes anything shows.
struct Outputs {
    float tem = -123.0f;
    // 200 entries match the 200 points StartOver acquires, which is what the DataRead operation
    // delivers.
    std::vector<adc_ulong> d1 = std::vector<adc_ulong>(200, kUntouched);
    std::vector<adc_ulong> d2 = std::vector<adc_ulong>(200, kUntouched);
    unsigned char byte = 0;
    unsigned short word = 0;
    adc_ulong relays = 0;
};

// One facade call together with the full list of requests it sends. The list serves twice: its
// size says how many faults to try, and its first entries say what the card must have seen when
// one of them fails.
struct Operation {
    const char* name;
    std::function<void(CADC&, int)> prepare;  // after the common start
    std::function<int(CADC&, int, Outputs&)> run;
    std::vector<std::string> requests;  // all of them, when none fails
    int ok = 0;                         // its result when none fails
    // A line the operation writes, as the card holds it: a refused write leaves it.
    std::function<std::uint32_t(const CardUnderTest&)> line = nullptr;
    // What line must read once the operation has succeeded; unused when line is null.
    std::uint32_t written = 0;
};

// Every operation runs from the state StartOver leaves, and the expected texts depend on it:
// DataRead asks for 1600 bytes because 200 points carry two 4-byte words each, and ADStop sends
// "stop" only because an acquisition still counts as running. "ADStopAll idle" stops first in its
// prepare step, so its list lacks that request.
const std::vector<Operation>& Operations()
{
    static const std::vector<Operation> ops = {
        {"ADConfig",
         nullptr,
         [](CADC& a, int t, Outputs&) { return a.ADConfig(1, 0x300, t); },
         {"trigger set", "refresh time 200", "temperature on", "sync divider 1"}},
        {"ADStart",
         nullptr,
         [](CADC& a, int t, Outputs&) { return a.ADStart(1, 1000, 10, 0x300, t); },
         {"trigger set", "sample length 1000", "accumulation count 9", "start"}},
        {"ADStop", nullptr, [](CADC& a, int, Outputs&) { return a.ADStop(); }, {"stop"}},
        {"ADStopAll",
         nullptr,
         [](CADC& a, int, Outputs&) { return a.ADStopAll(); },
         {"temperature off", "stop"}},
        {"ADStopAll idle",
         [](CADC& a, int) { ASSERT_EQ(0, a.ADStop()); },
         [](CADC& a, int, Outputs&) { return a.ADStopAll(); },
         {"temperature off"}},
        {"ReadTem",
         nullptr,
         [](CADC& a, int, Outputs& o) { return a.ReadTem(o.tem, 201); },
         {"latch temperature 1", "read temperature"}},
        {"IsAcqOver", nullptr, [](CADC& a, int, Outputs&) { return a.IsAcqOver(); }, {"poll state"}, 1},
        {"DataRead",
         nullptr,
         [](CADC& a, int, Outputs& o) { return a.DataRead(o.d1.data(), o.d2.data()); },
         {"read data 1600 bytes"}},
        {"WriteLSwitch",
         nullptr,
         [](CADC& a, int, Outputs&) { return a.WriteLSwitch(0x5A); },
         {"write switch 0x5A"},
         0,
         [](const CardUnderTest& c) -> std::uint32_t { return c.SwitchSetting(); },
         0x5A},
        {"ReadLSwitch",
         nullptr,
         [](CADC& a, int, Outputs& o) { return a.ReadLSwitch(o.byte); },
         {"read switch"}},
        {"WriteKey", nullptr, [](CADC& a, int, Outputs&) { return a.WriteKey(0x3C); }, {"write key 0x3C"}},
        {"ReadKey", nullptr, [](CADC& a, int, Outputs& o) { return a.ReadKey(o.byte); }, {"read key"}},
        {"WritePwrMon",
         nullptr,
         [](CADC& a, int, Outputs&) { return a.WritePwrMon(0x81); },
         {"write power monitor 0x81"}},
        {"ReadPwrMon",
         nullptr,
         [](CADC& a, int, Outputs& o) { return a.ReadPwrMon(o.byte); },
         {"read power monitor"}},
        {"WriteLED",
         nullptr,
         [](CADC& a, int, Outputs&) { return a.WriteLED(0x1234); },
         {"write LEDs 0x1234"},
         0,
         [](const CardUnderTest& c) -> std::uint32_t { return c.Leds(); },
         0x1234},
        {"ReadLED", nullptr, [](CADC& a, int, Outputs& o) { return a.ReadLED(o.word); }, {"read LEDs"}},
        {"WriteRelay",
         nullptr,
         [](CADC& a, int, Outputs&) { return a.WriteRelay(0x00ABCDEF); },
         {"write relays 0x00ABCDEF"},
         0,
         [](const CardUnderTest& c) -> std::uint32_t { return c.Relays(); },
         0x00ABCDEF},
        {"ReadRelay",
         nullptr,
         [](CADC& a, int, Outputs& o) { return a.ReadRelay(o.relays); },
         {"read relays"}},
        {"IsLSwitchSuccess",
         nullptr,
         [](CADC& a, int, Outputs&) { return a.IsLSwitchSuccess(1); },
         {"read switch"},
         1},
        {"IsLSwitchReady",
         nullptr,
         [](CADC& a, int, Outputs&) { return a.IsLSwitchReady(); },
         {"read switch"},
         1},
    };
    return ops;
}

// The ADStart rows show when each field changes. Running is already false when the first request
// fails. The trigger mode 1 is kept once the trigger request has passed. Length and count change
// together after the third request, so a refused count leaves 200 and 4, while a refused start
// leaves 1000 and 9. The second ADStopAll row has temperature switched off but the stop refused,
// so the acquisition still counts as running.
const FaultRow kRows[] = {
    {"ADConfig", 1, 103, kBefore},
    {"ADConfig", 2, 103, kBefore},
    {"ADConfig", 3, 103, kBefore},
    {"ADConfig", 4, 103, kBefore},
    {"ADStart", 1, 103, {0, 200, 4, false}},
    {"ADStart", 2, 103, {1, 200, 4, false}},
    {"ADStart", 3, 103, {1, 200, 4, false}},
    {"ADStart", 4, 103, {1, 1000, 9, false}},
    {"ADStop", 1, 105, kBefore},
    {"ADStopAll", 1, 105, kBefore},
    {"ADStopAll", 2, 105, kBefore},
    {"ADStopAll idle", 1, 105, {0, 200, 4, false}},
    {"ReadTem", 1, 102, kBefore},
    {"ReadTem", 2, 102, kBefore},
    // A failed poll is a "not over"; a failed read keeps the acquisition for another.
    {"IsAcqOver", 1, 0, kBefore},
    {"DataRead", 1, 104, kBefore},
    {"WriteLSwitch", 1, 105, kBefore},
    {"ReadLSwitch", 1, 105, kBefore},
    {"WriteKey", 1, 105, kBefore},
    {"ReadKey", 1, 105, kBefore},
    {"WritePwrMon", 1, 105, kBefore},
    {"ReadPwrMon", 1, 105, kBefore},
    {"WriteLED", 1, 105, kBefore},
    {"ReadLED", 1, 105, kBefore},
    {"WriteRelay", 1, 105, kBefore},
    {"ReadRelay", 1, 105, kBefore},
    {"IsLSwitchSuccess", 1, 0, kBefore},
    {"IsLSwitchReady", 1, 0, kBefore},
};

// Null when no row matches. The sweep treats that as a failure, so an operation that gains a
// request also needs a new row here.
const FaultRow* FindRow(const char* operation, unsigned failing)
{
    for (const FaultRow& row : kRows)
        if (std::string(row.operation) == operation && row.failing == failing) return &row;
    return nullptr;
}

class FacadeFaults : public CardTest {
protected:
    // A fresh card and facade, configured, with an acquisition of 200 x 5 running
    // that the first poll finds over.
    void StartOver(const Operation& op)
    {
        // The old facade works on the old card's platform, so it must go before card is replaced.
        adc.reset();
        card = GetParam().make();
        adc = std::make_unique<CADC>(card->Platform());
        card->CompleteAfterPolls(1);
        ASSERT_EQ(0, adc->ADConfig(0, 0, CardType()));
        ASSERT_EQ(0, adc->ADStart(0, 200, 5, 0, CardType()));
        // Finding the acquisition over does not clear the running flag. The card now has data to
        // give, and DataRead and ADStop still act as during an acquisition.
        ASSERT_EQ(1, adc->IsAcqOver());
        if (op.prepare) op.prepare(*adc, CardType());
        // Comes last, so that the log begins with the operation's own first request.
        card->ForgetRequests();
    }

    // A whole acquisition whose data are the card's.
    void AcquisitionWorks()
    {
        card->CompleteAfterPolls(1);
        ASSERT_EQ(0, adc->ADStart(0, 300, 3, 0, CardType()));
        ASSERT_EQ(1, adc->IsAcqOver());
        std::vector<adc_ulong> d1(300), d2(300);
        ASSERT_EQ(0, adc->DataRead(d1.data(), d2.data()));
        // The first, a middle and the last point: enough to notice shifted or cut-off data.
        for (std::uint32_t i : {0u, 150u, 299u}) {
            std::uint32_t w1, w2;
            card->ExpectedPoint(i, 3, w1, w2);
            ASSERT_EQ(w1, d1[i]) << "point " << i;
            ASSERT_EQ(w2, d2[i]) << "point " << i;
        }
        ASSERT_EQ(0, adc->ADStop());
    }
};

// For every operation, each of its requests is refused once, always on a fresh card and facade so
// that no fault carries over into the next. The checks then go from the result to the requests,
// outputs and fields, and finally to a repeat without a fault.
TEST_P(FacadeFaults, EachRequestFailingInTurn)
{
    unsigned swept = 0;
    for (const Operation& op : Operations()) {
        for (unsigned failing = 1; failing <= op.requests.size(); ++failing) {
            SCOPED_TRACE(testing::Message() << op.name << ", request " << failing << " fails");
            const FaultRow* row = FindRow(op.name, failing);
            ASSERT_NE(nullptr, row) << "no row says what this fault gives";
            StartOver(op);
            // An ASSERT inside StartOver returns only from StartOver, so the test itself has to
            // stop here.
            ASSERT_FALSE(HasFatalFailure());
            const std::uint32_t lineBefore = op.line ? op.line(*card) : 0;

            // Counts from this moment, so it must follow StartOver, whose own requests would
            // otherwise use up the number.
            card->RefuseRequest(failing);
            Outputs out;
            EXPECT_EQ(row->result, op.run(*adc, CardType(), out));
            ++swept;

            // The requests up to and including the refused one, and nothing after it. For ADStart
            // with failing 3 that is "trigger set", "sample length 1000" and "accumulation count 9
            // (refused)", with no "start".
            std::vector<std::string> reached(op.requests.begin(), op.requests.begin() + failing);
            reached.back() += " (refused)";
            EXPECT_EQ(reached, card->Requests());

            EXPECT_EQ(-123.0f, out.tem);
            EXPECT_THAT(out.d1, testing::Each(kUntouched));
            EXPECT_THAT(out.d2, testing::Each(kUntouched));
            if (op.line) {
                EXPECT_EQ(lineBefore, op.line(*card)) << "a refused write reached the line";
            }
            EXPECT_EQ(row->after.trigmode, adc->GetAdTrigmode());
            EXPECT_EQ(row->after.acqlen, adc->GetAdAcqlen());
            EXPECT_EQ(row->after.acqnum, adc->GetAdAcqnum());
            // Room for 1000 points, the longest length any row leaves behind.
            std::vector<adc_ulong> d1(1000), d2(1000);
            // The running flag shows only here: 0 means the data were read, 101 that nothing
            // counts as running.
            EXPECT_EQ(row->after.running ? 0 : 101, adc->DataRead(d1.data(), d2.data()));

            // The card answers again: the operation does its work, and so does an acquisition.
            Outputs again;
            EXPECT_EQ(op.ok, op.run(*adc, CardType(), again)) << "once the card answers again";
            if (op.line) {
                EXPECT_EQ(op.written, op.line(*card));
            }
            // The repeated operation may have left the facade running or stopped; a new start has
            // to work from either.
            AcquisitionWorks();
        }
    }
    std::printf("[ swept    ] %u device request faults over %zu facade operations\n", swept,
                Operations().size());
}

// Guards the request lists the sweep relies on: with a request missing from a list, its failure
// would never be tried.
TEST_P(FacadeFaults, WithoutFaultsEveryOperationSendsItsWholeSequence)
{
    for (const Operation& op : Operations()) {
        SCOPED_TRACE(op.name);
        StartOver(op);
        ASSERT_FALSE(HasFatalFailure());
        Outputs out;
        EXPECT_EQ(op.ok, op.run(*adc, CardType(), out));
        EXPECT_EQ(op.requests, card->Requests());
    }
}

TEST_P(FacadeFaults, AFailedStartLeavesTheFacadeUsable)
{
    ASSERT_EQ(0, adc->ADConfig(0, 0, CardType()));
    // The third request of a start is the accumulation count, so trigger and length have already
    // reached the card when the start breaks off.
    card->RefuseRequest(3);
    ASSERT_EQ(103, adc->ADStart(0, 300, 3, 0, CardType()));
    AcquisitionWorks();
}

ADC_ON_WDM_CARDS(FacadeFaults);

}  // namespace
}  // namespace adccardtest
