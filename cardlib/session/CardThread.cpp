/*
 * Runs the calls on a card on a thread of their own, so that a caller can stop waiting for a
 * request that does not return. Run queues a Task and waits; Serve, on the card thread, takes
 * tasks in turn and marks them done. When the deadline passes or the caller cancels, Abandon
 * withdraws the task, interrupts it, or records it as stuck, which makes later calls fail until it
 * returns. Both sides hold the Shared state by shared_ptr under one mutex, so a detached thread
 * can outlive its CardThread.
 */
#include <condition_variable>
#include <deque>
#include <thread>

#include "CardRunner.h"
#include "SessionError.h"
#include "SessionSystem.h"

namespace adccard::session {

namespace {

using namespace std::chrono_literals;

// How long an interrupted request is given to return before it is left behind,
// and how often the interrupt is sent again meanwhile: one sent while the thread
// was between two requests of a call interrupted nothing.
constexpr auto kInterruptGrace = 100ms;
// With a grace of 100 ms this makes about 20 attempts.
constexpr auto kInterruptAgain = 5ms;

// The flags and `began` change under Shared's lock. `outcome` is filled without it while the call
// runs, so a caller may read it only once `done` is set. `operation` is not copied: its text must
// last as long as the task, even a stuck one.
struct Task {
    Task(const char* op, CardCall c) : operation(op), call(std::move(c)) {}
    const char* operation;
    CardCall call;
    CardOutcome outcome;
    Clock::time_point began{};
    bool started = false;
    bool done = false;
};

// What the card thread and the callers share; the card thread keeps it (and the
// platform its requests reach) for as long as it runs, callers or not.
struct Shared {
    std::shared_ptr<SessionPlatform> platform;
    std::function<void()> changed;
    ThreadInterrupter interrupter;
    CardAccess card;
    std::mutex lock;
    std::condition_variable work;  // for the card thread
    std::condition_variable done;  // for the callers
    std::deque<std::shared_ptr<Task>> queue;
    // The task whose call is running now; null between calls.
    std::shared_ptr<Task> current;
    // A started task its caller gave up on. While it is set, Run refuses new calls; Serve clears
    // it when the call returns.
    std::shared_ptr<Task> stuck;
    bool ending = false;
    // Set after the card is released, as the last step of Serve, so a join after it is brief.
    bool exited = false;
};

void Serve(const std::shared_ptr<Shared>& s)
{
    s->interrupter.Register();
    std::unique_lock<std::mutex> lock(s->lock);
    for (;;) {
        s->work.wait(lock, [&] { return !s->queue.empty() || s->ending; });
        // The queue is tested and not `ending`, so the closing call that Shutdown queues still
        // runs before the thread leaves the loop.
        if (s->queue.empty()) break;
        std::shared_ptr<Task> task = std::move(s->queue.front());
        s->queue.pop_front();
        task->started = true;
        task->began = Clock::now();
        s->current = task;
        // The call runs without the lock, so callers can meanwhile queue, time out or send an
        // interrupt.
        lock.unlock();
        s->interrupter.Allow();
        task->call(s->card, task->outcome);
        s->interrupter.Block();
        lock.lock();
        s->current.reset();
        task->done = true;
        const bool returned = s->stuck == task;
        if (returned) s->stuck.reset();
        s->done.notify_all();
        // `changed` is called without the lock: a callback that asked Stuck() would otherwise lock
        // the same mutex twice.
        if (returned && s->changed) {
            lock.unlock();
            s->changed();
            lock.lock();
        }
    }
    // The card goes here, where its requests are made: closing its device may
    // wait for the driver as a request does.
    lock.unlock();
    s->card.adc.reset();
    lock.lock();
    s->exited = true;
    s->done.notify_all();
}

// Builds the error for the caller to throw; `how` says what became of the task, as in "read did
// not answer within 500 ms and was interrupted".
SessionError Ended(SessionError::Kind kind, const Task& task, const Deadline& deadline, const char* how)
{
    if (kind == SessionError::kInterrupted)
        return SessionError(kind, std::string(task.operation) + " was cancelled" + how, 0, task.operation);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.Limit()).count();
    return SessionError(
        kind, std::string(task.operation) + " did not answer within " + std::to_string(ms) + " ms" + how, 0,
        task.operation);
}

class CardThread final : public CardRunner {
public:
    CardThread(std::shared_ptr<SessionPlatform> platform, std::function<void()> changed)
        : s_(std::make_shared<Shared>())
    {
        s_->platform = std::move(platform);
        s_->changed = std::move(changed);
        s_->card.platform = &s_->platform->Platform();
        // Started last, when Shared is filled in. The lambda holds its own shared_ptr and not
        // `this`, so Serve does not depend on this object's lifetime.
        thread_ = std::thread([s = s_] { Serve(s); });
    }

    // Does not wait for a running call: the thread finishes it, releases the card and ends by
    // itself. The detach is needed because destroying a joinable std::thread terminates the
    // program. After Shutdown there is nothing left to detach.
    ~CardThread() override
    {
        {
            std::lock_guard<std::mutex> hold(s_->lock);
            s_->ending = true;
            s_->queue.clear();
            s_->work.notify_all();
        }
        if (thread_.joinable()) thread_.detach();
    }

    CardOutcome Run(const char* operation, CardCall call, Deadline& deadline,
                    const std::function<bool()>* cancelled, bool urgent) override;
    void Shutdown(CardCall call, std::chrono::milliseconds grace) override;

