// CADIO, the WDM card's backend, over the simulated driver: what goes on the wire
// for each operation, what comes back, and the data read path.

#include <gmock/gmock.h>

#include <cstring>
#include <functional>
#include <vector>

#include "AdcControlCodes.h"
#include "AdcPlatform.h"
#include "CADC.h"
#include "CADIO.h"
#include "SimWdmCard.h"

namespace adccardtest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Checks CADIO by comparing the requests it sends to a simulated driver, and the codes and values
// it hands back, with expected ones. One table of operations serves the tests of request contents,
// refusal and a missing card; a second table of reading operations serves those of empty and short
// answers. The CadioDataRead tests mostly swap the simulated card for a driver that delivers
// prepared bytes, so that record splitting and failures can be set up exactly. The results seen
// are 0 for success, 201 for unusable arguments, 202 for no card, 203 for a failed data read and
// 204 for a failed request.
struct Op {
    const char* name;
    std::function<int(CADIO&)> call;
    std::uint32_t code;
    std::vector<std::uint8_t> in;
    std::uint32_t outCapacity;
};

// Builds the table afresh on each call. The output variables are static because the lambdas use
// them after this function has returned; as static variables they also need no capture.
std::vector<Op> AllRequests()
{
    // Outputs land in variables of their own; only the requests are looked at here.
    static unsigned short word = 0;
    static adc_ulong dword = 0;
    static unsigned char b = 0;
    // Input values travel as little-endian bytes of the parameter's width: 0x1234 goes out as 34
    // 12 00 00 for a length but as 34 12 for the LEDs. AD_TRIG_SEL and AD_Ref_Tem_Opt send no
    // input at all; whether the argument is zero picks one of two codes, so the 5 and the 7
    // themselves do not reach the driver. The last column is the room offered for the answer,
    // which can differ from the variable's size: the state read offers ten bytes for one, the
    // relay read three for four.
    return {
        {"AD_Sam_Start", [](CADIO& c) { return c.AD_Sam_Start(); }, 0x222004, {}, 0},
        {"AD_Sam_Stop", [](CADIO& c) { return c.AD_Sam_Stop(); }, 0x222008, {}, 0},
        {"AD_TRIG_SEL(5)", [](CADIO& c) { return c.AD_TRIG_SEL(5); }, 0x22200C, {}, 0},
        {"AD_TRIG_SEL(0)", [](CADIO& c) { return c.AD_TRIG_SEL(0); }, 0x222010, {}, 0},
        {"AD_Set_Sam_Length",
         [](CADIO& c) { return c.AD_Set_Sam_Length(0x1234); },
         0x222018,
         {0x34, 0x12, 0, 0},
         0},
        {"AD_Set_Acc_Count",
         [](CADIO& c) { return c.AD_Set_Acc_Count(0x01020304); },
         0x22201C,
         {4, 3, 2, 1},
         0},
        {"AD_Set_Syn_Divider", [](CADIO& c) { return c.AD_Set_Syn_Divider(1); }, 0x222020, {1, 0, 0, 0}, 0},
        {"AD_Ref_Tem_Opt(7)", [](CADIO& c) { return c.AD_Ref_Tem_Opt(7); }, 0x222024, {}, 0},
        {"AD_Ref_Tem_Opt(0)", [](CADIO& c) { return c.AD_Ref_Tem_Opt(0); }, 0x222028, {}, 0},
        {"AD_Read_Acc_State", [](CADIO& c) { return c.AD_Read_Acc_State(&b); }, 0x22202C, {}, 10},
        {"AD_Set_Acc_Addr",
         [](CADIO& c) { return c.AD_Set_Acc_Addr(0xA0B0C0D0); },
         0x222030,
         {0xD0, 0xC0, 0xB0, 0xA0},
         0},
        {"AD_RefAdc_RefreshTime", [](CADIO& c) { return c.AD_RefAdc_RefreshTime(200); }, 0x222034, {200}, 0},
        {"AD_RefAdc_Load", [](CADIO& c) { return c.AD_RefAdc_Load(); }, 0x222038, {1}, 0},
        {"AD_Ref_Tem_Read", [](CADIO& c) { return c.AD_Ref_Tem_Read(&dword); }, 0x222040, {}, 4},
        {"AD_Read_LSwitch", [](CADIO& c) { return c.AD_Read_LSwitch(&b); }, 0x222044, {}, 1},
        {"AD_Write_LSwitch", [](CADIO& c) { return c.AD_Write_LSwitch(0x81); }, 0x222048, {0x81}, 0},
        {"AD_Read_PwrMon", [](CADIO& c) { return c.AD_Read_PwrMon(&b); }, 0x22204C, {}, 1},
        {"AD_Write_LED", [](CADIO& c) { return c.AD_Write_LED(0x1234); }, 0x222050, {0x34, 0x12}, 0},
        {"AD_Write_Relay",
         [](CADIO& c) { return c.AD_Write_Relay(0x11223344); },
         0x222054,
         {0x44, 0x33, 0x22, 0x11},
         0},
        {"AD_Read_Key", [](CADIO& c) { return c.AD_Read_Key(&b); }, 0x222058, {}, 1},
        {"AD_Read_LED", [](CADIO& c) { return c.AD_Read_LED(&word); }, 0x22205C, {}, 2},
        {"AD_Read_Relay", [](CADIO& c) { return c.AD_Read_Relay(&dword); }, 0x222060, {}, 3},
        {"AD_Write_Key", [](CADIO& c) { return c.AD_Write_Key(0x42); }, 0x222064, {0x42}, 0},
        {"AD_Write_PwrMon", [](CADIO& c) { return c.AD_Write_PwrMon(0x24); }, 0x222080, {0x24}, 0},
    };
}

