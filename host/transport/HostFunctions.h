#pragma once
// The functions the host lends the panel plug-in, and the table it lends them in.
//
// The table has 173 pointer-sized entries; two are filled:
//   entry 3:  HostErrorText  - the error text of the last exchange, "No errors" when
//                              it succeeded (or none was made yet);
//   entry 54: HostSendAndAnswer - sends one command over the connection that the
//                              communication handle names and waits for the answer.
// Both have C linkage, never throw, and run on the caller's thread; the connection
// they reach may be served by another thread (the in-process phone simulator).

#include <array>
#include <cstddef>
#include <cstdint>

#include "AtChannel.h"
#include "HostInterface.h"

namespace adchost {

// The contract's numbers, as the plug-in reads them.
inline constexpr std::size_t kFunctionTableEntries = adcpanel::FuncInterfaceEntries;
inline constexpr std::size_t kErrorTextEntry = adcpanel::ErrorTextEntry;
inline constexpr std::size_t kSendAndAnswerEntry = adcpanel::SendAndAnswerEntry;
inline constexpr std::size_t kAnswerBufferBytes = adcpanel::AnswerBufferSize;
inline constexpr const char* kNoErrors = adcpanel::NoErrorsText;

using ErrorTextFunc = adcpanel::ErrorTextFunction;
using SendAndAnswerFunc = adcpanel::SendAndAnswerFunction;

extern "C" {

// Entry 3. The text stays valid until the next exchange.
const char* HostErrorText() noexcept;

// Entry 54. Returns 1 when the phone's answer ended in a final result line (whatever
// that line says): the answer is then in `answer`, at most 999 bytes and a zero;
// a longer one keeps its last lines, whole, the final one among them. Returns 0 on a timeout, a phone that is
// not answering (the command was not sent), a hangup, a line error, a host that is closing, an unknown handle
// or unusable arguments, with the reason left for HostErrorText and errno set to the system's code for it
// (ETIMEDOUT, EIO, ECANCELED, EBADF, ...); `answer` then holds whatever arrived. `length` bytes of `command`
// are sent (fewer when a zero comes first), followed by a carriage return; `hostWord` is not touched.
std::uint8_t HostSendAndAnswer(std::int32_t reserved, std::int32_t length, const char* command,
                               std::uint16_t* hostWord, char* answer, std::int32_t comHandle) noexcept;
}

// Makes a connection reachable under a communication handle (never -1). The channel
// must outlive its registration.
std::int32_t RegisterConnection(AtChannel& channel);
void UnregisterConnection(std::int32_t comHandle);

// A fresh table: every entry null but entries 3 and 54.
std::array<void*, kFunctionTableEntries> MakeFunctionTable();

}  // namespace adchost
