/*
 * Puts the phone model on a pseudo-terminal and answers, on a thread of its own, what is written
 * to the other end. Start opens the descriptors and launches Serve, which gathers bytes into
 * command lines; HandleLine then settles the reply from the model and the schedule and sends it
 * with its waits. mutex_ guards the state shared with callers, and HandleLine lets go of it before
 * it writes or waits, so callers are not held up by a slow answer.
 */
#include "PhoneSim.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "FdIo.h"

namespace adchost {

namespace {

constexpr std::size_t kLongestCommand = 4096;

}  // namespace

PhoneSim::~PhoneSim() { Stop(); }

// Can be called again after a hangup or Stop. Schedule steps then count from 0 again, but the list
// of commands and the count of answers carry on.
bool PhoneSim::Start()
{
    Stop();
    error_.clear();
    auto fail = [this](const char* what) {
        error_ = std::string(what) + ": " + std::strerror(errno);
        CloseFds();
        return false;
    };
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master_ < 0) return fail("cannot create a pseudo-terminal");
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return fail("cannot unlock the pseudo-terminal");
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) return fail("cannot name the pseudo-terminal");
    devicePath_ = name;
    // Held open for the whole run: on Linux, reading the master fails once no slave side is open,
    // so the line would look dead between clients.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) return fail("cannot open the pseudo-terminal's slave side");
    // Raw from the start, so that a client that does not configure the line (a
    // person with a terminal program) sees the answers as sent.
    termios tio{};
    if (::tcgetattr(slave_, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave_, TCSANOW, &tio);
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) return fail("cannot create an event descriptor");
    {
        // Set before the thread exists, so that a hangup it reports cannot be overwritten here.
        std::lock_guard lock(mutex_);
        running_ = true;
        hungUp_ = false;
        taken_ = 0;
    }
    thread_ = std::thread([this] { Serve(); });
    return true;
}

// The join is made without mutex_, which the thread may need to finish a command, and before the
// descriptors are closed, as the thread still uses them. A second call finds no thread and nothing
// open.
void PhoneSim::Stop()
{
    if (thread_.joinable()) {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
        thread_.join();
    }
    CloseFds();
    std::lock_guard lock(mutex_);
    running_ = false;
}

