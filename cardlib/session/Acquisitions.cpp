// The acquisition: reserved, started, waited for, read, and ended as a record,
// in whichever form a caller asked for it (whole, split, or run by the session).

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "AdcStatus.h"
#include "CardKind.h"
#include "SessionCore.h"

namespace adccard {

using session::CardAccess;
using session::CardOutcome;
using session::Clock;
using session::Deadline;

namespace {

void CheckRange(const char* setting, const ValueRange& range, long long value, const CardKind& kind)
{
    if (!range.Contains(value))
        throw SessionError(SessionError::kOutOfRange, std::string(setting) + " " + std::to_string(value) +
                                                          " is outside the " + kind.title + "'s range " +
                                                          std::to_string(range.lowest) + " to " +
                                                          std::to_string(range.highest));
}

// Whole milliseconds, cut toward zero: 1500 microseconds read as 1 ms.
std::string Milliseconds(Clock::duration d)
{
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms";
}

// The errors an acquisition's step turns into a failed record; others (closed,
// forked, cancelled) end the caller's call.
bool RecordedInstead(const SessionError& e)
{
    switch (e.kind()) {
    case SessionError::kTimeout:
    case SessionError::kStuck:
    case SessionError::kNoCard:
    case SessionError::kCardFailed:
    case SessionError::kInterrupted:
        return true;
    default:
        return false;
    }
}

}  // namespace

// Takes no lock, since Read calls it with m_ held. The length is checked before the point count is
// derived from it. Start and BeginAcquire pass an empty buffer, which skips the capacity check.
void SessionCore::CheckSettings(const AcquisitionSettings& settings, const WordBuffer& buffer) const
{
    CheckRange("length", Kind().length, settings.length, Kind());
    CheckRange("accumulations", Kind().accumulations, settings.accumulations, Kind());
    CheckRange("trigger", Kind().trigger, settings.trigger, Kind());
    const long long points = PointsDelivered(Kind(), settings.length);
    // Two words a point: 1000 points need 2000 words, so a buffer of 1999 is refused before the
    // card is touched.
    if (buffer.words && buffer.capacity < std::size_t(points) * 2)
        throw SessionError(SessionError::kOutOfRange, "the buffer holds " + std::to_string(buffer.capacity) +
                                                          " words; " + std::to_string(points) +
                                                          " points of two words need " +
                                                          std::to_string(points * 2));
}

// Claims the session's single slot, which stays taken until Finish empties it. With queue set the
// call waits for its turn, otherwise a taken slot throws kBusy at once. The settings must have
// been checked before.
std::uint64_t SessionCore::Reserve(Form form, const AcquisitionSettings& settings, const CallControl& control,
                                   bool queue)
{
    // Started before the wait for the slot, because a whole acquisition goes on with this same
    // deadline: of a 10 s limit, 4 s spent in the queue leave 6 s for the card.
    Deadline turn(control.limit ? std::optional<Clock::duration>(*control.limit)
                                : std::optional<Clock::duration>(options_.acquisitionLimit));
    std::unique_lock<std::mutex> lock(m_);
    auto asked = Clock::now();
    while (slot_ && !closed_) {
        const std::string runs = "acquisition " + std::to_string(slot_->number) + " of this session runs";
        if (!queue) throw SessionError(SessionError::kBusy, runs);
        if (turn.Passed())
            throw SessionError(SessionError::kBusy, runs + " still after " + Milliseconds(turn.Limit()));
        // The caller's function runs without m_, so it may take its time or call the session
        // without blocking other threads. The slot may have changed hands meanwhile, hence the
        // continue, which tests everything again.
        if (control.cancelled && Clock::now() - asked >= session::kAskEvery) {
            lock.unlock();
            const bool cancel = control.cancelled();
            lock.lock();
            asked = Clock::now();
            if (cancel) throw SessionError(SessionError::kInterrupted, "cancelled while " + runs);
            continue;
        }
        // Without a cancel to ask, this bound is infinitely far and only the deadline or a
        // notification wakes the wait.
        const Clock::time_point ask =
            control.cancelled ? asked + session::kAskEvery : Clock::time_point::max();
        changed_.wait_until(lock, std::min(turn.WakeAt(session::kAskEvery), ask));
    }
    if (closed_) throw SessionError(SessionError::kClosed, "the card session is closed");
    Slot& slot = slot_.emplace();
    slot.number = ++numbers_;
    slot.form = form;
    slot.owner = std::this_thread::get_id();
    slot.asked = settings;
    // The split and begun forms get a fresh deadline from the session's options. The limit in
    // control bounds only the caller's own call there.
    slot.limit =
        form == Form::kWhole ? turn : Deadline(std::optional<Clock::duration>(options_.acquisitionLimit));
    // Copied while m_ is held, as another thread may end the acquisition and empty the slot once
    // it is released.
    const std::uint64_t number = slot.number;
    lock.unlock();
    Changed();
    return number;
}

// Reads the slot without locking, so the caller holds m_. The record carries neither data nor a
// failure yet; whoever asked for it adds one or the other.
Acquisition SessionCore::BlankRecord(const Slot& slot) const
{
    Acquisition r;
    r.session = identity_;
    r.number = slot.number;
    r.asked = slot.asked;
    r.trigger = slot.asked.trigger;
    r.accumulationsRun = AccumulationsRun(Kind(), slot.asked.accumulations);
    r.startNs = slot.startNs;
    r.endNs = slot.endNs;
    r.polls = slot.polls;
    return r;
}

// Takes m_ itself and needs a filled slot. Calling it with m_ held would deadlock, as the mutex is
// not recursive.
Acquisition SessionCore::FailedRecord(SessionError::Kind kind, const std::string& why, int status,
                                      const char* operation)
{
    std::lock_guard<std::mutex> hold(m_);
    Acquisition r = BlankRecord(*slot_);
    r.failure = kind;
    r.status = status;
    r.operation = operation ? operation : "";
    r.why = why;
    return r;
}

// Returns true once the card accepted the start. On false, failed holds a complete record, but the
// slot is still taken and the caller has to pass that record to Finish.
bool SessionCore::StartOnCard(const CallControl& control, Acquisition& failed)
{
    AcquisitionSettings s;
    {
        // The settings are copied out so that the card is called without m_, which leaves Stop
        // free to mark the slot meanwhile.
        std::lock_guard<std::mutex> hold(m_);
        s = slot_->asked;
    }
    const int code = Kind().code, port = spec_.port;
    int status = 0;
    try {
        EnsureOpen(control);
        // Taken before the request, so the record's start is not later than the card's. The steady
        // stamp below is taken after the answer, and the polls are timed from that one.
        const std::int64_t startNs = session::UtcNow();
        // Sixteen bytes at most, so that the call is kept without an allocation;
        // the settings are in their kind's ranges (checked), the code and port too.
        struct Start {
            std::int32_t length, accumulations, port;
            std::int16_t code;
            unsigned char trigger;
        } const start{std::int32_t(s.length), std::int32_t(s.accumulations), std::int32_t(port),
                      std::int16_t(code), static_cast<unsigned char>(s.trigger)};
        // The lambda holds its values by copy and refers to nothing in this frame, which may be
        // left while a request that passed its limit is still out.
        status = Call(
                     "ADStart",
                     [start](CardAccess& c, CardOutcome& o) {
                         o.status = !c.adc ? kAdcNoBackend
                                           : c.adc->ADStart(static_cast<char>(start.trigger), start.length,
                                                            start.accumulations, start.port, start.code);
                     },
                     control)
                     .status;
        Note("ADStart", status);
        std::lock_guard<std::mutex> hold(m_);
        slot_->startNs = startNs;
        slot_->started = Clock::now();
        slot_->onCard = status == 0;
        // The ISA card's start switches its temperature measurement on.
        if (status == 0 && code == kAdcIsaCard) measuring_ = true;
    } catch (const SessionError& e) {
        // Kinds that cannot be recorded go on to the caller; the others become the acquisition's
        // failure.
        if (!RecordedInstead(e)) throw;
        failed = FailedRecord(e.kind(), e.what(), e.status(), e.operation());
        return false;
    }
    if (status == 0) return true;
    failed = FailedRecord(SessionError::kCardFailed,
                          "ADStart failed: " + session::StatusText(status, "ADStart"), status, "ADStart");
    return false;
}

// Sleeps until `at`, or less: false, with `why`, when the acquisition is to end
// first. The caller's cancel is asked every kAskEvery.
bool SessionCore::SleepUntil(Clock::time_point at, const CallControl& control, Deadline* waitLimit,
                             Waited& why, Clock::time_point& asked)
{
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        if (closed_) throw SessionError(SessionError::kClosed, "the card session was closed");
        // The order decides between ends that fall together. If the acquisition's own limit and
        // the limit of a Wait have both passed, kLimit wins: the acquisition is ended instead of
        // being reported as going on.
        why = slot_->stop                        ? Waited::kStopped
              : slot_->limit.Passed()            ? Waited::kLimit
              : waitLimit && waitLimit->Passed() ? Waited::kWaitLimit
                                                 : Waited::kOver;
        if (why != Waited::kOver) return false;
        const auto now = Clock::now();
        // asked belongs to the caller and lives across polls, so polls a few milliseconds apart do
        // not each ask for a cancel.
        if (control.cancelled && now - asked >= session::kAskEvery) {
            lock.unlock();
            const bool cancel = control.cancelled();
            lock.lock();
            asked = Clock::now();
            why = Waited::kCancelled;
            if (cancel) return false;
            // Time has passed and m_ was free during the question, so the stop mark and the limits
            // are looked at again before the sleep. That also replaces the kCancelled set above.
            continue;
        }
        if (now >= at) return true;
        // The cancel is only waited for where there is one: a wake for nothing
        // would poll the clock instead of sleeping.
        Clock::time_point wake = std::min(at, slot_->limit.WakeAt(session::kAskEvery));
        // Sleeps to the earliest of the next poll, the limits and the next question. A
        // notification may wake it sooner, which only leads to another round of the checks.
        if (control.cancelled) wake = std::min(wake, asked + session::kAskEvery);
        if (waitLimit) wake = std::min(wake, waitLimit->WakeAt(session::kAskEvery));
        changed_.wait_until(lock, wake);
    }
}

