/*
 * Plays the phone on a pseudo-terminal: Start opens both sides and runs Serve on a thread, which
 * cuts the incoming bytes into command lines and hands each to HandleLine. That asks the model for
 * the reply, changes it by the schedule's step for the command's number, has Pieces cut it into
 * timed parts and writes them before the next command is taken up. mutex_ guards what other
 * threads set and read, and is not held while bytes are written. Stop wakes the thread through
 * wake_ and joins it before the descriptors are closed.
 */
#include "PhoneSim.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <map>
#include <optional>

#include "FdIo.h"
#include "LineLock.h"

namespace adchost {

namespace {

// Bounds the memory a line without an end can take: Serve drops the bytes beyond it and handles
// the command cut to this length.
constexpr std::size_t kLongestCommand = 4096;

}  // namespace

PhoneSim::~PhoneSim() { Stop(); }

// Starts the thread last, so that Serve finds the descriptors open. On failure the reason is read
// from errno before CloseFds can change it.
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
    // Held open although the simulator does not read from it: while one slave descriptor is open,
    // a host that closes its own does not hang up the master, and another host can follow.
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
        std::lock_guard lock(mutex_);
        running_ = true;
        hungUp_ = false;
        // Schedule numbers count from each Start, while commands_ and answered_ carry on from the
        // run before.
        taken_ = 0;
    }
    thread_ = std::thread([this] { Serve(); });
    return true;
}

// Two kinds of wait have to end: stopping_ with the notify ends the one for Hold, the write to
// wake_ those on descriptors. Not to be called from the serving thread, say in an event listener,
// because a thread cannot join itself.
void PhoneSim::Stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    released_.notify_all();
    if (thread_.joinable()) {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
        thread_.join();
    }
    // After thread_, because HandleLine there starts opener_; before CloseFds, because opener_
    // still watches wake_.
    if (opener_.joinable()) opener_.join();
    CloseFds();
    std::lock_guard lock(mutex_);
    running_ = false;
    stopping_ = false;
}

