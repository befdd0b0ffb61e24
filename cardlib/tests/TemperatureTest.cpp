// Reading the instrument's temperature through the WDM card: the raw word the card
// latches, converted for the sensor the caller names.

#include <gmock/gmock.h>

#include <cstdint>

#include "CardUnderTest.h"

namespace adccardtest {
namespace {

using ::testing::ElementsAre;

class Temperature : public ConfiguredCardTest {};

constexpr int kPt100 = 201, kAnalog = 202, kTsic = 203;

TEST_P(Temperature, RawWordsConvertByKind)
{
    struct Row {
        std::uint32_t word;
        int kind;
        int result;
        float celsius;
    };
    const Row rows[] = {
        {0x0000, kPt100, 0, -16.757975f},
        {0x001F, kPt100, 0, -16.757975f},
        {0x0020, kPt100, 0, -16.626455f},
        {0xFFFF, kPt100, 0, 252.46451f},
        {0x0000, kAnalog, 0, -50.0f},
        {0x0001, kAnalog, 0, -49.938965f},
        {0x7FFF, kAnalog, 0, 1950.0f},
        {0xFFFF, kAnalog, 0, 1950.0f},
        {0x0000, kTsic, 0, -10.0f},
        {0x0001, kTsic, 102, 0},
        {0x4001, kTsic, 0, -9.965803f},
        {0x0100, kTsic, 102, 0},
        {0x8100, kTsic, 0, -1.2457256f},
        {0x03FF, kTsic, 0, 24.982901f},
        {0x07FF, kTsic, 102, 0},
        {0x87FF, kTsic, 0, 60.0f},
        {0xC0FF, kTsic, 102, 0},         // low group even, but its parity bit says odd
        {0x4000, kTsic, 102, 0},         // no ones at all, yet a low parity bit
        {0x8000, kTsic, 102, 0},         // no ones at all, yet a high parity bit
        {0x0300, kTsic, 0, 16.262823f},  // two ones in the high group: even without its bit
        {0x8300, kTsic, 102, 0},
        // Each parity bit covers its own group only, not the other's parity bit.
        {0xC101, kTsic, 0, -1.2115293f},
        // The driver's answer is masked to 16 bits before anything else.
        {0x12345678, kAnalog, 0, 1301.1155f},
        {0xFFFF0000, kTsic, 0, -10.0f},
        {0x0000, 204, 102, 0},
        {0x0000, 0, 102, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << "raw 0x" << std::hex << row.word << std::dec << " kind " << row.kind);
        card->SetRawTemperature(row.word);
        card->ForgetRequests();
        float tem = 999.0f;
        ASSERT_EQ(row.result, adc->ReadTem(tem, row.kind));
        // Exactly the single-precision value: one rounding, at the end.
        if (row.result == 0)
            EXPECT_EQ(row.celsius, tem);
        else
            EXPECT_EQ(999.0f, tem);
        // The reading is taken before the kind is looked at.
        EXPECT_THAT(card->Requests(), ElementsAre("latch temperature 1", "read temperature"));
    }
}

TEST_P(Temperature, OneWordReadAsEachSensor)
{
    // Every one of these results changes if the arithmetic runs in single
    // precision, or if 1/32767 or 70/2047 is taken exactly in place of the
    // converters' single-precision factors.
    card->SetRawTemperature(0x1DDB);
    float tem = 0;
    ASSERT_EQ(0, adc->ReadTem(tem, kAnalog));
    EXPECT_EQ(416.50592f, tem);
    ASSERT_EQ(0, adc->ReadTem(tem, kTsic));
    EXPECT_EQ(251.36296f, tem);
    ASSERT_EQ(0, adc->ReadTem(tem, kPt100));
    EXPECT_EQ(14.543906f, tem);
}

TEST_P(Temperature, TheInstrumentsTemperatureComesBackFromEverySensor)
{
    struct Row {
        TemperatureSensor sensor;
        double quantum;  // one step of the sensor's raw reading, in degrees
    };
    const Row rows[] = {{TemperatureSensor::Pt100, 0.1316},
                        {TemperatureSensor::AnalogChip, 0.0611},
                        {TemperatureSensor::Tsic506, 0.0342}};
    for (const Row& row : rows) {
        for (double celsius : {-5.0, 21.3, 36.6, 58.25}) {
            SCOPED_TRACE(testing::Message() << "sensor " << int(row.sensor) << " at " << celsius);
            card->SetTemperature(row.sensor, celsius);
            float tem = 0;
            ASSERT_EQ(0, adc->ReadTem(tem, int(row.sensor)));
            EXPECT_NEAR(celsius, tem, row.quantum / 2 + 1e-4);
        }
    }
}

TEST_P(Temperature, ADisturbedDigitalChipIsRefused)
{
    card->SetTemperature(TemperatureSensor::Tsic506, 30.0);
    card->CorruptParity();
    float tem = 7.0f;
    EXPECT_EQ(102, adc->ReadTem(tem, kTsic));
    EXPECT_EQ(7.0f, tem);
}

TEST_P(Temperature, ReadingNeedsNoRunningAcquisitionAndSendsNoSettings)
{
    card->SetTemperature(TemperatureSensor::Pt100, 40.0);
    ASSERT_EQ(0, adc->ADStop());
    float tem = 0;
    EXPECT_EQ(0, adc->ReadTem(tem, kPt100));
    EXPECT_NEAR(40.0, tem, 0.07);
    EXPECT_THAT(card->Requests(), ElementsAre("latch temperature 1", "read temperature"));
}

// A driver's answer without a byte is no reading: the converted preset (-50 on
// the analog chip) would be a temperature nobody measured.
class DriverTemperature : public ConfiguredCardTest {};

TEST_P(DriverTemperature, AnAnswerWithoutAByteIsNoTemperature)
{
    card->SetTemperature(TemperatureSensor::AnalogChip, 30.0);
    card->AnswerTemperatureBytes(0);
    float tem = 7.0f;
    for (const int kind : {kPt100, kAnalog, kTsic}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(102, adc->ReadTem(tem, kind));
        EXPECT_EQ(7.0f, tem);
    }
}

// The reading is the word's low two bytes: an answer that carries them is the
// reading, with no leftover in the rest; one that stops short is none.
TEST_P(DriverTemperature, AShortAnswerIsAReadingOnlyWithBothLowBytes)
{
    card->SetRawTemperature(0x00008765);
    float whole = 0;
    ASSERT_EQ(0, adc->ReadTem(whole, kAnalog));

    card->SetRawTemperature(0xFFFF8765);
    for (std::uint32_t bytes : {2u, 3u}) {
        SCOPED_TRACE(bytes);
        card->AnswerTemperatureBytes(bytes);
        float tem = 0;
        ASSERT_EQ(0, adc->ReadTem(tem, kAnalog));
        EXPECT_EQ(whole, tem);
    }
    card->AnswerTemperatureBytes(1);
    float tem = 7.0f;
    EXPECT_EQ(102, adc->ReadTem(tem, kAnalog)) << "only the low byte arrived";
    EXPECT_EQ(7.0f, tem);
}

// The ISA register card reads its word from two registers: a card presenting
// only the low byte reads zero in the other, never a leftover.
class RegisterTemperature : public ConfiguredCardTest {};

TEST_P(RegisterTemperature, ALowByteAloneLeavesNoUndefinedBits)
{
    card->SetRawTemperature(0xFFFF8765);
    card->AnswerTemperatureBytes(1);
    float tem = 0;
    ASSERT_EQ(0, adc->ReadTem(tem, kAnalog));
    EXPECT_EQ(-43.835262f, tem);  // raw 0x0065
}

ADC_ON_WDM_CARDS(Temperature);
ADC_ON_WDM_CARDS(DriverTemperature);
// The ISA register card reads the same word from its registers.
ADC_ON_ISA_CARDS(Temperature);
ADC_ON_ISA_CARDS(RegisterTemperature);

}  // namespace
}  // namespace adccardtest