// Alternates sleeping and polling until the card reports the end or something else comes first.
// Only kOver leaves the data ready to be read. With kFailed the record is in failed; for the other
// results the caller builds it or leaves the acquisition running.
SessionCore::Waited SessionCore::WaitForEnd(const CallControl& control, Deadline* waitLimit,
                                            Acquisition& failed)
{
    Clock::time_point t0, next;
    {
        std::lock_guard<std::mutex> hold(m_);
        Slot& slot = *slot_;
        // The schedule is kept in the slot, so a second Wait after one that timed out goes on with
        // the same polls instead of starting the rule again from its first delay.
        if (!slot.wait) {
            slot.wait = rule_.Begin({slot.asked.length, slot.asked.accumulations, slot.asked.trigger});
            slot.nextPoll = slot.started + slot.wait->First();
        }
        t0 = slot.started;
        next = slot.nextPoll;
    }
    // Starting from now puts the first question one kAskEvery later. Without a cancel the value is
    // not read.
    auto asked = control.cancelled ? Clock::now() : Clock::time_point{};
    for (;;) {
        Waited why;
        if (!SleepUntil(next, control, waitLimit, why, asked)) return why;
        const auto poll = [](CardAccess& c, CardOutcome& o) {
            o.value = c.adc ? c.adc->IsAcqOver() : kAdcNoBackend;
        };
        long long answer = 0;
        // The card looked at its state somewhere between sent and answered. The waiting rule gets
        // both, such as 100 ms and 103 ms after the start, so it can allow for the time the
        // request took.
        const auto sent = Clock::now() - t0;
        try {
            answer = Call("IsAcqOver", poll, control).value;
        } catch (const SessionError& e) {
            // Kept apart from a failure, because Wait lets a split acquisition go on after a
            // cancel while RunWhole stops it.
            if (e.kind() == SessionError::kInterrupted) return Waited::kCancelled;
            if (!RecordedInstead(e)) throw;
            failed = FailedRecord(e.kind(), e.what(), e.status(), e.operation());
            return Waited::kFailed;
        }
        const auto answered = Clock::now() - t0;
        std::lock_guard<std::mutex> hold(m_);
        Slot& slot = *slot_;
        ++slot.polls;
        // A Stop marks the acquisition before it stops the card, so a card that
        // a stop ended is never taken for one that reported its end.
        if (slot.stop) return Waited::kStopped;
        if (answer == 1) {
            slot.over = true;
            // The moment the end was seen, which is later than the card's own end by up to the gap
            // between two polls.
            slot.endNs = session::UtcNow();
            rule_.Ended(*slot.wait, sent, answered);
            return Waited::kOver;
        }
        // 0 means still running and 1 means over; anything else is a status code. The record is
        // filled in by hand here because FailedRecord would lock m_ again.
        if (answer != 0) {
            Acquisition r = BlankRecord(slot);
            r.failure = SessionError::kCardFailed;
            r.status = int(answer);
            r.operation = "IsAcqOver";
            r.why = "IsAcqOver failed: " + session::StatusText(int(answer), "IsAcqOver");
            failed = std::move(r);
            return Waited::kFailed;
        }
        // Counted from now and not from the poll that was planned, so a slow answer delays the
        // following polls instead of bunching them.
        next = slot.nextPoll = Clock::now() + slot.wait->Next(sent, answered);
    }
}