TEST(Cadio, EachOperationIsOneRequestWithItsCodeAndBuffers)
{
    for (const Op& op : AllRequests()) {
        SCOPED_TRACE(op.name);
        // A new simulated card for each row keeps the log at exactly one entry, which the checks
        // below index directly.
        SimWdmCard sim;
        CADIO io(sim.Platform().Device());
        EXPECT_EQ(0, op.call(io));
        ASSERT_EQ(1u, sim.Model().Log().size());
        const CardRequest& r = sim.Model().Log()[0];
        // Tells a control request from a data read; both kinds land in the same log.
        EXPECT_FALSE(r.read);
        EXPECT_EQ(op.code, r.code);
        EXPECT_EQ(op.in, r.in);
        EXPECT_EQ(op.outCapacity, r.outCapacity);
    }
}

TEST(Cadio, ARejectedRequestAnswers204)
{
    for (const Op& op : AllRequests()) {
        SCOPED_TRACE(op.name);
        SimWdmCard sim;
        CADIO io(sim.Platform().Device());
        // The refusal is armed for the first request, which is the operation itself since the
        // CADIO has sent nothing before it.
        sim.Model().RefuseRequest(1);
        EXPECT_EQ(204, op.call(io));
    }
}

TEST(Cadio, WithoutACardEveryOperationAnswers202AndSendsNothing)
{
    SimWdmCard sim;
    // The card is taken away before the CADIO exists, so no handle opened earlier can answer for
    // it.
    sim.Driver().SetPresent(false);
    CADIO io(sim.Platform().Device());
    // One CADIO goes through the whole table, so an operation that found no card must leave the
    // object able to give the same answer to the next.
    for (const Op& op : AllRequests()) {
        SCOPED_TRACE(op.name);
        EXPECT_EQ(202, op.call(io));
    }
    adc_ulong d1[4] = {9, 9, 9, 9}, d2[4] = {};
    EXPECT_EQ(202, io.Acc_DataRead(d1, d2, 4));
    EXPECT_EQ(9u, d1[0]);
    EXPECT_THAT(sim.Model().Log(), IsEmpty());
    EXPECT_EQ(0u, sim.Driver().Opens());
}