void PhoneSim::CloseFds()
{
    for (int* fd : {&master_, &slave_, &wake_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

bool PhoneSim::Running() const
{
    std::lock_guard lock(mutex_);
    return running_ && !hungUp_;
}

// The change runs with mutex_ held, so it must not call back into methods here that lock it. A
// reply already settled is not affected.
void PhoneSim::Configure(const std::function<void(PhoneModel&)>& change)
{
    std::lock_guard lock(mutex_);
    change(model_);
}

void PhoneSim::SetAnswerDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(mutex_);
    delay_ = delay;
}

// Step numbers go on counting from the last Start, not from this call.
void PhoneSim::SetSchedule(PhoneSchedule schedule)
{
    std::lock_guard lock(mutex_);
    schedule_ = std::move(schedule);
}

std::vector<std::string> PhoneSim::Commands() const
{
    std::lock_guard lock(mutex_);
    return commands_;
}

void PhoneSim::ClearCommands()
{
    std::lock_guard lock(mutex_);
    commands_.clear();
}

bool PhoneSim::WaitForCommands(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return received_.wait_for(lock, timeout, [&] { return commands_.size() >= count; });
}

// Counts commands whose handling is complete, silent ones included; one that ends in a hangup is
// not counted. ClearCommands does not reset the count.
bool PhoneSim::WaitForAnswers(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return received_.wait_for(lock, timeout, [&] { return answered_ >= count; });
}

// Returns false when Stop was asked during the wait.
bool PhoneSim::WaitOrStop(std::chrono::milliseconds delay)
{
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, INT_MAX);
    const auto deadline = fdio::Clock::now() + std::chrono::milliseconds(ms);
    return fdio::Wait(-1, 0, deadline, fdio::StopWhenReadable(wake_)).io == fdio::Io::Timeout;
}

// The host not reading is waited out, up to Stop.
void PhoneSim::WriteAll(const std::string& bytes)
{
    fdio::WriteAll(master_, bytes, fdio::kForever, fdio::StopWhenReadable(wake_));
}

void PhoneSim::HandleLine(const std::string& line)
{
    PhoneReply reply;
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(mutex_);
        commands_.push_back(line);
        reply = model_.Answer(line);
        delay = delay_;
        const std::size_t n = taken_++;
        if (schedule_.hangupAt && *schedule_.hangupAt == n) reply.hangup = true;
        // The order decides how settings combine: silence wipes the model's reply, a cme beside it
        // still puts its text back, without echo, and pieces halves whatever text results. A
        // hangup leaves the step unused.
        if (auto it = schedule_.steps.find(n); it != schedule_.steps.end() && !reply.hangup) {
            const PhoneStep& step = it->second;
            if (step.silence) reply = {};
            if (step.cme) reply.text = "\r\n+CME ERROR: " + std::to_string(*step.cme) + "\r\n";
            if (step.noEcho) reply.echo.clear();
            if (step.delay) delay = *step.delay;
            reply.late += step.late;
            if (step.pieces) {
                reply.atOnce = reply.text.size() / 2;
                reply.late += *step.pieces;
            }
            if (step.unsolicited && !reply.text.empty()) {
                reply.text.insert(0, kUnsolicitedLine);
                // Keeps the unsolicited line whole in the first part: for a plain OK, 3 of 6 bytes
                // become 17 of 20.
                if (reply.atOnce > 0) reply.atOnce += std::string_view(kUnsolicitedLine).size();
            }
        }
    }
    // Waiters are woken before the answer goes out, so WaitForCommands can return while the answer
    // is still pending.
    received_.notify_all();
    if (!reply.echo.empty()) WriteAll(reply.echo);
    if (!WaitOrStop(delay)) return;
    if (reply.hangup) {
        std::lock_guard lock(mutex_);
        hungUp_ = true;
        ::close(master_);
        ::close(slave_);
        // The -1 ends Serve and keeps CloseFds from closing the same numbers again, when they may
        // belong to another open file.
        master_ = slave_ = -1;
        return;
    }
    const std::size_t atOnce = std::min(reply.atOnce, reply.text.size());
    if (atOnce > 0) WriteAll(reply.text.substr(0, atOnce));
    if (!WaitOrStop(reply.late)) return;
    if (reply.text.size() > atOnce) WriteAll(reply.text.substr(atOnce));
    {
        std::lock_guard lock(mutex_);
        ++answered_;
    }
    received_.notify_all();
}

void PhoneSim::Serve()
{
    std::string pending;
    char chunk[512];
    for (;;) {
        if (master_ < 0) return;
        const fdio::IoResult ready =
            fdio::Wait(master_, POLLIN, fdio::kForever, fdio::StopWhenReadable(wake_));
        if (ready.io != fdio::Io::Done) return;
        // Waiting input is read even if the line also reports a hangup; with no input the result
        // is set to a fault, which leads to the pause below.
        const fdio::IoResult got = (ready.revents & POLLIN)
                                       ? fdio::ReadSome(master_, chunk, sizeof chunk)
                                       : fdio::IoResult{fdio::Io::Fault, 0, 0, ready.revents};
        if (got.io == fdio::Io::Nothing) continue;
        if (got.io != fdio::Io::Done) {
            // No host on the line for now: look again a little later.
            if (!WaitOrStop(std::chrono::milliseconds(10))) return;
            continue;
        }
        for (std::size_t i = 0; i < got.bytes; ++i) {
            char c = chunk[i];
            // CR and LF both end a line, so AT followed by CR LF gives one command and the empty
            // line between them is passed over.
            if (c == '\r' || c == '\n') {
                if (!pending.empty()) HandleLine(pending);
                pending.clear();
                if (master_ < 0) return;
            } else if (pending.size() < kLongestCommand) {
                // Bytes past the limit are dropped, and the shortened line is still answered.
                pending.push_back(c);
            }
        }
    }
}

}  // namespace adchost
