#include "CardWorker.h"

#include <deque>
#include <thread>

#include "AdcPlatform.h"

namespace adcpython {

namespace {

void RunJob(Job& job, CADC& adc, AdcPlatform& platform)
{
    job.call(adc, job.outcome, job.cancelled);
    // The reason is kept per thread: it is asked for on the thread that failed.
    if (job.outcome.status != 0) job.outcome.failure = platform.Device().LastFailure();
}

class SameThread final : public CardWorker {
public:
    SameThread(AdcPlatform& platform, std::timed_mutex& shared, int cardType)
        : platform_(platform), lock_(shared), adc_(std::make_unique<CADC>(platform, cardType))
    {
    }
    ~SameThread() override
    {
        // Closing the device talks to the simulated world, which others may drive.
        const std::lock_guard held(lock_);
        adc_.reset();
    }
    bool Inline() const override { return true; }
    void Submit(const std::shared_ptr<Job>&) override {}
    bool WaitFor(Job& job, Clock::time_point until) override
    {
        if (!lock_.try_lock_until(until)) return false;
        const std::lock_guard held(lock_, std::adopt_lock);
        if (!job.cancelled) RunJob(job, *adc_, platform_);
        job.done = true;
        return true;
    }
    bool RunHere(void (*call)(void*, CADC&, Outcome&), void* context, Outcome& outcome,
                 Clock::time_point until) override
    {
        if (!lock_.try_lock_until(until)) return false;
        const std::lock_guard held(lock_, std::adopt_lock);
        call(context, *adc_, outcome);
        if (outcome.status != 0) outcome.failure = platform_.Device().LastFailure();
        return true;
    }

private:
    AdcPlatform& platform_;
    std::timed_mutex& lock_;
    std::unique_ptr<CADC> adc_;
};

// What the Card's thread and the Card share; the thread keeps it alive for as
// long as it runs, so a Card may go while its thread is held.
struct Queue {
    std::mutex lock;
    std::condition_variable work;
    std::condition_variable finished;
    std::deque<std::shared_ptr<Job>> jobs;
    bool quit = false;
    bool ended = false;
};

class Threaded final : public CardWorker {
public:
    Threaded(AdcPlatform& platform, int cardType) : queue_(std::make_shared<Queue>())
    {
        std::thread([queue = queue_, &platform, cardType] {
            {
                CADC adc(platform, cardType);
                std::unique_lock held(queue->lock);
                for (;;) {
                    queue->work.wait(held, [&] { return queue->quit || !queue->jobs.empty(); });
                    if (queue->jobs.empty()) break;
                    const std::shared_ptr<Job> job = std::move(queue->jobs.front());
                    queue->jobs.pop_front();
                    if (!job->cancelled) {
                        held.unlock();
                        RunJob(*job, adc, platform);
                        held.lock();
                    }
                    job->done = true;
                    queue->finished.notify_all();
                }
            }  // CADC's destructor closes the device, on the thread that opened it
            const std::lock_guard held(queue->lock);
            queue->ended = true;
            queue->finished.notify_all();
        }).detach();
    }
    ~Threaded() override
    {
        std::unique_lock held(queue_->lock);
        queue_->quit = true;
        for (const auto& job : queue_->jobs) job->cancelled = true;
        queue_->work.notify_all();
        // A thread held by a driver that does not answer is left to end on its own.
        queue_->finished.wait_for(held, std::chrono::seconds(1), [&] { return queue_->ended; });
    }
    bool Inline() const override { return false; }
    void Submit(const std::shared_ptr<Job>& job) override
    {
        const std::lock_guard held(queue_->lock);
        queue_->jobs.push_back(job);
        queue_->work.notify_one();
    }
    bool RunHere(void (*)(void*, CADC&, Outcome&), void*, Outcome&, Clock::time_point) override
    {
        return false;
    }
    bool WaitFor(Job& job, Clock::time_point until) override
    {
        std::unique_lock held(queue_->lock);
        return queue_->finished.wait_until(held, until, [&] { return job.done; });
    }

private:
    std::shared_ptr<Queue> queue_;
};

}  // namespace

std::unique_ptr<CardWorker> InlineWorker(AdcPlatform& platform, std::timed_mutex& shared, int cardType)
{
    return std::make_unique<SameThread>(platform, shared, cardType);
}

std::unique_ptr<CardWorker> ThreadWorker(AdcPlatform& platform, int cardType)
{
    return std::make_unique<Threaded>(platform, cardType);
}

}  // namespace adcpython
