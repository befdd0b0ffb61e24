// Every device request of every facade operation may fail. Each row makes one
// request of one operation fail and says what the application gets back, which
// requests had reached the card, and what the facade's fields hold afterwards.

#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

#include "CardUnderTest.h"

namespace {

struct Fields {
    char trigmode;
    adc_long acqlen;
    adc_long acqnum;
    bool running;
};

struct FaultRow {
    const char* operation;
    unsigned failing;                                // which of its requests fails (1-based)
    int result;
    Fields after;
};

// Before every row: configured, an acquisition of 200 points x 5 running with trigger 0.
constexpr Fields kBefore = {0, 200, 4, true};

struct Operation {
    const char* name;
    std::function<void(CADC&, int)> prepare;       // after the common start
    std::function<int(CADC&, int, float&)> run;
    std::vector<std::string> requests;              // all of them, when none fails
};

const std::vector<Operation>& Operations()
{
    static const std::vector<Operation> ops = {
        {"ADConfig", nullptr, [](CADC& a, int t, float&) { return a.ADConfig(1, 0x300, t); },
         {"trigger set", "refresh time 200", "temperature on", "sync divider 1"}},
        {"ADStart", nullptr,
         [](CADC& a, int t, float&) { return a.ADStart(1, 1000, 10, 0x300, t); },
         {"trigger set", "sample length 1000", "accumulation count 9", "start"}},
        {"ADStop", nullptr, [](CADC& a, int, float&) { return a.ADStop(); }, {"stop"}},
        {"ADStopAll", nullptr, [](CADC& a, int, float&) { return a.ADStopAll(); },
         {"temperature off", "stop"}},
        {"ADStopAll idle", [](CADC& a, int) { ASSERT_EQ(0, a.ADStop()); },
         [](CADC& a, int, float&) { return a.ADStopAll(); }, {"temperature off"}},
        {"ReadTem", nullptr, [](CADC& a, int, float& tem) { return a.ReadTem(tem, 201); },
         {"latch temperature 1", "read temperature"}},
    };
    return ops;
}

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
};

const Operation& Find(const char* name)
{
    for (const Operation& op : Operations())
        if (std::string(op.name) == name) return op;
    throw std::logic_error(name);
}

class FacadeFaults : public CardTest {};

TEST_P(FacadeFaults, EachRequestFailingInTurn)
{
    for (const FaultRow& row : kRows) {
        SCOPED_TRACE(testing::Message() << row.operation << ", request " << row.failing << " fails");
        adc.reset();
        card = GetParam().make();
        adc = std::make_unique<CADC>(card->Platform());
        ASSERT_EQ(0, adc->ADConfig(0, 0, Wdm()));
        ASSERT_EQ(0, adc->ADStart(0, 200, 5, 0, Wdm()));
        const Operation& op = Find(row.operation);
        if (op.prepare) op.prepare(*adc, Wdm());
        card->ForgetRequests();

        card->RefuseRequest(row.failing);
        float tem = -123.0f;
        EXPECT_EQ(row.result, op.run(*adc, Wdm(), tem));

        std::vector<std::string> reached(op.requests.begin(), op.requests.begin() + row.failing);
        reached.back() += " (refused)";
        EXPECT_EQ(reached, card->Requests());

        EXPECT_EQ(-123.0f, tem);
        EXPECT_EQ(row.after.trigmode, adc->GetAdTrigmode());
        EXPECT_EQ(row.after.acqlen, adc->GetAdAcqlen());
        EXPECT_EQ(row.after.acqnum, adc->GetAdAcqnum());
        std::vector<adc_ulong> d1(1000), d2(1000);
        EXPECT_EQ(row.after.running ? 0 : 101, adc->DataRead(d1.data(), d2.data()));
    }
}

TEST_P(FacadeFaults, WithoutFaultsEveryOperationSendsItsWholeSequence)
{
    for (const Operation& op : Operations()) {
        SCOPED_TRACE(op.name);
        adc.reset();
        card = GetParam().make();
        adc = std::make_unique<CADC>(card->Platform());
        ASSERT_EQ(0, adc->ADConfig(0, 0, Wdm()));
        ASSERT_EQ(0, adc->ADStart(0, 200, 5, 0, Wdm()));
        if (op.prepare) op.prepare(*adc, Wdm());
        card->ForgetRequests();
        float tem = 0;
        EXPECT_EQ(0, op.run(*adc, Wdm(), tem));
        EXPECT_EQ(op.requests, card->Requests());
    }
}

TEST_P(FacadeFaults, AFailedStartLeavesTheFacadeUsable)
{
    ASSERT_EQ(0, adc->ADConfig(0, 0, Wdm()));
    card->RefuseRequest(3);
    ASSERT_EQ(103, adc->ADStart(0, 300, 3, 0, Wdm()));
    card->FinishAfterPolls(1);
    ASSERT_EQ(0, adc->ADStart(0, 300, 3, 0, Wdm()));
    EXPECT_EQ(1, adc->IsAcqOver());
    std::vector<adc_ulong> d1(300), d2(300);
    EXPECT_EQ(0, adc->DataRead(d1.data(), d2.data()));
    std::uint32_t w1, w2;
    card->ExpectedPoint(299, 3, w1, w2);
    EXPECT_EQ(w1, d1[299]);
    EXPECT_EQ(w2, d2[299]);
}

ADC_ON_WDM_CARDS(FacadeFaults);

}  // namespace
