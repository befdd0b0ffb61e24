#pragma once
// What a CardSession is: its card (through a CardRunner), its state, the
// acquisition that runs, the records, the waiting rule. CardSession's members
// hand everything to one of these, held by a shared pointer so that a call in
// flight keeps it alive.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AcquisitionRecord.h"
#include "CardRunner.h"
#include "CardSession.h"
#include "CardSpec.h"
#include "Deadline.h"
#include "SessionPlatform.h"
#include "SessionSystem.h"
#include "WaitingRule.h"

namespace adccard {

namespace session {
// "105 (stopping failed)": a status code with its name, as `operation` answers it.
std::string StatusText(int status, const char* operation);
}  // namespace session

class SessionCore : public std::enable_shared_from_this<SessionCore> {
public:
    SessionCore(const CardSpec& spec, const SessionOptions& options,
                std::unique_ptr<session::SessionPlatform> platform, std::mutex* programLock);
    ~SessionCore();
    // After make_shared: the card's runner, which calls back into this session.
    void Begin();

    void Open(int trigger, const CallControl& control, bool open);
    Acquisition Acquire(const AcquisitionSettings& settings, const CallControl& control, WordBuffer buffer);
    std::uint64_t Start(const AcquisitionSettings& settings, const CallControl& control);
    void Wait(const CallControl& control);
    Acquisition Read(const CallControl& control, WordBuffer buffer);
    std::uint64_t BeginAcquire(const AcquisitionSettings& settings);
    std::optional<Acquisition> TakeRecord();
    void Stop(bool all);
    TemperatureReading Temperature(int sensor, const CallControl& control);
    long long ReadLine(PeripheralLineId line, const CallControl& control);
    void WriteLine(PeripheralLineId line, long long value, const CallControl& control);
    bool Question(int flag, const CallControl& control);
    SessionState State() const;
    void Close() noexcept;
    bool WithSimulatedCard(const std::function<void(SimulatedCard&)>& change);

    // A child process after fork(): nothing of the parent's may be touched.
    bool InChild() const noexcept { return session::ProcessGeneration() != generation_; }
    void LeaveInChild() noexcept { completion_.Abandon(); }
    int CompletionDescriptor() const noexcept { return completion_.Descriptor(); }

    const std::string& Identity() const noexcept { return identity_; }
    const CardSpec& Spec() const noexcept { return spec_; }
    const CardKind& Kind() const noexcept { return *spec_.kind; }

private:
    enum class Form { kWhole, kSplit, kBegun };
    // The acquisition that runs. A thread serves it (busy) while it starts,
    // is waited for and is read; between a split form's calls nobody does.
    struct Slot {
        std::uint64_t number = 0;
        Form form = Form::kWhole;
        std::thread::id owner;
        AcquisitionSettings asked;
        std::int64_t startNs = 0;
        std::int64_t endNs = 0;
        session::Clock::time_point started{};
        session::Deadline limit;
        unsigned polls = 0;
        std::optional<session::WaitingRule::Wait> wait;
        session::Clock::time_point nextPoll{};
        bool onCard = false;  // the card was started
        bool over = false;    // the card reported it over
        bool busy = true;
        bool stop = false;
        bool stopAll = false;
    };
    enum class Waited { kOver, kStopped, kLimit, kWaitLimit, kCancelled, kFailed };

    // Entry of every call: the child of a fork and a closed session are refused.
    void Enter() const;
    session::Deadline RequestDeadline(const CallControl& control) const;
    session::CardOutcome Call(const char* operation, session::CardCall call, const CallControl& control,
                              bool urgent = false);
    void Note(const char* operation, int status);
    void SetFault(const std::string& text);
    void Changed();
    SessionError Failed(SessionError::Kind kind, const std::string& what, int status,
                        const char* operation) const;
    void EnsureOpen(const CallControl& control);
    void Configure(int trigger, const CallControl& control);
    void CheckPorts(const CallControl& control);

    // The acquisition's steps (Acquisitions.cpp).
    void CheckSettings(const AcquisitionSettings& settings, const WordBuffer& buffer) const;
    std::uint64_t Reserve(Form form, const AcquisitionSettings& settings, const CallControl& control,
                          bool queue);
    Acquisition BlankRecord(const Slot& slot) const;
    Acquisition FailedRecord(SessionError::Kind kind, const std::string& why, int status,
                             const char* operation);
    bool StartOnCard(const CallControl& control, Acquisition& failed);
    Waited WaitForEnd(const CallControl& control, session::Deadline* waitLimit, Acquisition& failed);
    bool SleepUntil(session::Clock::time_point at, const CallControl& control, session::Deadline* waitLimit,
                    Waited& why, session::Clock::time_point& asked);
    Acquisition ReadOut(WordBuffer buffer, const CallControl& control);
    bool ReadAndStop(WordBuffer buffer, Acquisition& record, const CallControl& control);
    bool ReadData(WordBuffer buffer, Acquisition& record, const CallControl& control);
    TemperatureReading ReadSensor(int sensor, const CallControl& control);
    Acquisition Ended(Waited waited, Acquisition failed);
    Acquisition Finish(Acquisition record);
    Acquisition RunWhole(const CallControl& control, WordBuffer buffer);
    void StopCard(const CallControl& control);
    void Serve();
    void KeepSplit(std::thread::id owner, const Acquisition& record);
    bool TakeOwn(bool needOver);
    void Release();
    std::optional<Acquisition> SplitRecord() const;

    const std::string identity_;
    const CardSpec spec_;
    const SessionOptions options_;
    const int sensor_;
    const std::uint64_t generation_;
    const long long pid_;
    std::shared_ptr<session::SessionPlatform> platform_;
    std::mutex* programLock_;
    std::unique_ptr<session::CardRunner> runner_;
    session::CompletionEvent completion_;

    mutable std::mutex m_;
    std::condition_variable changed_;
    bool closed_ = false;
    bool opened_ = false;
    bool measuring_ = false;  // the temperature measurement is on
    std::string fault_;       // the last failure, until a call succeeds
    int lastStatus_ = 0;
    const char* lastOperation_ = "";  // the CADC member: always a name of static storage
    std::uint64_t numbers_ = 0;
    std::uint64_t records_ = 0;
    std::uint64_t lastNumber_ = 0;
    std::optional<Slot> slot_;
    session::WaitingRule rule_;
    // The split form's records, by the thread that started them.
    std::vector<std::pair<std::thread::id, Acquisition>> split_;
    // The acquisitions the session runs itself.
    std::thread server_;
    bool serverJob_ = false;
    std::optional<Acquisition> begun_;
};

}  // namespace adccard
