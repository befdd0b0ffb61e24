// Every port access of every guarded sequence may be refused. Each case refuses,
// in turn, one access of one sequence and checks the code, the fields the
// sequence had written before the refused access, and that the object goes on
// working: the same operation again, and a start on the WDM card.
//
// Sequences of up to 5000 accesses are refused at every access. Longer ones (the
// legacy card's start clears 32768 addresses) at every access outside loops, the
// first and last pass of every loop, and a seeded sample.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include "CADIO1.h"
#include "PeripheralCalls.h"
#include "PortCardRig.h"

namespace adccardtest {
namespace {

struct Fields {
    char trigmode;
    adc_long acqlen, acqnum, realAcqNum;
    bool running;
    bool operator==(const Fields&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Fields& f)
{
    return os << "{trigmode " << int(f.trigmode) << ", acqlen " << f.acqlen << ", acqnum " << f.acqnum
              << ", real " << f.realAcqNum << ", running " << f.running << "}";
}

struct FaultCase {
    const char* name;
    int card;
    std::function<int(CADC&, int base, float& tem)> run;
    int code;
    // The fields after access k was refused, from the fields before the run.
    std::function<Fields(Fields before, std::uint64_t k)> after;
    // The operation that must work next; none: the same one again.
    std::function<int(CADC&, int base)> next = nullptr;
    // The acquisition was stopped before the run.
    bool idle = false;
};

// A poll as a sequence: 0 when it answered "over", kNotOver when it did not.
constexpr int kNotOver = 1000;
int Poll(CADC& a, int, float&) { return a.IsAcqOver() == 1 ? 0 : kNotOver; }
int PollAgain(CADC& a, int) { return a.IsAcqOver() == 1 ? 0 : kNotOver; }

// Accesses of SysInit, counted on a card of its own.
std::uint64_t SysInitAccesses()
{
    SimPortSpace ports;
    CADIO1 io(ports);
    io.SysInit(kLegacyBase);
    return ports.AccessCount();
}

Fields Unchanged(Fields before, std::uint64_t) { return before; }

const std::vector<FaultCase>& Cases()
{
    static const std::uint64_t sysInit = SysInitAccesses();
    static const std::vector<FaultCase> cases = {
        {"ISA ADConfig", kIsa, [](CADC& a, int b, float&) { return a.ADConfig(1, b, kIsa); }, 103, Unchanged},
        {"ISA ADStart", kIsa, [](CADC& a, int b, float&) { return a.ADStart(1, 1000, 10, b, kIsa); }, 103,
         [](Fields f, std::uint64_t k) {
             f.running = false;
             if (k >= 1) f.trigmode = 1;                  // after the trigger register
             if (k >= 5) f.acqlen = 1000, f.acqnum = 10;  // after the length and count registers
             return f;
         }},
        {"ISA ADStop", kIsa, [](CADC& a, int, float&) { return a.ADStop(); }, 105, Unchanged},
        {"ISA ADStopAll", kIsa, [](CADC& a, int, float&) { return a.ADStopAll(); }, 105, Unchanged},
        {"ISA ADStopAll idle", kIsa, [](CADC& a, int, float&) { return a.ADStopAll(); }, 105, Unchanged,
         nullptr, true},
        // Unguarded: a refused poll answers "not over", and the next one tells.
        {"ISA IsAcqOver", kIsa, Poll, kNotOver, Unchanged, PollAgain},
        {"ISA DataRead", kIsa,
         [](CADC& a, int, float&) {
             std::vector<adc_ulong> d1(200), d2(200);
             return a.DataRead(d1.data(), d2.data());
         },
         104, Unchanged},
        {"ISA ReadTem", kIsa, [](CADC& a, int, float& t) { return a.ReadTem(t, 202); }, 102, Unchanged},
        // The legacy card's next step configures it with trigger 0 again, so that
        // each refusal starts from the same trigger mode and shows whether the
        // refused sequence recorded the new one.
        {"legacy ADConfig", kLegacy, [](CADC& a, int b, float&) { return a.ADConfig(1, b, kLegacy); }, 103,
         Unchanged, [](CADC& a, int b) { return a.ADConfig(0, b, kLegacy); }},
        {"legacy ADStart", kLegacy, [](CADC& a, int b, float&) { return a.ADStart(1, 1000, 10, b, kLegacy); },
         103,
         [](Fields f, std::uint64_t k) {
             if (k >= sysInit + 1001) f.trigmode = 1;  // past SysInit and SetTrigMode
             return f;
         },
         // Another full start costs 170,000 accesses; the configuration shows as well
         // that the card is driven again.
         [](CADC& a, int b) { return a.ADConfig(0, b, kLegacy); }},
        {"legacy DataRead", kLegacy,
         [](CADC& a, int, float&) {
             std::vector<adc_ulong> d1(200), d2(200);
             return a.DataRead(d1.data(), d2.data());
         },
         104, Unchanged},
        {"legacy ReadTem", kLegacy, [](CADC& a, int, float& t) { return a.ReadTem(t, 201); }, 102, Unchanged},
        {"legacy IsAcqOver", kLegacy, Poll, kNotOver, Unchanged, PollAgain},
    };
    return cases;
}

// Configured and an acquisition of 200 points x 5 over, with trigger 0; stopped
// when `idle`.
void Prepare(PortCardRig& rig, int card, bool idle = false)
{
    rig.ports.RefuseNone();
    rig.isa.SetStateReadsUntilOver(1);
    rig.legacy.SetStatusReadsUntilOver(1);
    ASSERT_EQ(0, rig.adc.ADConfig(0, rig.Base(card), card));
    ASSERT_EQ(0, rig.adc.ADStart(0, 200, 5, rig.Base(card), card));
    ASSERT_TRUE(rig.PollUntilOver());
    if (idle) {
        ASSERT_EQ(0, rig.adc.ADStop());
    }
}

// Whether the running flag is set: on the legacy card a poll asks the card only
// then; on the ISA card DataRead answers 101 when it is clear.
bool Running(PortCardRig& rig, int card)
{
    if (card == kLegacy) {
        const std::uint64_t before = rig.ports.AccessCount();
        rig.adc.IsAcqOver();
        return rig.ports.AccessCount() != before;
    }
    std::vector<adc_ulong> d1(std::max<adc_long>(rig.adc.GetAdAcqlen(), 1)), d2(d1.size());
    return rig.adc.DataRead(d1.data(), d2.data()) != 101;
}

Fields Snapshot(CADC& adc, bool running)
{
    return {adc.GetAdTrigmode(), adc.GetAdAcqlen(), adc.GetAdAcqnum(), adc.GetRealAcqNum(), running};
}

// The accesses to refuse in a sequence, from the log of a run without faults.
std::vector<std::uint64_t> AccessesToRefuse(const std::vector<SimPortSpace::Access>& log, std::uint32_t seed)
{
    const std::size_t n = log.size();
    std::vector<std::uint64_t> all(n);
    for (std::size_t i = 0; i < n; ++i) all[i] = i;
    if (n <= 5000) return all;

    auto same = [&](std::size_t a, std::size_t b) {
        return log[a].port == log[b].port && log[a].write == log[b].write;
    };
    std::set<std::uint64_t> picked;
    std::size_t i = 0;
    while (i < n) {
        // The shortest period that repeats at least three times from here.
        std::size_t period = 0, end = i;
        for (std::size_t p = 1; p <= 10; ++p) {
            std::size_t j = i + p;
            while (j < n && same(j, j - p)) ++j;
            if (j - i >= 3 * p && j > end) period = p, end = j;
        }
        if (period == 0) {
            picked.insert(i++);
            continue;
        }
        for (std::size_t q = 0; q < period; ++q) {
            picked.insert(i + q);
            picked.insert(end - 1 - q);
        }
        i = end;
    }
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::uint64_t> any(0, n - 1);
    for (int s = 0; s < 64; ++s) picked.insert(any(random));
    return {picked.begin(), picked.end()};
}

class PortFacadeFaults : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PortFacadeFaults, EachAccessRefusedInTurn)
{
    const FaultCase& c = Cases()[GetParam()];
    PortCardRig rig;
    rig.ports.SetLogging(false);
    Prepare(rig, c.card, c.idle);
    ASSERT_FALSE(HasFatalFailure());

