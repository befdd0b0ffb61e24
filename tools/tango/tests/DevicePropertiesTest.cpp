// The AdcCard device's properties as the database holds them: what each value
// serves, and every value that must be refused with its property named.
#include <gtest/gtest.h>

#include "DeviceProperties.h"

using adctango::DeviceProperties;
using adctango::ParseDeviceProperties;
using adctango::PropertyError;
using adctango::PropertyValues;

namespace {

// An empty property set is accepted, so a device with no properties in the database still gets a
// complete configuration rather than a refusal.
TEST(DeviceProperties, NothingSetIsTheSystemsWdmCard)
{
    const DeviceProperties p = ParseDeviceProperties({});
    EXPECT_EQ(p.cardType, kAdcWdmCard);
    EXPECT_EQ(p.portBase, 0x240);
    EXPECT_EQ(p.deviceRoot, "");
    // Absence has to be distinct from a seed of 0, since "0" is itself a valid seed that turns
    // simulation on; a row of the next test holds that.
    EXPECT_FALSE(p.simulatedSeed);
    EXPECT_EQ(p.sensor, "pt100");
}

// Each row gives the complete expected result, so a property the row does not set is also checked
// to keep its default. Numbers are read as decimal or 0x hex: "0x12E" is 302, the ISA card.
TEST(DeviceProperties, ServedValues)
{
    const struct {
        // Each name maps to a list of strings. An empty list or a single empty string serves the
        // default, as the Simulated rows show for both.
        PropertyValues values;
        int cardType;
        // The highest base depends on the card's port count, because its last port must not pass
        // 0xFFFF. With 28 ports, 0xFFE4 + 27 = 0xFFFF; with 21, 0xFFEB + 20 = 0xFFFF. The WDM card
        // takes the full range.
        int portBase;
        const char* deviceRoot;
        // Wider than 32 bits so that -1 stays apart from the largest seed, 4294967295. The words
        // "yes", "True" and "on" serve seed 1.
        long long seed;  // -1: not simulated
        // Expected in lower case whatever the input's case: "TSIC" is served as "tsic".
        const char* sensor;
    } cases[] = {
        {{{"CardType", {"301"}}}, kAdcLegacyCard, 0x240, "", -1, "pt100"},
        {{{"CardType", {"0x12E"}}, {"PortBase", {"0x300"}}}, kAdcIsaCard, 0x300, "", -1, "pt100"},
        {{{"CardType", {"302"}}, {"PortBase", {"65508"}}}, kAdcIsaCard, 0xFFE4, "", -1, "pt100"},  // 28 ports
        {{{"CardType", {"301"}}, {"PortBase", {"0xFFEB"}}}, kAdcLegacyCard, 0xFFEB, "", -1, "pt100"},  // 21
        {{{"PortBase", {"0xFFFF"}}}, kAdcWdmCard, 0xFFFF, "", -1, "pt100"},
        {{{"DeviceRoot", {"/srv/adc"}}}, kAdcWdmCard, 0x240, "/srv/adc", -1, "pt100"},
        {{{"Simulated", {"7"}}}, kAdcWdmCard, 0x240, "", 7, "pt100"},
        {{{"Simulated", {"0"}}}, kAdcWdmCard, 0x240, "", 0, "pt100"},
        {{{"Simulated", {"4294967295"}}}, kAdcWdmCard, 0x240, "", 4294967295LL, "pt100"},
        {{{"Simulated", {"yes"}}}, kAdcWdmCard, 0x240, "", 1, "pt100"},
        {{{"Simulated", {"True"}}}, kAdcWdmCard, 0x240, "", 1, "pt100"},
        {{{"Simulated", {"on"}}}, kAdcWdmCard, 0x240, "", 1, "pt100"},
        // What does not say yes serves the real card, and DeviceRoot with it.
        {{{"Simulated", {"none"}}, {"DeviceRoot", {"/srv/adc"}}},
         kAdcWdmCard,
         0x240,
         "/srv/adc",
         -1,
         "pt100"},
        {{{"Simulated", {"false"}}}, kAdcWdmCard, 0x240, "", -1, "pt100"},
        {{{"Simulated", {"No"}}}, kAdcWdmCard, 0x240, "", -1, "pt100"},
        {{{"Simulated", {"OFF"}}}, kAdcWdmCard, 0x240, "", -1, "pt100"},
        {{{"Simulated", {""}}}, kAdcWdmCard, 0x240, "", -1, "pt100"},
        {{{"Simulated", {}}}, kAdcWdmCard, 0x240, "", -1, "pt100"},
        {{{"Sensor", {"TSIC"}}}, kAdcWdmCard, 0x240, "", -1, "tsic"},
        {{{"Sensor", {"analog"}}, {"CardType", {"302"}}}, kAdcIsaCard, 0x240, "", -1, "analog"},
        {{{"CardType", {""}}}, kAdcWdmCard, 0x240, "", -1, "pt100"},
    };
    int row = 0;
    for (const auto& c : cases) {
        // Rows count from 0, and the trace adds the number to any failure in this pass, which
        // would otherwise not tell which row broke.
        SCOPED_TRACE("row " + std::to_string(row++));
        const DeviceProperties p = ParseDeviceProperties(c.values);
        EXPECT_EQ(p.cardType, c.cardType);
        EXPECT_EQ(p.portBase, c.portBase);
        EXPECT_EQ(p.deviceRoot, c.deviceRoot);
        // The cast widens the seed before the conditional picks a common type. With a 32-bit
        // unsigned seed and no cast, -1 would turn into 4294967295 and an absent seed would look
        // like the largest one.
        EXPECT_EQ(p.simulatedSeed ? static_cast<long long>(*p.simulatedSeed) : -1, c.seed);
        EXPECT_EQ(p.sensor, c.sensor);
    }
}

// Parsing is strict: "302.7" is not cut to 302, and " 303" and "+303" are refused although strtol
// would take them. 65536 is reported as out of range, but a number too long for 64 bits as not a
// whole number.
TEST(DeviceProperties, RefusedValuesNameTheProperty)
{
    const struct {
        PropertyValues values;
        // Where two properties clash, this fixes which one is blamed: Sensor for "tsic" on the
        // legacy card, DeviceRoot when it is set along with Simulated or the ISA card.
        const char* property;
        // A fragment of the message, not all of it, so wording outside the fragment can change
        // without breaking the row.
        const char* says;
    } cases[] = {
        {{{"CardType", {"abc"}}}, "CardType", "CardType \"abc\" is not a whole number: 301 legacy port card"},
        {{{"CardType", {"302.7"}}}, "CardType", "CardType \"302.7\" is not a whole number"},
        {{{"CardType", {"303x"}}}, "CardType", "CardType \"303x\" is not a whole number"},
        {{{"CardType", {" 303"}}}, "CardType", "is not a whole number"},
        {{{"CardType", {"+303"}}}, "CardType", "is not a whole number"},
        {{{"CardType", {"999"}}}, "CardType", "CardType 999 is no card type: 301 legacy port card, 302 ISA"},
        {{{"CardType", {"0"}}}, "CardType", "CardType 0 is no card type"},
        {{{"CardType", {"301", "302"}}},
         "CardType",
         "CardType has 2 values (\"301\", \"302\"): it takes one"},
        {{{"PortBase", {"-3"}}, {"CardType", {"302"}}},
         "PortBase",
         "PortBase -3 is outside 0 to 0xFFE4, where the ISA register card's 28 ports end by 0xFFFF"},
        {{{"PortBase", {"0xFFE5"}}, {"CardType", {"302"}}}, "PortBase", "outside 0 to 0xFFE4"},
        {{{"PortBase", {"0xFFEC"}}, {"CardType", {"301"}}}, "PortBase", "outside 0 to 0xFFEB"},
        {{{"PortBase", {"65536"}}}, "PortBase", "PortBase 65536 is outside 0 to 0xFFFF"},
        {{{"PortBase", {"0x"}}}, "PortBase", "PortBase \"0x\" is not a whole number"},
        {{{"PortBase", {"576.5"}}}, "PortBase", "not a whole number"},
        {{{"PortBase", {"99999999999999999999"}}}, "PortBase", "not a whole number"},
        {{{"Simulated", {"maybe"}}}, "Simulated", "Simulated \"maybe\" is neither a seed"},
        {{{"Simulated", {"-5"}}},
         "Simulated",
         "Simulated \"-5\" is neither a seed (a whole number from 0 to"},
        {{{"Simulated", {"4294967296"}}}, "Simulated", "neither a seed"},
        {{{"Simulated", {"1.5"}}}, "Simulated", "neither a seed"},
        {{{"Simulated", {"yes", "no"}}}, "Simulated", "Simulated has 2 values"},
        {{{"Sensor", {"nosuch"}}}, "Sensor", "Sensor \"nosuch\" is no sensor: pt100, analog or tsic"},
        {{{"Sensor", {"tsic"}}, {"CardType", {"301"}}},
         "Sensor",
         "Sensor \"tsic\": the legacy port card has no TSic"},
        {{{"Simulated", {"3"}}, {"DeviceRoot", {"/srv/adc"}}},
         "DeviceRoot",
         "DeviceRoot \"/srv/adc\" and Simulated \"3\" contradict each other"},
        {{{"CardType", {"302"}}, {"DeviceRoot", {"/srv/adc"}}},
         "DeviceRoot",
         "the ISA register card is reached by port I/O at PortBase"},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("row " + std::to_string(row++));
        try {
            ParseDeviceProperties(c.values);
            // Reached only when the parser returns normally. The failure is non-fatal, so the
            // remaining rows still run.
            ADD_FAILURE() << "not refused";
        } catch (const PropertyError& error) {
            EXPECT_EQ(error.Property(), c.property);
            // The full message is printed on a mismatch, since the failed find alone would show
            // only a position.
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

}  // namespace
