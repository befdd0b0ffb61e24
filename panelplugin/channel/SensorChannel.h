#pragma once
// The one road of AT commands to the phone: through the host's send-and-answer
// function, with every exchange reported on the host's status line.
#include <cstdint>
#include <string>

namespace adcpanel {

inline constexpr const char* NoValueReceived = "No value received";

// The status text of the last failed exchange; kept for the life of the module.
extern std::string LastErrorText;

// Sends a command that opens or closes a sensor service. True when the host's
// exchange succeeded and the answer contains "OK" or "already open".
// A command of CommandBufferSize characters or more is announced as usual but not
// sent: a status line says why and the result is false.
bool SendSensorCommand(const std::string& command);

// Sends a measurement query; when the answer contains "OK" or "WARNING", returns
// the number behind the first occurrence of `key` in "%i" form, else (and on every
// failure) NoValueReceived. The number is taken from the key's own line only (up
// to its CR or LF), and a control byte on that line behind the key (a zero byte
// inside the answer among them) makes it no value.
std::string QueryAdcValue(const std::string& command, const std::string& key);

// Finds the first decimal number in `text` (a '-' directly before its first digit
// belongs to it). Returns the count of characters from the start of `text` to the
// end of the number's digits and stores the number in `*number`; returns 0 and
// leaves `*number` alone when there is no number, and also when the run of digits
// lies outside the signed 32-bit range. `*found` (when given) receives count != 0.
// A null `text` has no number.
std::int32_t ParseResultNumber(const char* text, std::int32_t* number, bool* found);

// Hands one line to the host's show-line callback; dropped when there is none.
void ShowStatusLine(const std::string& text, std::uint8_t flag);
void ReportOk();
// Reports a failed exchange: the host's error text on the status line, or, when
// the host lent no error-text function, a message box with the system's text for
// the last error code.
void ReportHostError();

}  // namespace adcpanel
