#pragma once
// What the host lends the plug-in. Every call across the boundary has C linkage
// and runs on the host's GUI thread.
#include <cstddef>
#include <cstdint>

namespace adcpanel {

// Opaque value the host passes back to its own send-and-answer function.
using ComHandleType = std::int32_t;
inline constexpr ComHandleType NoComHandle = -1;

// Shows one status line. `text` lives only during the call; the result is not read.
using ShowLineFunction = void (*)(const char* text, std::uint8_t flag);

// Function table entry 3: text on the last failed exchange, NoErrorsText when there
// is none. The plug-in copies it at once and never frees it.
using ErrorTextFunction = const char* (*)();
inline constexpr const char* NoErrorsText = "No errors";

// Function table entry 54: sends `command` (`length` characters, zero-terminated)
// to the phone and blocks until it has answered into `answer`, a zero-filled
// buffer of AnswerBufferSize bytes. `zero` is always 0; the plug-in never reads
// `hostWord`. Returns nonzero when the exchange succeeded.
using SendAndAnswerFunction = std::uint8_t (*)(std::int32_t zero, std::int32_t length, const char* command,
                                               std::uint16_t* hostWord, char* answer, ComHandleType handle);

inline constexpr std::size_t CommandBufferSize = 1000;
inline constexpr std::size_t AnswerBufferSize = 1000;

// The host's function table is a block of pointer-sized entries handed over with
// its length in bytes; the plug-in keeps the first FuncInterfaceEntries of them.
using HostFunction = void (*)();
inline constexpr std::size_t FuncInterfaceEntries = 173;
inline constexpr std::size_t FuncInterfaceBytes = FuncInterfaceEntries * sizeof(HostFunction);
inline constexpr std::size_t ErrorTextEntry = 3;
inline constexpr std::size_t SendAndAnswerEntry = 54;

}  // namespace adcpanel
