// The simulated port space: attachment, refusal by access number, the log.

#include <gtest/gtest.h>

#include <map>

#include "SimPortSpace.h"

namespace adccardtest {
namespace {

// A model that remembers writes and answers reads with its offset.
class EchoModel final : public PortCardModel {
public:
    // The offset counts from the base the model was attached at, so port 0x302 in a window at
    // 0x300 reads 2. The tag shifts each answer, which lets a test tell two models apart.
    std::uint8_t Read(std::uint16_t offset) override { return static_cast<std::uint8_t>(offset + tag); }
    void Write(std::uint16_t offset, std::uint8_t value) override { written[offset] = value; }
    std::uint8_t tag = 0;
    std::map<std::uint16_t, std::uint8_t> written;
};

TEST(SimPortSpace, ModelsAnswerAtTheirOffsetAndEmptyPortsFloat)
{
    SimPortSpace space;
    EchoModel model;
    space.Attach(model, 0x300, 4);
    std::uint8_t v = 0;
    ASSERT_TRUE(space.In(0x302, v));
    EXPECT_EQ(v, 2);
    // The window covers 0x300 to 0x303, so this is the first port past it. A port with no model
    // still completes the access and reads 0xFF.
    ASSERT_TRUE(space.In(0x304, v));
    EXPECT_EQ(v, 0xFF);
    ASSERT_TRUE(space.Out(0x301, 9));
    // One port below the window: the write succeeds but must not show up in the map checked next.
    ASSERT_TRUE(space.Out(0x2FF, 9));
    EXPECT_EQ(model.written, (std::map<std::uint16_t, std::uint8_t>{{1, 9}}));
    space.Detach(model);
    ASSERT_TRUE(space.In(0x302, v));
    EXPECT_EQ(v, 0xFF);
}

TEST(SimPortSpace, WindowPastTopOfPortSpaceWrapsToZero)
{
    SimPortSpace space;
    EchoModel model;
    // Four ports from 0xFFFE are 0xFFFE, 0xFFFF, 0x0000 and 0x0001, so port 1 is offset 3 and port
    // 2 is already outside.
    space.Attach(model, 0xFFFE, 4);
    std::uint8_t v = 0;
    ASSERT_TRUE(space.In(0x0001, v));
    EXPECT_EQ(v, 3);
    ASSERT_TRUE(space.In(0x0002, v));
    EXPECT_EQ(v, 0xFF);
}

TEST(SimPortSpace, LastAttachedModelAnswersWhereWindowsOverlap)
{
    SimPortSpace space;
    EchoModel first, second;
    second.tag = 100;
    space.Attach(first, 0x300, 8);
    // The windows share 0x304 to 0x307. Port 0x305 is offset 5 of the first model but offset 1 of
    // the second, so 101 proves the second answered.
    space.Attach(second, 0x304, 8);
    std::uint8_t v = 0;
    space.In(0x305, v);
    EXPECT_EQ(v, 101);
    space.In(0x303, v);
    EXPECT_EQ(v, 3);
}

TEST(SimPortSpace, RefusesExactlyTheChosenAccessAndKeepsValue)
{
    SimPortSpace space;
    EchoModel model;
    space.Attach(model, 0, 16);
    // Accesses are numbered from 0, reads and writes together, so number 2 is the read of port 3.
    space.RefuseAccess(2);
    std::uint8_t v = 0x77;
    EXPECT_TRUE(space.Out(1, 1));
    EXPECT_TRUE(space.In(1, v));
    // The successful read overwrote the preset, so it is set again; otherwise the check for an
    // untouched value would prove nothing.
    v = 0x77;
    EXPECT_FALSE(space.In(3, v));
    EXPECT_EQ(v, 0x77);
    EXPECT_TRUE(space.Out(4, 4));
    EXPECT_EQ(space.AccessCount(), 4u);
    EXPECT_EQ(space.RefusedCount(), 1u);

    space.RefuseFrom(5);
    EXPECT_TRUE(space.Out(5, 5));   // access 4
    EXPECT_FALSE(space.Out(6, 6));  // 5
    EXPECT_FALSE(space.Out(7, 7));  // 6
    EXPECT_EQ(model.written.count(6), 0u);
    space.RefuseNone();
    EXPECT_TRUE(space.Out(6, 6));
}

TEST(SimPortSpace, LogRecordsDirectionValueAndRefusalOnlyWhileOn)
{
    SimPortSpace space;
    EchoModel model;
    space.Attach(model, 0x10, 4);
    space.Out(0x10, 1);  // not logged: logging starts off
    space.SetLogging(true, 16);
    std::uint8_t v = 0;
    space.In(0x12, v);
    // With numbering from 0, the count so far is the number of the next access: here 2, the write
    // to 0x13.
    space.RefuseAccess(space.AccessCount());
    space.Out(0x13, 3);
    space.SetLogging(false);
    space.Out(0x11, 1);
    const auto& log = space.Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].port, 0x12);
    EXPECT_EQ(log[0].value, 2);
    EXPECT_FALSE(log[0].write);
    EXPECT_FALSE(log[0].refused);
    EXPECT_EQ(log[1].port, 0x13);
    EXPECT_TRUE(log[1].write);
    EXPECT_TRUE(log[1].refused);
    space.ClearLog();
    EXPECT_TRUE(space.Log().empty());
    EXPECT_EQ(space.AccessCount(), 4u);
}

}  // namespace
}  // namespace adccardtest