    // The whole sequence once, without a fault.
    rig.ports.ClearLog();
    rig.ports.SetLogging(true);
    float tem = 0;
    ASSERT_EQ(0, c.run(rig.adc, rig.Base(c.card), tem));
    rig.ports.SetLogging(false);
    const auto refuse = AccessesToRefuse(rig.ports.Log(), 4242);
    const std::size_t length = rig.ports.Log().size();
    ASSERT_FALSE(refuse.empty());
    rig.ports.ClearLog();

    bool prepare = true;
    std::size_t wdmChecks = 0;
    for (std::size_t r = 0; r < refuse.size(); ++r) {
        const std::uint64_t k = refuse[r];
        SCOPED_TRACE(testing::Message() << "access " << k << " of " << refuse.back() + 1 << " refused");
        if (prepare || c.card == kIsa) Prepare(rig, c.card, c.idle);
        ASSERT_FALSE(HasFatalFailure());
        prepare = false;
        const Fields before = Snapshot(rig.adc, !c.idle);

        const std::uint64_t first = rig.ports.AccessCount();
        rig.ports.RefuseAccess(first + k);
        float t = -123.0f;
        ASSERT_EQ(c.code, c.run(rig.adc, rig.Base(c.card), t));
        ASSERT_EQ(1u, rig.ports.RefusedCount() - r) << "the refused access was not made";
        ASSERT_EQ(-123.0f, t);
        ASSERT_EQ(first + k + 1, rig.ports.AccessCount()) << "the sequence went on after the fault";
        rig.ports.RefuseNone();

        Fields got = Snapshot(rig.adc, false);
        got.running = Running(rig, c.card);
        ASSERT_EQ(c.after(before, k), got);

        // The object goes on: the same operation again, then the WDM card (after
        // every refusal on the ISA card; on the legacy card, whose start costs
        // 170,000 accesses, after every 128th and the last).
        if (c.next)
            ASSERT_EQ(0, c.next(rig.adc, rig.Base(c.card)));
        else
            ASSERT_EQ(0, c.run(rig.adc, rig.Base(c.card), t));
        const bool wdm = c.card == kIsa || r % 128 == 0 || r + 1 == refuse.size();
        if (wdm) {
            ++wdmChecks;
            ASSERT_EQ(0, rig.adc.ADStart(0, 128, 1, 0, kWdm));
            prepare = true;
        }
    }
    EXPECT_GT(wdmChecks, 0u);
    std::printf("[ swept    ] %s: %zu of its %zu port accesses refused in turn\n", c.name, refuse.size(),
                length);
}

// What reaches no port on these cards stays the same when every access would be
// refused: the legacy card's stops, the peripheral lines on both cards.
TEST(PortFacadeFaults, OperationsWithoutPortAccessAreUntouchedByRefusals)
{
    struct Row {
        const char* name;
        std::function<int(CADC&)> run;
        int result;
    };
    // The stops come first: on the ISA card they reach the card, so it skips them.
    std::vector<Row> rows = {
        {"ADStop", [](CADC& a) { return a.ADStop(); }, 0},
        {"ADStopAll", [](CADC& a) { return a.ADStopAll(); }, 0},
    };
    for (const PeripheralCall& p : kPeripheralCalls) rows.push_back({p.member, p, p.unreachable});
    std::size_t swept = 0;
    for (int card : {kLegacy, kIsa}) {
        for (const Row& row : rows) {
            if (card == kIsa && &row < rows.data() + 2) continue;
            SCOPED_TRACE(testing::Message() << "card " << card << ", " << row.name);
            PortCardRig rig;
            rig.ports.SetLogging(false);
            Prepare(rig, card);
            ASSERT_FALSE(HasFatalFailure());
            const std::uint64_t before = rig.ports.AccessCount();
            rig.ports.RefuseFrom(before);
            EXPECT_EQ(row.result, row.run(rig.adc));
            EXPECT_EQ(before, rig.ports.AccessCount());
            ++swept;
            // The acquisition is still there to read.
            rig.ports.RefuseNone();
            std::vector<adc_ulong> d1(200), d2(200);
            EXPECT_EQ(0, rig.adc.DataRead(d1.data(), d2.data()));
        }
    }
    std::printf("[ swept    ] %zu operations that reach no port, every access refused\n", swept);
}

std::string CaseName(const ::testing::TestParamInfo<std::size_t>& info)
{
    std::string name = Cases()[info.param].name;
    for (char& ch : name)
        if (ch == ' ') ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Sequences, PortFacadeFaults, ::testing::Range<std::size_t>(0, Cases().size()),
                         CaseName);

}  // namespace
}  // namespace adccardtest