// The data into the caller's buffer, or the record's own words. A call run
// elsewhere reads into memory of its own, copied out once it returned.
bool SessionCore::ReadData(WordBuffer buffer, Acquisition& record, const CallControl& control)
{
    const CardKind* kind = &Kind();
    const long long points = PointsDelivered(*kind, record.asked.length);
    const bool inPlace = runner_->Inline();
    adc_ulong* into = buffer.words;
    // The record's words are sized only when the read runs in place. Otherwise the outcome brings
    // its own vector, which is moved in below.
    if (!into && inPlace) {
        record.words.resize(std::size_t(points) * 2);
        into = record.words.data();
    }
    // As the start's: sixteen bytes at most.
    struct Read {
        adc_ulong* into;
        std::int32_t points;
        std::int16_t code;
        bool inPlace;
    } const read{into, std::int32_t(points), std::int16_t(kind->code), inPlace};
    CardOutcome out = Call(
        "DataRead",
        [read](CardAccess& c, CardOutcome& o) {
            if (!c.adc) {
                o.status = kAdcNoBackend;
                return;
            }
            adc_ulong* data = read.into;
            // The target in read is left alone here, as it may be null and may be gone by the time
            // a late read runs. The words travel back in the outcome.
            if (!read.inPlace) {
                o.words.resize(std::size_t(read.points) * 2);
                data = o.words.data();
            }
            o.status = c.adc->DataRead(data, data + read.points);
            // Asked within the same request, so the count belongs to the read just made.
            o.points = PointsRead(*c.adc, CardKindOf(read.code));
        },
        control);
    Note("DataRead", out.status);
    if (out.status != 0) {
        record.failure = SessionError::kCardFailed;
        record.status = out.status;
        record.operation = "DataRead";
        record.why = "DataRead failed: " + session::StatusText(out.status, "DataRead");
        return false;
    }
    if (!inPlace) {
        // The outcome holds two words for each point asked, which is exactly the size
        // CheckSettings required of the buffer.
        if (buffer.words)
            std::memcpy(buffer.words, out.words.data(), out.words.size() * sizeof(adc_ulong));
        else
            record.words = std::move(out.words);
        into = buffer.words ? buffer.words : record.words.data();
    }
    // The legacy card may deliver fewer points: word 2 then follows the last word 1.
    const long long delivered = std::clamp(out.points, 0ll, points);
    // With 1000 points asked and 900 delivered, word 2 moves from index 1000 to index 900. Source
    // and target overlap, which memmove allows and memcpy does not.
    if (delivered < points)
        std::memmove(into + delivered, into + points, std::size_t(delivered) * sizeof(adc_ulong));
    // Drops the unused tail, so that 900 points leave 1800 words. A caller's buffer keeps its
    // size, and only points tells how much of it counts.
    if (!buffer.words) record.words.resize(std::size_t(delivered) * 2);
    record.points = delivered;
    // Null when the record owns its words, so a reader can tell which of the two places holds the
    // data.
    record.view = buffer.words;
    return true;
}

