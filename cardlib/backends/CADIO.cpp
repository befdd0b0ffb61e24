#include "CADIO.h"

#include <algorithm>
#include <bit>
#include <new>

#include "AdcCodes.h"
#include "AdcControlCodes.h"
#include "AdcPlatform.h"

using namespace AdcControl;

namespace {
// Long enough for any device path the platforms hand out.
constexpr std::size_t kPathCapacity = 4096;

// The bytes of an answer a reading is made of: the state poll's first and the
// temperature word's low two; every other answer is all value.
constexpr std::uint32_t BytesUsed(std::uint32_t code, std::uint32_t valueBytes)
{
    switch (code) {
    case ReadAccState:
        return 1;
    case RefTemRead:
        return 2;
    default:
        return valueBytes;
    }
}
}  // namespace

CADIO::CADIO() : CADIO(AdcPlatform::System().Device()) {}

CADIO::CADIO(DeviceAccess& access) : access_(&access)
{
    Device = GetDeviceViaInterface(&kAdcCardInterface, 0);
}

CADIO::~CADIO()
{
    if (Device) access_->Close(Device);
    delete[] ReadBuffer;
}

void* CADIO::GetDeviceViaInterface(const AdcGuid* guid, unsigned long index)
{
    char path[kPathCapacity] = {};
    if (!access_->FindDevice(*guid, index, path, sizeof path)) return nullptr;
    path[sizeof path - 1] = '\0';
    return access_->Open(path);
}

int CADIO::Send(std::uint32_t code, const void* in, std::uint32_t inLength)
{
    if (!Device) return kAdcNoDevice;
    std::uint32_t returned = 0;
    return access_->Control(Device, code, in, inLength, nullptr, 0, returned) ? kAdcOk : kAdcRequestFailed;
}