// Holds back answers, not commands: a held command is already recorded, its echo sent and its
// delay waited out.
void PhoneSim::Hold(bool held)
{
    {
        std::lock_guard lock(mutex_);
        held_ = held;
    }
    released_.notify_all();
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

// Counts replies carried through to the end, silent ones included, but not a hangup or one cut
// short by Stop. ClearCommands leaves this count alone.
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

std::vector<PhoneSim::LineEvent> PhoneSim::LineEvents() const
{
    std::lock_guard lock(mutex_);
    return events_;
}

void PhoneSim::SetEventListener(std::function<void(const LineEvent&)> listener)
{
    std::lock_guard lock(mutex_);
    eventListener_ = std::move(listener);
}

// The listener is copied under the lock and called after its release, so it may itself call
// LineEvents or Configure. The answer waits until it returns.
void PhoneSim::Record(LineEvent event)
{
    std::function<void(const LineEvent&)> listener;
    {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        listener = eventListener_;
    }
    if (listener) listener(event);
}

void PhoneSim::Restart(int signal)
{
    const pid_t holder = fdio::LineHolderPid(devicePath_);
    const std::string who = fdio::LineHolder(devicePath_);
    // kill with 0 or a negative number would signal a whole group of processes, and our own number
    // this very process.
    if (holder <= 0 || holder == ::getpid()) {
        Record(
            {LineEvent::Kind::NoRestart, "no other program holds " + devicePath_ + ": nothing to restart"});
        return;
    }
    // Recorded first: whoever waits for the holder to end finds the event there.
    Record({LineEvent::Kind::Restarted, std::string("sent SIG") + RestartSignalName(signal) + " to " + who +
                                            ", which held " + devicePath_});
    ::kill(holder, signal);
}

// As another program that talks to phones would: it opens the line and tries to take
// it, while the command's answer is held back (so the host is waiting on the line);
// given the line, it asks the phone something and reads what comes, answers meant
// for the host among it, beside the phone's answering.
void PhoneSim::OpenAsSecondProgram()
{
    const int fd = ::open(devicePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    int why = fd < 0 ? errno : 0;
    if (fd < 0 || !fdio::TakeLine(fd, why)) {
        if (fd >= 0) ::close(fd);
        const std::string holder = fdio::LineHolder(devicePath_);
        Record({LineEvent::Kind::OpenerRefused, "a second opener of " + devicePath_ + " was refused (" +
                                                    std::strerror(why) + ")" +
                                                    (holder.empty() ? "" : ": it is in use by " + holder)});
        return;
    }
    Record({LineEvent::Kind::OpenerGotIt, "a second opener got " + devicePath_ + ", which no one had taken"});
    // Assigning to a std::thread that is still joinable ends the process, so an earlier opener is
    // joined first.
    if (opener_.joinable()) opener_.join();
    opener_ = std::thread([this, fd] {
        // Serve takes this query up like a host's line, so it uses a command number and shifts
        // those of the host's later commands.
        fdio::WriteAll(fd, "at@utasensor:srv_read(TRF, TRUE)\r", fdio::Clock::now() + std::chrono::seconds(1),
                       fdio::StopWhenReadable(wake_));
        char chunk[256];
        const auto until = fdio::Clock::now() + std::chrono::milliseconds(200);
        while (fdio::ReadWithin(fd, chunk, sizeof chunk, until, fdio::StopWhenReadable(wake_)).io ==
               fdio::Io::Done) {}
        fdio::UnmarkLine(fd);
        ::close(fd);
    });
}

// Places unsolicited lines, changes line ends, then cuts, in that order, because the first two
// move the byte positions that the cuts need. An empty text still gives one empty piece, which
// carries the pause.
std::vector<PhoneSim::Piece> PhoneSim::Pieces(const PhoneReply& reply, const PhoneStep* step, std::size_t n)
{
    std::string text = reply.text;
    std::size_t atOnce = std::min(reply.atOnce, text.size());
    std::optional<std::chrono::milliseconds> split;
    if (step != nullptr && !text.empty()) {
        const std::string urc = std::string("\r\n") + UnsolicitedLineFor(n) + "\r\n";
        for (UrcPlace place : step->urcs) {
            if (place != UrcPlace::AfterValue) continue;
            // Behind the answer's first line, the value or "no value"; before the
            // final line when that is the only one.
            std::size_t first = text.find_first_not_of("\r\n");
            std::size_t end = first == std::string::npos ? std::string::npos : text.find("\r\n", first);
            std::size_t rest =
                end == std::string::npos ? std::string::npos : text.find_first_not_of("\r\n", end);
            if (first == std::string::npos) continue;
            // In "\r\nresult: 5\r\n\r\nOK\r\n" first is 2, end 11 and rest 15, so the line goes in
            // at 13, between value and OK. In "\r\nOK\r\n" rest is npos and it goes in at 0, ahead
            // of OK.
            text.insert(rest != std::string::npos ? end + 2 : first >= 2 ? first - 2 : 0, urc);
        }
        // A second pass, since a line already put in front would be taken for the answer's first
        // line above.
        for (UrcPlace place : step->urcs) {
            if (place == UrcPlace::AfterEcho) text.insert(0, urc);
            if (place == UrcPlace::AfterFinal) text += urc;
        }
        const char* form = step->ends == LineEnds::Cr     ? "\r"
                           : step->ends == LineEnds::Lf   ? "\n"
                           : step->ends == LineEnds::LfCr ? "\n\r"
                                                          : "\r\n";
        std::string formed;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text.compare(i, 2, "\r\n") == 0) {
                formed += form;
                ++i;
            } else {
                formed += text[i];
            }
        }
        text = std::move(formed);
        // Halved anew because the length may have changed: "\r\nOK\r\n" with ends=lf shrinks from
        // 6 bytes to 4, and the cut moves from 3 to 2.
        if (atOnce > 0) atOnce = text.size() / 2;
        split = step->split;
    }
    // Where the bytes part, and the pause before each part.
    std::map<std::size_t, std::chrono::milliseconds> cuts;
    // With atOnce 0 the wait falls before the first byte. Waits at the same place add up. For
    // "\r\nOK\r\n" with atOnce 3, late 50 and split 20 the cuts are at 1, 3 and 5: CR goes at
    // once, LF and O after 20 ms, K and CR after 50 more, the last LF after another 20.
    cuts[atOnce] += reply.late;
    if (split) {
        for (std::size_t i = 0; i + 1 < text.size(); ++i)
            if ((text[i] == '\r' && text[i + 1] == '\n') || (text[i] == '\n' && text[i + 1] == '\r'))
                cuts[i + 1] += *split;
    }
    std::vector<Piece> pieces;
    std::size_t from = 0;
    std::chrono::milliseconds pause{0};
    for (const auto& [at, wait] : cuts) {
        if (at > from) {
            pieces.push_back({pause, text.substr(from, at - from)});
            from = at;
            pause = std::chrono::milliseconds(0);
        }
        pause += wait;
    }
    pieces.push_back({pause, text.substr(from)});
    return pieces;
}