namespace {

// Writes the failure fields alone and leaves the number, the times and the data as they are;
// ReadOut clears the data afterwards.
void Fail(Acquisition& record, SessionError::Kind kind, int status, const std::string& operation,
          const std::string& why)
{
    record.failure = kind;
    record.status = status;
    record.operation = operation;
    record.why = why;
}

}  // namespace

// The data and the stop; false, with the record's failure, where either failed.
bool SessionCore::ReadAndStop(WordBuffer buffer, Acquisition& record, const CallControl& control)
{
    try {
        if (!ReadData(buffer, record, control)) return false;
        const auto stop = [](CardAccess& c, CardOutcome& o) {
            o.status = c.adc ? c.adc->ADStop() : kAdcNoBackend;
        };
        const int stopped = Call("ADStop", stop, control).status;
        Note("ADStop", stopped);
        // A stop that fails makes the acquisition fail, although its data was read by then.
        if (stopped == 0) return true;
        Fail(record, SessionError::kCardFailed, stopped, "ADStop",
             "ADStop failed: " + session::StatusText(stopped, "ADStop"));
    } catch (const SessionError& e) {
        if (!RecordedInstead(e)) throw;
        Fail(record, e.kind(), e.status(), e.operation(), e.what());
    }
    return false;
}

// After the card reported the end: the data, the stop, the checks, the temperature.
Acquisition SessionCore::ReadOut(WordBuffer buffer, const CallControl& control)
{
    // Needs a slot whose end was reported, marked busy for this thread. The slot stays taken
    // throughout, and the caller passes the record to Finish.
    Acquisition record;
    {
        std::lock_guard<std::mutex> hold(m_);
        record = BlankRecord(*slot_);
    }
    const bool read = ReadAndStop(buffer, record, control);
    const adc_ulong* words = buffer.words ? buffer.words : record.words.data();
    // Word 2 is looked for right behind the points delivered, which holds only because ReadData
    // closed the gap. The check is skipped after a failed read, where the words mean nothing.
    if (read && DataFromFloatingBus(Kind(), words, words + record.points, record.points)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "nothing answers at port 0x%X: every word reads all ones, as a bus with no card",
                      unsigned(spec_.port));
        Fail(record, SessionError::kImplausible, 0, "DataRead", text);
    }
    if (record.failure != SessionError::kNone) {
        std::lock_guard<std::mutex> hold(m_);
        // A stop that reached the card while it was read is what ended it.
        if (slot_->stop) {
            const std::string by = slot_->stopAll ? "StopAll" : "Stop";
            Fail(record, SessionError::kStopped, 0, by, by + " ended it while it was read");
        }
        // A failed acquisition never carries data, not even what was read of it.
        record.words.clear();
        record.view = nullptr;
        record.points = 0;
        return record;
    }
    // Read last, once the data is complete. An error here marks the temperature alone and the
    // record still becomes ok, so the measurement is not lost with its sensor reading.
    try {
        record.temperature = ReadSensor(sensor_, control);
    } catch (const SessionError& e) {
        if (!RecordedInstead(e)) throw;
        record.temperature.state = TemperatureReading::kFailed;
        record.temperature.sensor = sensor_;
        record.temperature.why = e.what();
    }
    record.ok = true;
    return record;
}