    std::optional<StuckRequest> Stuck() const override
    {
        std::lock_guard<std::mutex> hold(s_->lock);
        if (!s_->stuck) return std::nullopt;
        return StuckRequest{s_->stuck->operation, s_->stuck->began};
    }
    bool Inline() const override { return false; }
    bool WithCardLock(const std::function<void()>&) override { return false; }

private:
    CardOutcome Abandon(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Task>& task,
                        SessionError::Kind kind, const Deadline& deadline);

    std::shared_ptr<Shared> s_;
    std::thread thread_;
};

CardOutcome CardThread::Run(const char* operation, CardCall call, Deadline& deadline,
                            const std::function<bool()>* cancelled, bool urgent)
{
    auto task = std::make_shared<Task>(operation, std::move(call));
    std::unique_lock<std::mutex> lock(s_->lock);
    if (s_->ending)
        throw SessionError(SessionError::kClosed, std::string(operation) + ": the session is closed");
    if (s_->stuck) {
        const auto s = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - s_->stuck->began);
        throw SessionError(SessionError::kStuck,
                           std::string(operation) + ": an earlier " + s_->stuck->operation +
                               " has not returned for " + std::to_string(s.count()) +
                               " ms; the session waits for it",
                           0, operation);
    }
    // An urgent call passes those waiting but not the one already running.
    if (urgent)
        s_->queue.push_front(task);
    else
        s_->queue.push_back(task);
    s_->work.notify_one();
    auto asked = Clock::now();
    for (;;) {
        // Tested first, so a finished result wins over a close, a cancellation or a passed
        // deadline.
        if (task->done) return std::move(task->outcome);
        if (s_->ending)
            throw SessionError(SessionError::kClosed, std::string(operation) + ": the session was closed");
        if (cancelled && *cancelled && Clock::now() - asked >= kAskEvery) {
            // `cancelled` is the caller's code and may take time, so it runs without the lock. The
            // task may finish meanwhile, which is why `done` is tested again before giving up.
            lock.unlock();
            const bool cancel = (*cancelled)();
            lock.lock();
            asked = Clock::now();
            if (cancel && !task->done) return Abandon(lock, task, SessionError::kInterrupted, deadline);
            continue;
        }
        if (deadline.Passed()) return Abandon(lock, task, SessionError::kTimeout, deadline);
        const Clock::time_point ask = cancelled && *cancelled ? asked + kAskEvery : Clock::time_point::max();
        // Wakes for a finished task, the deadline's next wake time or the next question to
        // `cancelled`, whichever is first; time_point::max() drops the last of these.
        s_->done.wait_until(lock, std::min(deadline.WakeAt(kAskEvery), ask));
    }
}

// A call given up on: one that never started is taken back; one in progress is
// interrupted, and left behind (the session stuck) if it does not return.
CardOutcome CardThread::Abandon(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Task>& task,
                                SessionError::Kind kind, const Deadline& deadline)
{
    // Not started means the card thread has not taken it, and the lock keeps it so; once erased it
    // cannot run later. If a shutdown has already emptied the queue, the loop finds nothing.
    if (!task->started) {
        for (auto i = s_->queue.begin(); i != s_->queue.end(); ++i)
            if (*i == task) {
                s_->queue.erase(i);
                break;
            }
        throw Ended(kind, *task, deadline, ", behind another call");
    }
    const auto until = Clock::now() + kInterruptGrace;
    while (!task->done && Clock::now() < until) {
        // The test keeps the interrupt from hitting another task's call. The wait below releases
        // the lock, which Serve needs to mark the task done.
        if (s_->current == task) s_->interrupter.Interrupt();
        s_->done.wait_for(lock, kInterruptAgain);
    }
    // A call that returns within the grace still counts as given up: its outcome is dropped and
    // the error thrown.
    if (task->done) throw Ended(kind, *task, deadline, " and was interrupted");
    // Set under the same hold of the lock that saw `done` false, so Serve finds it when the call
    // returns and can clear it.
    s_->stuck = task;
    lock.unlock();
    if (s_->changed) s_->changed();
    throw Ended(kind, *task, deadline, " and did not return when interrupted: the session waits for it");
}

void CardThread::Shutdown(CardCall call, std::chrono::milliseconds grace)
{
    auto last = std::make_shared<Task>("closing", std::move(call));
    std::unique_lock<std::mutex> lock(s_->lock);
    if (s_->ending) return;
    // Callers of the dropped tasks wake, see `ending` and throw kClosed.
    s_->queue.clear();
    const bool stuck = s_->stuck != nullptr;
    s_->queue.push_back(last);
    s_->ending = true;
    s_->work.notify_all();
    s_->done.notify_all();
    // A stuck thread is not waited for. Otherwise the grace covers the running call, the closing
    // call and the release of the card together.
    if (!stuck) s_->done.wait_for(lock, grace, [&] { return s_->exited; });
    const bool exited = s_->exited;
    lock.unlock();
    if (exited)
        thread_.join();
    else
        thread_.detach();
}

}  // namespace

std::unique_ptr<CardRunner> MakeCardThread(std::shared_ptr<SessionPlatform> platform,
                                           std::function<void()> changed)
{
    return std::make_unique<CardThread>(std::move(platform), std::move(changed));
}

}  // namespace adccard::session