// Works out the whole reply under the lock and then acts on copies, so settings changed meanwhile
// touch only later commands. step points into schedule_ and must not be used once the lock is
// gone.
void PhoneSim::HandleLine(const std::string& line)
{
    PhoneReply reply;
    std::chrono::milliseconds delay;
    std::vector<Piece> pieces;
    std::string before;  // an unsolicited line that comes as the command is taken up
    bool opener = false;
    std::optional<int> restart;
    {
        std::lock_guard lock(mutex_);
        commands_.push_back(line);
        const std::size_t n = taken_++;
        const auto it = schedule_.steps.find(n);
        const PhoneStep* step = it != schedule_.steps.end() ? &it->second : nullptr;
        // Done before the model is asked, so that this command already goes without echo and an
        // ATE1 here can turn it on again.
        if (step != nullptr && step->reset) model_.SetEcho(false);
        reply = model_.Answer(line);
        delay = delay_;
        if (schedule_.hangupAt && *schedule_.hangupAt == n) reply.hangup = true;
        if (step != nullptr && !reply.hangup) {
            // Empties the reply before cme is looked at, so a step with both still sends the
            // error, without echo.
            if (step->silence) reply = {};
            if (step->cme) reply.text = "\r\n+CME ERROR: " + std::to_string(*step->cme) + "\r\n";
            if (step->noEcho) reply.echo.clear();
            if (step->delay) delay = *step->delay;
            reply.late += step->late;
            if (step->pieces) {
                reply.atOnce = reply.text.size() / 2;
                reply.late += *step->pieces;
            }
            if (!reply.text.empty())
                for (UrcPlace place : step->urcs)
                    if (place == UrcPlace::BeforeEcho)
                        before += std::string("\r\n") + UnsolicitedLineFor(n) + "\r\n";
        }
        if (!reply.hangup) pieces = Pieces(reply, step, n);
        opener = schedule_.openerAt && *schedule_.openerAt == n;
        if (schedule_.restart && schedule_.restart->at == n) restart = schedule_.restart->signal;
    }
    received_.notify_all();
    if (restart) Restart(*restart);
    if (opener) OpenAsSecondProgram();
    if (!before.empty()) WriteAll(before);
    if (!reply.echo.empty()) WriteAll(reply.echo);
    if (!WaitOrStop(delay)) return;
    {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] { return !held_ || stopping_; });
        if (stopping_) return;
    }
    if (reply.hangup) {
        std::lock_guard lock(mutex_);
        hungUp_ = true;
        ::close(master_);
        ::close(slave_);
        // The -1 makes Serve leave its loop and keeps CloseFds from closing the same numbers
        // again, which could by then belong to other files.
        master_ = slave_ = -1;
        return;
    }
    for (const Piece& piece : pieces) {
        if (!WaitOrStop(piece.pause)) return;
        if (!piece.bytes.empty()) WriteAll(piece.bytes);
    }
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
        // Ready without POLLIN means an error or hangup on the line; as a fault it leads to the
        // pause below, which keeps the loop from spinning.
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
            // Either byte ends a command and empty ones are dropped, so "AT\r\n" is taken up once.
            if (c == '\r' || c == '\n') {
                if (!pending.empty()) HandleLine(pending);
                pending.clear();
                // HandleLine may have hung up, and then the rest of the chunk is dropped with the
                // line.
                if (master_ < 0) return;
            } else if (pending.size() < kLongestCommand) {
                pending.push_back(c);
            }
        }
    }
}

}  // namespace adchost