// Best effort, for an acquisition that ends without its data.
void SessionCore::StopCard(const CallControl& control)
{
    try {
        // Without a library there is nothing to stop, so that case counts as success here, unlike
        // in ReadAndStop.
        Note("ADStop",
             Call(
                 "ADStop", [](CardAccess& c, CardOutcome& o) { o.status = c.adc ? c.adc->ADStop() : 0; },
                 control, true)
                 .status);
    } catch (const SessionError& e) {
        // Other errors are dropped, because the acquisition already has its reason for ending and
        // this one would hide it.
        if (e.kind() == SessionError::kClosed || e.kind() == SessionError::kForked) throw;
    }
}

// An acquisition that ended before the card reported it over.
Acquisition SessionCore::Ended(Waited waited, Acquisition failed)
{
    bool all;
    Clock::duration limit;
    {
        // Both values are copied first, as FailedRecord below locks m_ itself.
        std::lock_guard<std::mutex> hold(m_);
        all = slot_->stopAll;
        limit = slot_->limit.Limit();
    }
    switch (waited) {
    case Waited::kStopped:
        failed =
            FailedRecord(SessionError::kStopped,
                         std::string(all ? "StopAll" : "Stop") + " ended it before the card reported it over",
                         0, all ? "StopAll" : "Stop");
        break;
    case Waited::kLimit:
        failed =
            FailedRecord(SessionError::kTimeout,
                         "the card did not report it over within " + Milliseconds(limit), 0, "IsAcqOver");
        break;
    case Waited::kCancelled:
        failed = FailedRecord(SessionError::kInterrupted, "cancelled by its caller", 0, "IsAcqOver");
        break;
    default:
        break;
    }
    // Uses an empty control, since the caller's cancel may be what led here and would break off
    // the stop as well. It comes before Finish so that a queued acquisition cannot get the slot
    // while the card still runs.
    StopCard(CallControl{});
    return Finish(std::move(failed));
}

