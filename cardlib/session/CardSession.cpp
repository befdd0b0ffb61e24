/*
 * Passes a session's calls on to its SessionCore and brings the errors back as data. Each Do
 * member runs a lambda in Guarded, which turns an exception into a SessionFault; the inline
 * members of the header then throw from that fault on the caller's side. Build and BuildOver make
 * and begin the core. The destructor closes it, except in a forked child, where the core is kept
 * undestroyed.
 */
#include "CardSession.h"

#include <new>
#include <type_traits>

#include "Deadline.h"
#include "SessionCore.h"
#include "SessionPlatform.h"

namespace adccard {

namespace {

// Copying the texts and the failure may run out of memory and throw. The kind and status are set
// first, so they survive that, and Guarded catches the rest.
void Fill(SessionFault& fault, const SessionError& e)
{
    fault.kind = e.kind();
    fault.status = e.status();
    fault.operation = e.operation();
    fault.message = e.what();
    // Allocated only where there is a reason to carry; otherwise the pointer keeps its default.
    if (e.failure().reason != DeviceAccess::Failure::kNone)
        fault.failure = std::make_shared<DeviceAccess::Failure>(e.failure());
}

// Every exported member runs its work here: nothing leaves the library as an
// exception (see SessionApi.h).
template <class Work>
auto Guarded(SessionFault& fault, Work&& work) noexcept -> decltype(work())
{
    using Result = decltype(work());
    try {
        return work();
    } catch (const SessionError& e) {
        // A handler that throws would end the program here, since Guarded is noexcept; the inner
        // try gives up the details and keeps the kind.
        try {
            Fill(fault, e);
        } catch (...) {
            fault.kind = e.kind();
        }
    } catch (const std::exception& e) {
        // Errors that are no SessionError, such as std::bad_alloc, arrive as kCardFailed. The kind
        // is set before the text is built, so running out of memory again loses only the text.
        fault.kind = SessionError::kCardFailed;
        try {
            fault.message = std::string("the card session failed: ") + e.what();
        } catch (...) {
        }
    }
    // After a fault there is still a value to return, so Result must be default constructible:
    // DoStart gives 0, DoTakeRecord an empty optional. The header's members throw from the fault
    // before anyone uses it.
    if constexpr (!std::is_void_v<Result>) return Result();
}

// The sessions a child process after fork() leaves as they are: kept here, where
// they stay reachable, and never touched again.
struct LeftInChild {
    std::shared_ptr<SessionCore> core;
    LeftInChild* next;
};
// A plain pointer on purpose of lifetime: it has no destructor, so the end of the program does not
// release the cores in the list.
LeftInChild* leftInChild = nullptr;

void CheckOptions(const SessionOptions& o)
{
    // 0 passes unchecked, as it asks for the default sensor and names no kind.
    if (o.sensor != 0 && !SensorKindOf(o.sensor))
        throw SessionError(SessionError::kOutOfRange,
                           "sensor " + std::to_string(o.sensor) +
                               " is no sensor kind: 201 (pt100), 202 (analog) or 203 (tsic)");
    // Only negative limits are refused: -1 ms throws, 0 ms passes.
    if (o.requestLimit.count() < 0 || o.acquisitionLimit.count() < 0 || o.closeGrace.count() < 0)
        throw SessionError(SessionError::kOutOfRange, "a session's time limits are 0 (none) or more");
}

}  // namespace

void CardSession::Build(const CardSpec& spec, const SessionOptions& options, SessionFault& fault) noexcept
{
    Guarded(fault, [&] {
        // Checked before the platform is made, so wrong options build nothing.
        CheckOptions(options);
        core_ =
            std::make_shared<SessionCore>(spec, options, session::SessionPlatform::ForSpec(spec), nullptr);
        // If this throws, core_ is already set, but the constructor then throws from the fault:
        // ~CardSession does not run, and core_ is merely released.
        core_->Begin();
    });
}

void CardSession::BuildOver(AdcPlatform& platform, const CardKind& kind, int port, std::mutex* lock,
                            const SessionOptions& options, SessionFault& fault) noexcept
{
    Guarded(fault, [&] {
        CheckOptions(options);
        // There is no spec from the caller here, so one is made up to describe the card. It keeps
        // the address of `kind`, not a copy.
        CardSpec spec;
        spec.source = CardSource::kPlatform;
        spec.kind = &kind;
        spec.port = port;
        core_ = std::make_shared<SessionCore>(spec, options, session::SessionPlatform::Over(platform), lock);
        core_->Begin();
    });
}

CardSession::~CardSession()
{
    if (!core_) return;
    if (core_->InChild()) {
        // Its locks may be held by a thread of the parent's that is not here:
        // the core is left as it is, never destroyed.
        core_->LeaveInChild();
        // The nothrow form, because an exception leaving a destructor ends the program. The node
        // starts with an empty core and takes it over only once the memory is there, so on failure
        // core_ is still whole for the way below.
        if (LeftInChild* kept = new (std::nothrow) LeftInChild{nullptr, leftInChild}) {
            kept->core = std::move(core_);
            leftInChild = kept;
            return;
        }
        // Not even that much memory: the core is let go of without its destructor.
        alignas(std::shared_ptr<SessionCore>) static unsigned char lost[sizeof(std::shared_ptr<SessionCore>)];
        // The static bytes have no destructor of their own, so the reference moved into them is
        // never given back. A second session that comes this way overwrites the handle, and its
        // predecessor's count stays raised all the same.
        new (lost) std::shared_ptr<SessionCore>(std::move(core_));
        return;
    }
    // Closed explicitly, because releasing core_ destroys the core only when no one else holds a
    // share.
    core_->Close();
}

void CardSession::DoOpen(int trigger, const CallControl& control, bool open, SessionFault& fault) noexcept
{
    // The lambda holds its own share of the core, which keeps it alive until the call is over; the
    // other Do members do the same. `open` is true from Open and false from Configure.
    Guarded(fault, [&, core = core_] { core->Open(trigger, control, open); });
}

Acquisition CardSession::DoAcquire(const AcquisitionSettings& settings, const CallControl& control,
                                   WordBuffer buffer, SessionFault& fault) noexcept
{
    return Guarded(fault, [&, core = core_] { return core->Acquire(settings, control, buffer); });
}

std::uint64_t CardSession::DoStart(const AcquisitionSettings& settings, const CallControl& control,
                                   SessionFault& fault) noexcept
{
    return Guarded(fault, [&, core = core_] { return core->Start(settings, control); });
}

void CardSession::DoWait(const CallControl& control, SessionFault& fault) noexcept
{
    Guarded(fault, [&, core = core_] { core->Wait(control); });
}

Acquisition CardSession::DoRead(const CallControl& control, WordBuffer buffer, SessionFault& fault) noexcept
{
    return Guarded(fault, [&, core = core_] { return core->Read(control, buffer); });
}

std::uint64_t CardSession::DoBeginAcquire(const AcquisitionSettings& settings, SessionFault& fault) noexcept
{
    return Guarded(fault, [&, core = core_] { return core->BeginAcquire(settings); });
}

std::optional<Acquisition> CardSession::DoTakeRecord(SessionFault& fault) noexcept
{
    // An empty result has two meanings: without a fault there is no record to take, with one the
    // call failed.
    return Guarded(fault, [&, core = core_] { return core->TakeRecord(); });
}

void CardSession::DoStop(bool all, SessionFault& fault) noexcept
{
    // `all` is false from Stop and true from StopAll.
    Guarded(fault, [&, core = core_] { core->Stop(all); });
}

TemperatureReading CardSession::DoTemperature(int sensor, const CallControl& control,
                                              SessionFault& fault) noexcept
{
    return Guarded(fault, [&, core = core_] { return core->Temperature(sensor, control); });
}

long long CardSession::DoReadLine(PeripheralLineId line, const CallControl& control,
                                  SessionFault& fault) noexcept
{
    return Guarded(fault, [&, core = core_] { return core->ReadLine(line, control); });
}

void CardSession::DoWriteLine(PeripheralLineId line, long long value, const CallControl& control,
                              SessionFault& fault) noexcept
{
    Guarded(fault, [&, core = core_] { core->WriteLine(line, value, control); });
}

bool CardSession::DoQuestion(int flag, const CallControl& control, SessionFault& fault) noexcept
{
    // `flag` carries three questions: -1 whether the switch is ready, 0 whether it reports
    // success, 1 success with its position.
    return Guarded(fault, [&, core = core_] { return core->Question(flag, control); });
}

SessionState CardSession::DoState(SessionFault& fault) const noexcept
{
    return Guarded(fault, [&, core = core_] { return core->State(); });
}

void CardSession::Close() noexcept
{
    if (core_) core_->Close();
}

// No null test is needed here or in the three members below: a session whose core could not be
// built throws from its constructor, so no caller gets to hold one.
int CardSession::CompletionDescriptor() const noexcept { return core_->CompletionDescriptor(); }

const std::string& CardSession::Identity() const noexcept { return core_->Identity(); }

const CardSpec& CardSession::Spec() const noexcept { return core_->Spec(); }

const CardKind& CardSession::Kind() const noexcept { return core_->Kind(); }

bool CardSession::WithSimulatedCard(const std::function<void(SimulatedCard&)>& change)
{
    SessionFault fault;
    // `change` runs inside Guarded as well, so a standard exception that comes out of it through
    // the core reaches the caller as a kCardFailed fault and not in its own type.
    const bool done = Guarded(fault, [&, core = core_] { return core->WithSimulatedCard(change); });
    fault.ThrowIfAny();
    return done;
}

void CardSession::NoteContinued() noexcept { session::NoteContinued(); }

}  // namespace adccard
