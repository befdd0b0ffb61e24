#pragma once
/// \file
/// What the card session reports when a call cannot do what was asked: one
/// exception type with a kind a program can act on, and a text for people.

#include <memory>
#include <stdexcept>
#include <string>

#include "DeviceAccess.h"
#include "SessionApi.h"

namespace adccard {

/// A call of the card session that could not do what was asked. what() is one
/// sentence for people; kind() says what happened, status() and operation() the
/// card library's status code and the CADC member that gave it, where there is
/// one, and failure() why the device layer could not give a card (kNoCard).
class ADC_SESSION_TYPE SessionError : public std::runtime_error {
public:
    /// What happened.
    enum Kind : int {
        kNone = 0,       ///< nothing failed (what an acquisition that succeeded carries)
        kBadSpec,        ///< a card spec that does not read, or names what cannot be built
        kOutOfRange,     ///< a setting outside its range: the message names it and the range
        kNotOnThisCard,  ///< no peripheral lines, or no such sensor, on this kind of card
        kNoCard,         ///< the card could not be had: failure() says why
        kCardFailed,     ///< the card library answered a status code: status() and operation()
        kTimeout,        ///< a request or an acquisition passed its time limit
        kStuck,          ///< an earlier request has not returned: the session waits for it
        kStopped,        ///< the acquisition was ended by Stop or StopAll
        kClosed,         ///< the session was closed
        kForked,         ///< a child process after fork(): the card is its parent's
        kInterrupted,    ///< the caller's own cancel ended the call
        kBusy,           ///< an acquisition of this session already runs
        kNoData,         ///< no acquisition of this caller has ended
        kImplausible,    ///< a saturated sensor or a floating bus: the value is no measurement
    };

    /// An error of `kind` saying `what`; `failure` is copied where given.
    SessionError(Kind kind, const std::string& what, int status = 0, const std::string& operation = {},
                 const DeviceAccess::Failure* failure = nullptr)
        : std::runtime_error(what),
          kind_(kind),
          status_(status),
          detail_(std::make_shared<Detail>(operation, failure))
    {
    }

    /// What happened.
    Kind kind() const noexcept { return kind_; }
    /// The card library's status code, 0 where none answered.
    int status() const noexcept { return status_; }
    /// The CADC member that answered status(), or the session's call; "" where none.
    const char* operation() const noexcept { return detail_->operation.c_str(); }
    /// Why the device layer could not give a card (reason kNone where it did not say).
    const DeviceAccess::Failure& failure() const noexcept { return detail_->failure; }

private:
    struct Detail {
        Detail(const std::string& op, const DeviceAccess::Failure* f) : operation(op)
        {
            if (f) failure = *f;
        }
        std::string operation;
        DeviceAccess::Failure failure;
    };
    Kind kind_;
    int status_;
    // Shared, so that copying the exception never throws.
    std::shared_ptr<const Detail> detail_;
};

/// A short name of `kind` for programs and logs: "none", "bad spec", "out of
/// range", "not on this card", "no card", "card failed", "timeout", "stuck",
/// "stopped", "closed", "forked", "interrupted", "busy", "no data",
/// "implausible"; "unknown" for any other value. Static, never null.
ADC_SESSION_API const char* SessionErrorKindName(SessionError::Kind kind) noexcept;

/// What the library hands back in place of a SessionError (see SessionApi.h);
/// programs meet the SessionError it throws, not this.
struct SessionFault {
    /// kNone: the call succeeded.
    SessionError::Kind kind = SessionError::kNone;
    /// SessionError::status().
    int status = 0;
    /// SessionError::operation().
    std::string operation;
    /// SessionError::what().
    std::string message;
    /// SessionError::failure(), where there is one.
    std::shared_ptr<const DeviceAccess::Failure> failure;

    /// Throws the SessionError this fault stands for, if it stands for one.
    void ThrowIfAny() const
    {
        if (kind != SessionError::kNone) throw SessionError(kind, message, status, operation, failure.get());
    }
};

}  // namespace adccard