// Empties the slot and files the record where its form is looked up later. Each acquisition that
// ends by a record passes here, and until then Reserve turns others away or lets them wait.
Acquisition SessionCore::Finish(Acquisition record)
{
    {
        std::lock_guard<std::mutex> hold(m_);
        // Stop and the thread that serves the acquisition may both come here. Only the first finds
        // its number in the slot; the second changes nothing, so no record is counted or kept
        // twice.
        if (!slot_ || slot_->number != record.number) return record;
        // Form and owner are needed after the slot is gone, so they are copied before the reset.
        const Form form = slot_->form;
        const std::thread::id owner = slot_->owner;
        slot_.reset();
        ++records_;
        lastNumber_ = record.number;
        if (form == Form::kSplit) KeepSplit(owner, record);
        if (form == Form::kBegun) begun_ = record;
    }
    Changed();
    return record;
}

// Called with m_ held. A thread has one kept record, and a newer one takes the place of the older
// in the same position, so the order is that of each thread's first record.
void SessionCore::KeepSplit(std::thread::id owner, const Acquisition& record)
{
    for (auto& kept : split_)
        if (kept.first == owner) {
            kept.second = record;
            return;
        }
    // Threads come and go: the oldest record goes once there are many.
    if (split_.size() >= 64) split_.erase(split_.begin());
    split_.emplace_back(owner, record);
}

// Reads split_ without locking, so the caller holds m_. It returns a copy and leaves the record in
// place, which lets a thread read the same acquisition again.
std::optional<Acquisition> SessionCore::SplitRecord() const
{
    for (const auto& kept : split_)
        if (kept.first == std::this_thread::get_id()) return kept.second;
    return std::nullopt;
}

// Needs a reserved slot. Each path that returns goes through Finish, directly or by way of Ended,
// so the slot is free again afterwards.
Acquisition SessionCore::RunWhole(const CallControl& control, WordBuffer buffer)
{
    Acquisition failed;
    if (!StartOnCard(control, failed)) return Finish(std::move(failed));
    // No separate wait limit is given, so the acquisition's own deadline is the one that counts
    // and kWaitLimit cannot come back.
    const Waited waited = WaitForEnd(control, nullptr, failed);
    if (waited != Waited::kOver) return Ended(waited, std::move(failed));
    return Finish(ReadOut(buffer, control));
}

Acquisition SessionCore::Acquire(const AcquisitionSettings& settings, const CallControl& control,
                                 WordBuffer buffer)
{
    Enter();
    CheckSettings(settings, buffer);
    Reserve(Form::kWhole, settings, control, true);
    Acquisition record = RunWhole(control, buffer);
    // Thrown only after the slot was freed, so the session can be used at once. Other recorded
    // failures are returned with ok false, and the caller has to look at it.
    if (record.failure == SessionError::kInterrupted)
        throw SessionError(SessionError::kInterrupted, "acquisition " + std::to_string(record.number) +
                                                           " was cancelled by its caller and stopped");
    return record;
}

