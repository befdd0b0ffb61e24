// Arbitrary phone answers through the sensor command channel: the number parser on
// its own, and a query whose host fills the answer buffer with the input (up to
// the whole buffer, without a terminator).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Dll_handles.h"
#include "SensorChannel.h"

namespace {

// The host functions have no parameter for context, so the current input reaches them through
// these globals. They must be set before a query runs.
const std::uint8_t* answerData = nullptr;
std::size_t answerSize = 0;
std::uint8_t answerResult = 1;
std::size_t lineBytes = 0;

std::uint8_t SendAndAnswer(std::int32_t, std::int32_t, const char*, std::uint16_t*, char* answer,
                           adcpanel::ComHandleType)
{
    std::memcpy(answer, answerData, std::min(answerSize, adcpanel::AnswerBufferSize));
    return answerResult;
}

const char* ErrorText() { return "No errors"; }

// strlen reads up to the terminator, so a line without one shows under the sanitizers.
void ShowLine(const char* text, std::uint8_t) { lineBytes += std::strlen(text); }

void Bind()
{
    adcpanel::HostFunction table[adcpanel::FuncInterfaceEntries] = {};
    table[adcpanel::ErrorTextEntry] = reinterpret_cast<adcpanel::HostFunction>(&ErrorText);
    table[adcpanel::SendAndAnswerEntry] = reinterpret_cast<adcpanel::HostFunction>(&SendAndAnswer);
    // The size goes over in bytes, not in entries.
    _SetFuncInterface(table, static_cast<std::int32_t>(sizeof table));
    _SetShowLineFunc(&ShowLine);
}

// Indexed by the low two bits of the first input byte, so there must be four.
const char* const kKeys[] = {"result", "srv_read", "single_shot:", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A static initialiser runs once, so the host table is bound before the first input only.
    static bool bound = (Bind(), true);
    (void)bound;
    if (size == 0) return 0;

    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::int32_t number = -1;
    bool found = false;
    std::int32_t count = adcpanel::ParseResultNumber(text.c_str(), &number, &found);
    // The input may hold a zero byte, so the count is held against strlen, not the string's size.
    if (count < 0 || static_cast<std::size_t>(count) > std::strlen(text.c_str()) || found != (count != 0))
        __builtin_trap();

    answerData = data + 1;
    answerSize = size - 1;
    // The top bit chooses the host's result: 0x82 gives result 0 and key 2, "single_shot:".
    answerResult = (data[0] & 0x80) ? 0 : 1;
    std::string value =
        adcpanel::QueryAdcValue("at@meas:get_adc_log_ch(VCHR, FALSE, 0) ", kKeys[data[0] & 3]);
    if (value != adcpanel::NoValueReceived && value.empty()) __builtin_trap();
    adcpanel::SendSensorCommand("at@utasensor:srv_open(TBAT)");
    return 0;
}
