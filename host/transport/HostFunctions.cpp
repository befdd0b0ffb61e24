#include "HostFunctions.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace adchost {

namespace {

struct HostState {
    std::mutex mutex;
    std::map<std::int32_t, AtChannel*> connections;
    std::int32_t nextHandle = 1;
    std::string errorText = kNoErrors;
};

HostState& State()
{
    static HostState state;
    return state;
}

void SetError(std::string text)
{
    std::lock_guard lock(State().mutex);
    State().errorText = std::move(text);
}

// The registry does not own the channel, which must therefore outlive any exchange started through
// the returned pointer.
AtChannel* Find(std::int32_t handle)
{
    std::lock_guard lock(State().mutex);
    auto it = State().connections.find(handle);
    return it == State().connections.end() ? nullptr : it->second;
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// An answer's result stands in its last lines, before the final one: an answer too
// long for the buffer loses its first lines, cut where a line begins.
void CopyAnswer(const std::string& text, char* answer)
{
    std::size_t from = 0;
    if (text.size() > kAnswerBufferBytes - 1) {
        from = text.size() - (kAnswerBufferBytes - 1);
        std::size_t at = from;
        while (at < text.size() && !(IsLineEnd(text[at - 1]) && !IsLineEnd(text[at]))) ++at;
        // A last line longer than the buffer: its end is all that can be kept.
        if (at < text.size()) from = at;
    }
    const std::size_t n = text.size() - from;
    std::memcpy(answer, text.data() + from, n);
    std::memset(answer + n, 0, kAnswerBufferBytes - n);
}

}  // namespace

// The pointer refers to the shared text and holds only until the next SetError, with which each
// HostSendAndAnswer call begins.
extern "C" const char* HostErrorText() noexcept
{
    std::lock_guard lock(State().mutex);
    return State().errorText.c_str();
}

extern "C" std::uint8_t HostSendAndAnswer(std::int32_t, std::int32_t length, const char* command,
                                          std::uint16_t*, char* answer, std::int32_t comHandle) noexcept
{
    try {
        SetError(kNoErrors);
        if (answer == nullptr || command == nullptr || length < 0) {
            SetError("rejected: no command or no answer buffer");
            // Set after SetError, because building the text may allocate and change errno.
            errno = EINVAL;
            return 0;
        }
        // Cleared before the lookup, so an unknown handle leaves an empty answer.
        std::memset(answer, 0, kAnswerBufferBytes);
        AtChannel* channel = Find(comHandle);
        if (channel == nullptr) {
            SetError("rejected: no connection has communication handle " + std::to_string(comHandle));
            errno = EBADF;
            return 0;
        }
        // The command ends at length or at an earlier zero byte: "AT" with length 10 sends two
        // bytes.
        std::size_t n = strnlen(command, static_cast<std::size_t>(length));
        AtExchange exchange = channel->Exchange(std::string_view(command, n));
        // Copied before the status is checked, so a failed exchange still delivers what arrived.
        CopyAnswer(exchange.answer, answer);
        if (exchange.status != AtStatus::Completed) {
            SetError(exchange.error.empty() ? AtStatusName(exchange.status) : exchange.error);
            // A plug-in that has no error-text function shows the system's text for it.
            errno = exchange.systemError != 0 ? exchange.systemError : EIO;
            return 0;
        }
        return 1;
    } catch (...) {
        // Only allocation can throw here; the plug-in must never see it.
        try {
            SetError("out of memory");
        } catch (...) {
        }
        errno = ENOMEM;
        return 0;
    }
}

std::int32_t RegisterConnection(AtChannel& channel)
{
    std::lock_guard lock(State().mutex);
    std::int32_t handle = State().nextHandle++;
    if (State().nextHandle < 1) State().nextHandle = 1;
    State().connections[handle] = &channel;
    return handle;
}

void UnregisterConnection(std::int32_t comHandle)
{
    // Erasing an unknown handle does nothing, and the channel itself is not destroyed.
    std::lock_guard lock(State().mutex);
    State().connections.erase(comHandle);
}

std::array<void*, kFunctionTableEntries> MakeFunctionTable()
{
    // Entries not assigned below stay null.
    std::array<void*, kFunctionTableEntries> table{};
    // Typed first, so that a signature that drifts from the contract fails to compile.
    ErrorTextFunc errorText = &HostErrorText;
    SendAndAnswerFunc send = &HostSendAndAnswer;
    table[kErrorTextEntry] = reinterpret_cast<void*>(errorText);
    table[kSendAndAnswerEntry] = reinterpret_cast<void*>(send);
    return table;
}

}  // namespace adchost