std::uint64_t SessionCore::Start(const AcquisitionSettings& settings, const CallControl& control)
{
    Enter();
    CheckSettings(settings, {});
    // Does not queue: a taken slot is reported as kBusy straight away.
    const std::uint64_t number = Reserve(Form::kSplit, settings, control, false);
    Acquisition failed;
    // A start the card refused still returns its number. The failure is kept as this thread's
    // record, so Wait then returns and Read hands it out.
    if (!StartOnCard(control, failed)) {
        const Acquisition record = Finish(std::move(failed));
        if (record.failure == SessionError::kInterrupted)
            throw SessionError(SessionError::kInterrupted, "Start: " + record.why);
        return number;
    }
    {
        std::lock_guard<std::mutex> hold(m_);
        // From here the acquisition is between calls: its thread may take it up again in Wait or
        // Read, and a Stop may end it by itself.
        if (slot_ && slot_->number == number) slot_->busy = false;
    }
    changed_.notify_all();
    return number;
}

// Whether the acquisition that runs is this thread's split one, which it may
// serve now (none else does): then it is marked busy.
bool SessionCore::TakeOwn(bool needOver)
{
    std::lock_guard<std::mutex> hold(m_);
    if (!slot_ || slot_->form != Form::kSplit || slot_->owner != std::this_thread::get_id() || slot_->busy)
        return false;
    // Read asks for this, as data may be fetched only after the card reported the end. The slot is
    // left unmarked, so there is nothing to release.
    if (needOver && !slot_->over) return false;
    slot_->busy = true;
    return true;
}

void SessionCore::Release()
{
    {
        std::lock_guard<std::mutex> hold(m_);
        // Does nothing when the acquisition has ended meanwhile or the slot now belongs to another
        // thread.
        if (slot_ && slot_->owner == std::this_thread::get_id()) slot_->busy = false;
    }
    changed_.notify_all();
}

void SessionCore::Wait(const CallControl& control)
{
    Enter();
    // There is no acquisition of this thread to wait for. If one was kept, it is over, even when
    // it failed, and Wait returns quietly; Read tells how it ended.
    if (!TakeOwn(false)) {
        std::lock_guard<std::mutex> hold(m_);
        if (SplitRecord()) return;
        throw SessionError(SessionError::kNoData,
                           "Wait: this thread has started no acquisition of this session");
    }
    // Bounds this call alone. The acquisition's own limit is in the slot and goes on across
    // several Waits.
    Deadline waitLimit(control.limit ? std::optional<Clock::duration>(*control.limit) : std::nullopt);
    Acquisition failed;
    Waited waited;
    bool over;
    {
        std::lock_guard<std::mutex> hold(m_);
        // An earlier Wait may have seen the end already, and then the card is not polled again.
        over = slot_->over;
    }
    try {
        waited = over ? Waited::kOver : WaitForEnd(control, &waitLimit, failed);
    } catch (...) {
        // Without this the slot would stay busy after an error, and neither Wait nor Read could
        // take it up again.
        Release();
        throw;
    }
    // In these three cases the acquisition keeps its slot: it is over and waits to be read, or it
    // still runs on the card. The remaining results end it below.
    if (waited == Waited::kOver || waited == Waited::kWaitLimit || waited == Waited::kCancelled) {
        std::uint64_t number;
        {
            std::lock_guard<std::mutex> hold(m_);
            // Read before Release, because a Stop may empty the slot as soon as it is no longer
            // busy.
            number = slot_->number;
        }
        Release();
        if (waited == Waited::kWaitLimit)
            throw SessionError(SessionError::kTimeout, "Wait: acquisition " + std::to_string(number) +
                                                           " has not ended within " +
                                                           Milliseconds(waitLimit.Limit()) + "; it goes on");
        if (waited == Waited::kCancelled)
            throw SessionError(SessionError::kInterrupted,
                               "Wait: cancelled; acquisition " + std::to_string(number) + " goes on");
        return;
    }
    // The failure is kept and not thrown, so the thread finds it with Read.
    Ended(waited, std::move(failed));
}

Acquisition SessionCore::Read(const CallControl& control, WordBuffer buffer)
{
    Enter();
    {
        std::lock_guard<std::mutex> hold(m_);
        // Checked before the wait, so a buffer that is too small is refused while the acquisition
        // is untouched and can be read with a larger one.
        if (slot_ && slot_->form == Form::kSplit && slot_->owner == std::this_thread::get_id())
            CheckSettings(slot_->asked, buffer);
    }
    // A limit or a cancel that ends this wait is thrown to the caller and leaves the acquisition
    // running for a later Read.
    Wait(control);
    // False when Wait ended the acquisition by a failure, when a Stop came in between, or when it
    // was read before. The kept record then answers.
    if (TakeOwn(true)) {
        try {
            return Finish(ReadOut(buffer, control));
        } catch (...) {
            Release();
            throw;
        }
    }
    std::lock_guard<std::mutex> hold(m_);
    if (std::optional<Acquisition> record = SplitRecord()) return *record;
    throw SessionError(SessionError::kNoData, "Read: this thread has started no acquisition of this session");
}