int CADIO::SendValue(std::uint32_t code, adc_ulong value, std::uint32_t bytes)
{
    std::uint8_t in[4];
    for (std::uint32_t i = 0; i < bytes; ++i) in[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return Send(code, in, bytes);
}

// The driver's answer lands in a scratch buffer preset from the caller's value, and
// only the bytes it says it wrote, and no more than the caller's value holds, are
// taken over: bytes it did not answer keep their preset, and a driver that claims
// more than it was asked for cannot write past the caller's variable. An answer
// that stops short of the bytes the operation uses is no reading at all: taking
// the preset for the bytes it left out would report a value nobody measured.
int CADIO::Fetch(std::uint32_t code, std::uint32_t outLength, adc_ulong& value, std::uint32_t valueBytes)
{
    const std::uint32_t usedBytes = BytesUsed(code, valueBytes);
    if (!Device) return kAdcNoDevice;
    std::uint8_t answer[MaxControlBytes] = {};
    for (std::uint32_t i = 0; i < valueBytes; ++i) answer[i] = static_cast<std::uint8_t>(value >> (8 * i));
    std::uint32_t returned = 0;
    if (!access_->Control(Device, code, nullptr, 0, answer, outLength, returned)) return kAdcRequestFailed;
    if (returned == 0 || returned < usedBytes) return kAdcRequestFailed;
    const std::uint32_t taken = std::min({returned, outLength, valueBytes});
    for (std::uint32_t i = 0; i < taken; ++i) {
        value &= ~(adc_ulong{0xFF} << (8 * i));
        value |= adc_ulong{answer[i]} << (8 * i);
    }
    return kAdcOk;
}

template <class T>
int CADIO::FetchInto(std::uint32_t code, T* value)
{
    adc_ulong v = *value;
    const int result = Fetch(code, sizeof(T), v, sizeof(T));
    if (result == 0) *value = static_cast<T>(v);
    return result;
}

int CADIO::AD_Sam_Start() { return Send(SamStart, nullptr, 0); }
int CADIO::AD_Sam_Stop() { return Send(SamStop, nullptr, 0); }
int CADIO::AD_TRIG_SEL(unsigned char value) { return Send(value ? TrigSelSet : TrigSelClear, nullptr, 0); }
int CADIO::AD_Set_Sam_Length(adc_ulong value) { return SendValue(SetSamLength, value, 4); }
int CADIO::AD_Set_Acc_Count(adc_ulong value) { return SendValue(SetAccCount, value, 4); }
int CADIO::AD_Set_Syn_Divider(adc_ulong value) { return SendValue(SetSynDivider, value, 4); }
int CADIO::AD_Ref_Tem_Opt(unsigned char value) { return Send(value ? RefTemOn : RefTemOff, nullptr, 0); }

int CADIO::AD_Read_Acc_State(unsigned char* state)
{
    adc_ulong byte0 = *state;
    const int result = Fetch(ReadAccState, AccStateBytes, byte0, 1);
    if (result == 0) *state = static_cast<unsigned char>(byte0);
    return result;
}

int CADIO::AD_Set_Acc_Addr(adc_ulong value) { return SendValue(SetAccAddr, value, 4); }
int CADIO::AD_RefAdc_RefreshTime(unsigned char value) { return SendValue(RefAdcRefreshTime, value, 1); }
int CADIO::AD_RefAdc_Load() { return SendValue(RefAdcLoad, 0x01, 1); }

int CADIO::AD_Ref_Tem_Read(adc_ulong* raw)
{
    // Preset, so that a driver answering two or three of the four bytes leaves a
    // defined word; only the low two carry the reading.
    adc_ulong word = 0;
    const int result = Fetch(RefTemRead, 4, word, 4);
    if (result == 0) *raw = word & 0xFFFF;
    return result;
}

int CADIO::AD_Read_LSwitch(unsigned char* value) { return FetchInto(ReadLSwitch, value); }

int CADIO::AD_Write_LSwitch(unsigned char value) { return SendValue(WriteLSwitch, value, 1); }

int CADIO::AD_Read_PwrMon(unsigned char* value) { return FetchInto(ReadPwrMon, value); }

int CADIO::AD_Write_LED(unsigned short value) { return SendValue(WriteLED, value, 2); }
int CADIO::AD_Write_Relay(adc_ulong value) { return SendValue(WriteRelay, value, 4); }

int CADIO::AD_Read_Key(unsigned char* value) { return FetchInto(ReadKey, value); }

int CADIO::AD_Read_LED(unsigned short* value) { return FetchInto(ReadLED, value); }

int CADIO::AD_Read_Relay(adc_ulong* value)
{
    return Fetch(ReadRelay, RelayReadBytes, *value, RelayReadBytes);
}

int CADIO::AD_Write_Key(unsigned char value) { return SendValue(WriteKey, value, 1); }
int CADIO::AD_Write_PwrMon(unsigned char value) { return SendValue(WritePwrMon, value, 1); }

int CADIO::Acc_DataRead(adc_ulong* data1, adc_ulong* data2, adc_long count)
{
    if (!Device) return kAdcNoDevice;
    if (count < 1) return kAdcOk;
    if (count > kMaxReadRecords || !data1 || !data2) return kAdcNoReadBuffer;

    const int words = 2 * static_cast<int>(count);
    if (ReadBufferWords < words) {
        delete[] ReadBuffer;
        ReadBufferWords = 0;
        ReadBuffer = new (std::nothrow) std::uint64_t[static_cast<std::size_t>(count)]();
        if (!ReadBuffer) return kAdcNoReadBuffer;
        ReadBufferWords = words;
    }

    const auto bytes = static_cast<std::uint32_t>(count) * RecordBytes;
    std::uint32_t got = 0;
    if (!access_->Read(Device, ReadBuffer, bytes, got)) return kAdcDataReadFailed;
    // Records the read did not deliver would be whatever the buffer held before:
    // an earlier acquisition's, passed off as this one's.
    if (got != bytes) return kAdcDataReadFailed;

    const auto n = static_cast<std::size_t>(count);
    if constexpr (std::endian::native == std::endian::little) {
        // The caller's two arrays are distinct; saying so, and taking four records
        // a step, lets the compiler split with vector instructions.
        adc_ulong* __restrict out1 = data1;
        adc_ulong* __restrict out2 = data2;
        const std::uint64_t* __restrict records = ReadBuffer;
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            const std::uint64_t r0 = records[i], r1 = records[i + 1];
            const std::uint64_t r2 = records[i + 2], r3 = records[i + 3];
            out1[i] = static_cast<adc_ulong>(r0);
            out1[i + 1] = static_cast<adc_ulong>(r1);
            out1[i + 2] = static_cast<adc_ulong>(r2);
            out1[i + 3] = static_cast<adc_ulong>(r3);
            out2[i] = static_cast<adc_ulong>(r0 >> 32);
            out2[i + 1] = static_cast<adc_ulong>(r1 >> 32);
            out2[i + 2] = static_cast<adc_ulong>(r2 >> 32);
            out2[i + 3] = static_cast<adc_ulong>(r3 >> 32);
        }
        for (; i < n; ++i) {
            out1[i] = static_cast<adc_ulong>(records[i]);
            out2[i] = static_cast<adc_ulong>(records[i] >> 32);
        }
    } else {
        const auto* b = reinterpret_cast<const std::uint8_t*>(ReadBuffer);
        for (std::size_t i = 0; i < n; ++i, b += RecordBytes) {
            data1[i] = adc_ulong(b[0]) | adc_ulong(b[1]) << 8 | adc_ulong(b[2]) << 16 | adc_ulong(b[3]) << 24;
            data2[i] = adc_ulong(b[4]) | adc_ulong(b[5]) << 8 | adc_ulong(b[6]) << 16 | adc_ulong(b[7]) << 24;
        }
    }
    return kAdcOk;
}