TEST(Cadio, TheTemperatureWordIsMaskedAfterSuccessOnly)
{
    SimWdmCard sim;
    CADIO io(sim.Platform().Device());
    // Only the low 16 bits make up the reading, so 0x12345678 must come back as 0x5678.
    sim.Model().SetRawTemperature(0x12345678);
    sim.Model().SetSensor(TemperatureSensor::Pt100);
    ASSERT_EQ(0, io.AD_Ref_Tem_Opt(1));
    ASSERT_EQ(0, io.AD_RefAdc_Load());
    adc_ulong raw = 0;
    EXPECT_EQ(0, io.AD_Ref_Tem_Read(&raw));
    EXPECT_EQ(0x5678u, raw);

    // Two bytes of four, the two the reading is made of: the word's upper half is
    // no leftover of the caller's.
    sim.Model().AnswerBytes(AdcControl::RefTemRead, 2);
    // A read that stored the two delivered bytes but skipped the mask would leave 0xDEAD5678 here.
    raw = 0xDEADBEEF;
    EXPECT_EQ(0, io.AD_Ref_Tem_Read(&raw));
    EXPECT_EQ(0x5678u, raw);
}

TEST(Cadio, RelaysFillOnlyTheLowThreeBytes)
{
    SimWdmCard sim;
    CADIO io(sim.Platform().Device());
    ASSERT_EQ(0, io.AD_Write_Relay(0x77030201));
    // The answer is three bytes long, so the caller's top byte, 0xAA, survives, and the 0x77
    // written above does not come back.
    adc_ulong value = 0xAA000000;
    EXPECT_EQ(0, io.AD_Read_Relay(&value));
    EXPECT_EQ(0xAA030201u, value);
}