// Returns as soon as the slot is reserved; the session's thread starts the card, so a failed start
// shows only in the record that TakeRecord gives.
std::uint64_t SessionCore::BeginAcquire(const AcquisitionSettings& settings)
{
    Enter();
    CheckSettings(settings, {});
    const std::uint64_t number = Reserve(Form::kBegun, settings, {}, false);
    {
        std::lock_guard<std::mutex> hold(m_);
        // Drops a record nobody took, so TakeRecord cannot hand out the previous acquisition as
        // this one.
        begun_.reset();
        serverJob_ = true;
        // Made on first use and kept for later jobs. The flag is set before, under the same lock,
        // so a thread that begins to wait after the notification still finds its job.
        if (!server_.joinable()) server_ = std::thread([this] { Serve(); });
    }
    changed_.notify_all();
    return number;
}

// The session's own thread for the acquisitions it runs; it ends with the session.
void SessionCore::Serve()
{
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        changed_.wait(lock, [&] { return serverJob_ || closed_; });
        // Looked at before the job, so closing the session drops one that has not begun.
        if (closed_) return;
        serverJob_ = false;
        // Reserve noted the thread that asked; from here this one serves the acquisition.
        if (slot_) slot_->owner = std::this_thread::get_id();
        lock.unlock();
        try {
            // Without a buffer the record owns its words, which it must, as it is taken later by
            // another thread.
            RunWhole(CallControl{}, WordBuffer{});
        } catch (const SessionError&) {
            // Closed: nothing is left to record it for.
        }
        lock.lock();
    }
}

std::optional<Acquisition> SessionCore::TakeRecord()
{
    Enter();
    std::lock_guard<std::mutex> hold(m_);
    std::optional<Acquisition> record = std::move(begun_);
    // Moving from an optional leaves it engaged, so without the reset a second call would return a
    // record emptied of its data.
    begun_.reset();
    return record;
}

// Marks the acquisition first, then stops the card, then ends an acquisition that no thread is
// serving. The card is told to stop even when no acquisition runs.
void SessionCore::Stop(bool all)
{
    Enter();
    std::optional<Acquisition> idle;
    {
        std::lock_guard<std::mutex> hold(m_);
        if (slot_) {
            slot_->stop = true;
            slot_->stopAll = all;
            // A split acquisition between its calls is ended here; one a thread
            // serves ends there, at once.
            if (!slot_->busy) {
                // Built now, while the slot is sure to be there, but finished only after the card
                // has been stopped, so no other acquisition starts in between.
                idle = BlankRecord(*slot_);
                idle->failure = SessionError::kStopped;
                idle->operation = all ? "StopAll" : "Stop";
                idle->why = idle->operation + " ended it before it was read";
            }
        }
    }
    changed_.notify_all();
    const char* operation = all ? "ADStopAll" : "ADStop";
    const int status = Call(
                           operation,
                           [all](CardAccess& c, CardOutcome& o) {
                               if (c.adc) o.status = all ? c.adc->ADStopAll() : c.adc->ADStop();
                           },
                           CallControl{}, true)
                           .status;
    Note(operation, status);
    if (all && status == 0) {
        std::lock_guard<std::mutex> hold(m_);
        // After everything was stopped, only the legacy card still counts as measuring its
        // temperature; the ISA card does so again with its next start.
        measuring_ = Kind().code == kAdcLegacyCard;
    }
    // Done before the error below is thrown, so the slot is freed even when the card refused the
    // stop. If the acquisition ended meanwhile, Finish sees another number or an empty slot and
    // does nothing.
    if (idle) Finish(std::move(*idle));
    if (status != 0)
        throw Failed(SessionError::kCardFailed,
                     std::string(operation) + " failed: " + session::StatusText(status, operation), status,
                     operation);
}

}  // namespace adccard
