/*
 * Turns session error kinds, temperature reading states and session phases into short English
 * words. Each function is a plain switch over its enumeration that returns string literals, so the
 * pointers stay valid for the whole program and nobody frees them. The functions share no state,
 * allocate nothing and may be called from any thread.
 */
#include "AcquisitionRecord.h"
#include "CardSession.h"
#include "SessionError.h"

namespace adccard {

const char* SessionErrorKindName(SessionError::Kind kind) noexcept
{
    switch (kind) {
    case SessionError::kNone:
        return "none";
    case SessionError::kBadSpec:
        return "bad spec";
    case SessionError::kOutOfRange:
        return "out of range";
    case SessionError::kNotOnThisCard:
        return "not on this card";
    case SessionError::kNoCard:
        return "no card";
    case SessionError::kCardFailed:
        return "card failed";
    case SessionError::kTimeout:
        return "timeout";
    case SessionError::kStuck:
        return "stuck";
    case SessionError::kStopped:
        return "stopped";
    case SessionError::kClosed:
        return "closed";
    case SessionError::kForked:
        return "forked";
    case SessionError::kInterrupted:
        return "interrupted";
    case SessionError::kBusy:
        return "busy";
    case SessionError::kNoData:
        return "no data";
    case SessionError::kImplausible:
        return "implausible";
    }
    // Reached only by a value that matches no case, such as an integer cast to the enumeration.
    // The switch has no default label, so compilers that check switches can report an enumerator
    // left without a word.
    return "unknown";
}

const char* TemperatureStateName(TemperatureReading::State state) noexcept
{
    switch (state) {
    case TemperatureReading::kNotMeasured:
        return "not measured";
    case TemperatureReading::kMeasured:
        return "measured";
    case TemperatureReading::kSaturated:
        return "saturated";
    case TemperatureReading::kFailed:
        return "failed";
    }
    // As above, a value outside the enumeration still gives a printable word, never null.
    return "unknown";
}

const char* SessionPhaseName(SessionPhase phase) noexcept
{
    switch (phase) {
    case SessionPhase::kIdle:
        return "idle";
    case SessionPhase::kRunning:
        return "running";
    case SessionPhase::kFault:
        return "fault";
    case SessionPhase::kStuck:
        return "stuck";
    case SessionPhase::kClosed:
        return "closed";
    }
    return "unknown";
}

}  // namespace adccard