TEST(Cadio, ADriverClaimingMoreBytesThanAskedChangesNothingBeyond)
{
    SimWdmCard sim;
    CADIO io(sim.Platform().Device());
    // The model now reports more bytes than were asked for. A copy sized by that report instead of
    // by the variable would run over its end.
    sim.Model().OverstateAnswers(13);
    ASSERT_EQ(0, io.AD_Write_Relay(0x00030201));
    ASSERT_EQ(0, io.AD_Write_LED(0xBEEF));
    // The guard directly follows the one-byte key with no padding between them, so bytes written
    // past the key change the guard. The key starts at 0x11 to show that the expected 0x00 was
    // really read.
    struct {
        adc_ulong relays = 0xAA000000;
        unsigned short leds = 0;
        unsigned char key = 0x11;
        unsigned char guard[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    } v;
    EXPECT_EQ(0, io.AD_Read_Relay(&v.relays));
    EXPECT_EQ(0, io.AD_Read_LED(&v.leds));
    EXPECT_EQ(0, io.AD_Read_Key(&v.key));
    EXPECT_EQ(0xAA030201u, v.relays);
    EXPECT_EQ(0xBEEF, v.leds);
    EXPECT_EQ(0x00, v.key);
    const unsigned char guard[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(0, std::memcmp(guard, v.guard, 8));
}

// Every request that reads a value, into a variable of the operation's own width.
struct ReadOp {
    const char* name;
    std::uint32_t code;
    adc_ulong preset;     // a pattern no card answer gives here
    std::uint32_t bytes;  // the answer's bytes the value is made of
    // Reads into a variable holding `value` and leaves in `value` what it holds after.
    std::function<int(CADIO&, adc_ulong& value)> call;
};

// Adapts a reading member of any output width to one signature, so a single table can hold them
// all. The caller's value is narrowed to T, passed by address and widened back, which means a
// preset must fit T: 0xA5A5 survives an unsigned short, but through an unsigned char it would come
// back as 0xA5 and look changed. The member pointer is captured by value because the wrapper
// outlives this call.
template <class T>
std::function<int(CADIO&, adc_ulong&)> ReadInto(int (CADIO::*read)(T*))
{
    return [read](CADIO& c, adc_ulong& value) {
        T v = static_cast<T>(value);
        const int r = (c.*read)(&v);
        value = v;
        return r;
    };
}

std::vector<ReadOp> ReadRequests()
{
    using namespace AdcControl;
    // The byte column says what the value needs, not what the request asks for: the state read
    // asks for ten bytes and needs one, the temperature read asks for four and needs two.
    return {
        {"AD_Read_Acc_State", ReadAccState, 0xA5, 1, ReadInto(&CADIO::AD_Read_Acc_State)},
        {"AD_Read_LSwitch", ReadLSwitch, 0xA5, 1, ReadInto(&CADIO::AD_Read_LSwitch)},
        {"AD_Read_PwrMon", ReadPwrMon, 0xA5, 1, ReadInto(&CADIO::AD_Read_PwrMon)},
        {"AD_Read_Key", ReadKey, 0xA5, 1, ReadInto(&CADIO::AD_Read_Key)},
        {"AD_Read_LED", ReadLED, 0xA5A5, 2, ReadInto(&CADIO::AD_Read_LED)},
        {"AD_Read_Relay", ReadRelay, 0xA5A5A5A5, 3, ReadInto(&CADIO::AD_Read_Relay)},
        {"AD_Ref_Tem_Read", RefTemRead, 0xA5A5A5A5, 2, ReadInto(&CADIO::AD_Ref_Tem_Read)},
    };
}

// A driver that reports success but delivers nothing has read nothing: the
// preset must not come back as if the card had said it.
TEST(Cadio, AReadAnsweredWithoutAByteFailsAndLeavesTheCallersValue)
{
    for (const ReadOp& op : ReadRequests()) {
        SCOPED_TRACE(op.name);
        SimWdmCard sim;
        CADIO io(sim.Platform().Device());
        // The request itself still succeeds; only its byte count is zero. CADIO therefore has to
        // look at the count as well as at the success flag to reach 204.
        sim.Model().AnswerBytes(op.code, 0);
        adc_ulong value = op.preset;
        EXPECT_EQ(204, op.call(io, value));
        EXPECT_EQ(op.preset, value);
        EXPECT_EQ(1u, sim.Model().Log().size()) << "sent once, not retried";
    }
}

// An answer that stops short of the bytes a value is made of is no value: the
// preset would stand in for the bytes missing. One that carries them is the value.
TEST(Cadio, AReadAnsweredShortOfItsValueFailsAndLeavesTheCallersValue)
{
    for (const ReadOp& op : ReadRequests()) {
        // Runs from one byte to one short of the need, so the relay read is tried with 1 and 2
        // bytes. Operations needing a single byte skip the loop; their only short answer is the
        // empty one tested above.
        for (std::uint32_t bytes = 1; bytes < op.bytes; ++bytes) {
            SCOPED_TRACE(testing::Message() << op.name << " answered " << bytes << " bytes");
            SimWdmCard sim;
            CADIO io(sim.Platform().Device());
            sim.Model().AnswerBytes(op.code, bytes);
            adc_ulong value = op.preset;
            EXPECT_EQ(204, op.call(io, value));
            EXPECT_EQ(op.preset, value);
        }
    }
}

TEST(Cadio, AReadAnsweredWithTheBytesItUsesKeepsThePresetInTheRest)
{
    SimWdmCard sim;
    CADIO io(sim.Platform().Device());
    // The state answer is ten bytes long; its first is the one that counts.
    sim.Model().HoldAcquisitions();
    ASSERT_EQ(0, io.AD_Sam_Start());
    sim.Model().AnswerBytes(AdcControl::ReadAccState, 1);
    unsigned char state = 0;
    EXPECT_EQ(0, io.AD_Read_Acc_State(&state));
    // Only the lowest bit is compared, so the test does not depend on the other bits of the state
    // byte.
    EXPECT_EQ(0x01, state & 0x01);

    ASSERT_EQ(0, io.AD_Write_Relay(0x00030201));
    sim.Model().AnswerBytes(AdcControl::ReadRelay, 3);
    // Three bytes are exactly what the relay value needs, so this must succeed, with the top byte
    // left as the caller had it.
    adc_ulong relays = 0xAA000000;
    EXPECT_EQ(0, io.AD_Read_Relay(&relays));
    EXPECT_EQ(0xAA030201u, relays);
}

TEST(Cadio, DestroyingClosesTheDeviceOnce)
{
    SimWdmCard sim;
    {
        // The inner block ends this object's life before the counts below are taken; the handle is
        // still open at the last line inside it.
        CADIO io(sim.Platform().Device());
        adc_ulong d1[10], d2[10];
        EXPECT_EQ(203, io.Acc_DataRead(d1, d2, 10)) << "a fresh card holds no acquisition";
        EXPECT_EQ(1u, sim.Driver().OpenHandles());
    }
    EXPECT_EQ(1u, sim.Driver().Opens());
    EXPECT_EQ(1u, sim.Driver().Closes());
    EXPECT_EQ(0u, sim.Driver().Misuses());
}

// A driver whose reads deliver prepared bytes, for the data path's corner cases.
class ScriptedDriver final : public DeviceAccess {
public:
    // Stays in place after a read, so each read starts again at the first byte until a test
    // replaces it.
    std::vector<std::uint8_t> data;  // what the next read delivers (may be short)
    bool failReads = false;
    std::vector<std::uint32_t> readLengths;

    // Offers one device, at index 0, and refuses higher indexes so that a search comes to an end.
    // The path needs two bytes, the letter and its terminator, hence the check on cap.
    bool FindDevice(const AdcGuid&, unsigned long index, char* path, std::size_t cap) override
    {
        if (index != 0 || cap < 2) return false;
        std::strcpy(path, "x");
        return true;
    }
    // The driver's own address serves as a handle that is not null; nothing is allocated, so Close
    // has nothing to release.
    Handle Open(const char*) override { return this; }
    // Accepts any request but returns no bytes, so this driver suits the data path and not the
    // operations that read a value.
    bool Control(Handle, std::uint32_t, const void*, std::uint32_t, void*, std::uint32_t,
                 std::uint32_t& returned) override
    {
        returned = 0;
        return true;
    }
    // Reports success even when it delivers less than asked, leaving the caller to compare got
    // with length. The length is recorded before the failure check, so refused reads are logged
    // too.
    bool Read(Handle, void* buffer, std::uint32_t length, std::uint32_t& got) override
    {
        readLengths.push_back(length);
        got = 0;
        if (failReads) return false;
        got = std::min<std::uint32_t>(length, static_cast<std::uint32_t>(data.size()));
        // An empty vector may give a null pointer, which memcpy must not be handed even for zero
        // bytes.
        if (got) std::memcpy(buffer, data.data(), got);
        return true;
    }
    void Close(Handle) override {}

    // Replaces the prepared data with records of two 32-bit words, eight bytes each, low byte
    // first: {1, 2} becomes 01 00 00 00 02 00 00 00.
    void Records(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> records)
    {
        data.clear();
        for (auto [a, b] : records)
            for (std::uint32_t w : {a, b})
                for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    }
};

TEST(CadioDataRead, RecordsAreSplitIntoTheTwoArrays)
{
    ScriptedDriver driver;
    driver.Records({{1, 2}, {3, 4}});
    CADIO io(driver);
    adc_ulong d1[2] = {}, d2[2] = {};
    ASSERT_EQ(0, io.Acc_DataRead(d1, d2, 2));
    EXPECT_THAT(d1, ElementsAre(1u, 3u));
    EXPECT_THAT(d2, ElementsAre(2u, 4u));
    EXPECT_THAT(driver.readLengths, ElementsAre(16u));

    // Four different bytes in each word reveal a swapped byte order, which small numbers such as 1
    // and 2 would show less plainly.
    driver.Records({{0x04030201, 0xFFFEFDFC}});
    ASSERT_EQ(0, io.Acc_DataRead(d1, d2, 1));
    EXPECT_EQ(0x04030201u, d1[0]);
    EXPECT_EQ(0xFFFEFDFCu, d2[0]);
}

// The read buffer outlives each read: a read that delivers less than asked would
// leave the earlier records in it, passed off as this read's.
TEST(CadioDataRead, AReadDeliveringFewerRecordsThanAskedFailsAndLeavesTheArrays)
{
    struct Row {
        const char* name;
        std::uint32_t delivered;  // bytes the driver delivers of 100 records' 800
    };
    // 799 bytes hold 99 whole records and seven bytes of the last. Even so nothing is handed over:
    // a read is taken whole or not at all.
    const Row rows[] = {{"nothing", 0}, {"one byte", 1}, {"half", 400}, {"all but a byte", 799}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedDriver driver;
        CADIO io(driver);
        std::vector<adc_ulong> d1(200), d2(200);
        driver.data.assign(200 * 8, 0x5A);
        // This longer read leaves 200 good records in the reused buffer, the leftovers that a
        // short read must not pass off as new.
        ASSERT_EQ(0, io.Acc_DataRead(d1.data(), d2.data(), 200));

        driver.data.assign(row.delivered, 0x11);
        // Refilled with 7 so that any element the failed read touches stands out, including those
        // past the 100 asked for.
        std::fill(d1.begin(), d1.end(), 7u);
        std::fill(d2.begin(), d2.end(), 7u);
        EXPECT_EQ(203, io.Acc_DataRead(d1.data(), d2.data(), 100));
        EXPECT_THAT(d1, testing::Each(7u));
        EXPECT_THAT(d2, testing::Each(7u));

        // The same buffer serves the next whole read, with nothing of the last.
        driver.data.assign(100 * 8, 0x22);
        ASSERT_EQ(0, io.Acc_DataRead(d1.data(), d2.data(), 100));
        EXPECT_EQ(0x22222222u, d1[99]);
        EXPECT_EQ(7u, d1[100]) << "only 100 values are written";
    }
}

TEST(CadioDataRead, NullArraysAnswer201WithoutReading)
{
    ScriptedDriver driver;
    driver.Records({{1, 2}});
    CADIO io(driver);
    adc_ulong d[1] = {9};
    // One null array is enough to refuse the call, and the other array stays as it was.
    EXPECT_EQ(201, io.Acc_DataRead(nullptr, nullptr, 1));
    EXPECT_EQ(201, io.Acc_DataRead(d, nullptr, 1));
    EXPECT_EQ(201, io.Acc_DataRead(nullptr, d, 1));
    EXPECT_EQ(9u, d[0]);
    EXPECT_THAT(driver.readLengths, IsEmpty());
}

TEST(CadioDataRead, CountsBelowOneReadAndCopyNothing)
{
    // The last value is the smallest 32-bit integer, written as a subtraction because 2147483648
    // alone does not fit that type. Counts like these succeed without a request, unlike null
    // arrays or counts over the cap.
    for (adc_long count : {0, -1, -2147483647 - 1}) {
        SCOPED_TRACE(count);
        ScriptedDriver driver;
        driver.Records({{1, 2}});
        CADIO io(driver);
        adc_ulong d1[1] = {9}, d2[1] = {9};
        EXPECT_EQ(0, io.Acc_DataRead(d1, d2, count));
        EXPECT_EQ(9u, d1[0]);
        EXPECT_EQ(9u, d2[0]);
        EXPECT_THAT(driver.readLengths, IsEmpty());
    }
}

TEST(CadioDataRead, CountsAboveTheCapAnswer201WithoutReading)
{
    // The first value is the smallest one refused. The others would overflow a 32-bit byte length:
    // 0x20000000 records of eight bytes come to 2 to the 32nd, which wraps to 0.
    for (adc_long count : {CADIO::kMaxReadRecords + 1, adc_long{0x20000000}, adc_long{0x7FFFFFFF}}) {
        SCOPED_TRACE(count);
        ScriptedDriver driver;
        CADIO io(driver);
        adc_ulong d1[1] = {9}, d2[1] = {9};
        EXPECT_EQ(201, io.Acc_DataRead(d1, d2, count));
        EXPECT_EQ(9u, d1[0]);
        EXPECT_THAT(driver.readLengths, IsEmpty());
        // The object stays usable.
        driver.Records({{5, 6}});
        EXPECT_EQ(0, io.Acc_DataRead(d1, d2, 1));
        EXPECT_EQ(5u, d1[0]);
    }
}

TEST(CadioDataRead, AFailedReadAnswers203AndLeavesTheArrays)
{
    ScriptedDriver driver;
    // The driver refuses outright here, yet the answer is the same 203 as for a short delivery, so
    // a caller cannot tell the two apart by the code.
    driver.failReads = true;
    CADIO io(driver);
    adc_ulong d1[2] = {9, 9}, d2[2] = {9, 9};
    EXPECT_EQ(203, io.Acc_DataRead(d1, d2, 2));
    EXPECT_THAT(d1, ElementsAre(9u, 9u));
    EXPECT_THAT(d2, ElementsAre(9u, 9u));
}

TEST(CadioDataRead, TheLargestFacadeReadGoesInOneRequest)
{
    SimWdmCard sim;
    CADIO io(sim.Platform().Device());
    // The acquisition completes without any state polls, which is why the read can follow the
    // start directly.
    sim.Model().CompleteAfterPolls(0);
    ASSERT_EQ(0, io.AD_Set_Sam_Length(16300));
    ASSERT_EQ(0, io.AD_Set_Acc_Count(3));
    ASSERT_EQ(0, io.AD_Sam_Start());
    // Drops the set-up requests, so the single entry expected below is the data read.
    sim.Model().ClearLog();
    std::vector<adc_ulong> d1(16300), d2(16300);
    ASSERT_EQ(0, io.Acc_DataRead(d1.data(), d2.data(), 16300));
    ASSERT_EQ(1u, sim.Model().Log().size());
    EXPECT_EQ(16300u * 8, sim.Model().Log()[0].outCapacity);
    std::uint32_t w1, w2;
    // The last point is the one a split or truncated read would lose. The 4 is the count of 3 set
    // above plus one, since the card runs one accumulation more than it is told.
    WdmCardModel::Point(sim.Model().Seed(), 16299, 4, w1, w2);
    EXPECT_EQ(w1, d1[16299]);
    EXPECT_EQ(w2, d2[16299]);
}

TEST(SystemPlatform, TheDefaultConstructorsLookForTheCardUnderDevAdc)
{
    char path[1024];
    // The checks below hold only where no card is found, so a machine that has one leaves the test
    // here, before sampling could be started on it.
    if (AdcPlatform::System().Device().FindDevice(kAdcCardInterface, 0, path, sizeof path))
        GTEST_SKIP() << "this machine has a card: " << path;
    CADIO io;
    EXPECT_EQ(202, io.AD_Sam_Start());
    CADC adc;
    // The facade reports the missing card with its own code, 103, where CADIO answers 202.
    EXPECT_EQ(103, adc.ADConfig(0, 0, 303));
    EXPECT_EQ(0, adc.IsAcqOver());
}

}  // namespace
}  // namespace adccardtest
