#include "SerialLine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "AtEcho.h"

namespace adchost {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct BaudRate {
    int rate;
    speed_t code;
};

constexpr BaudRate kBaudRates[] = {
    {1200, B1200},       {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},
    {38400, B38400},     {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},
    {500000, B500000},   {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {3000000, B3000000}, {4000000, B4000000},
};

bool SpeedCode(int baud, speed_t& code)
{
    for (const BaudRate& b : kBaudRates) {
        if (b.rate == baud) {
            code = b.code;
            return true;
        }
    }
    return false;
}

std::string SystemText(int error) { return std::strerror(error); }

int RemainingMs(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return 0;
    // Round up so that poll() does not return a hair early and spin.
    return static_cast<int>(left.count()) + 1;
}

// A failed exchange: the failing call's errno where there is one; the failures seen
// only by poll() or by the clock get the codes that name them.
AtExchange Failure(AtStatus status, std::string why, std::string answer = {})
{
    const int code = errno;
    AtExchange x;
    x.status = status;
    x.error = std::move(why);
    x.answer = std::move(answer);
    switch (status) {
    case AtStatus::Timeout:
    case AtStatus::NotAnswering:
        x.systemError = ETIMEDOUT;
        break;
    case AtStatus::Hangup:
        x.systemError = EIO;
        break;
    case AtStatus::Cancelled:
        x.systemError = ECANCELED;
        break;
    default:
        x.systemError = code != 0 ? code : EIO;
        break;
    }
    return x;
}

std::string Quoted(std::string_view command) { return "\"" + std::string(command) + "\""; }

bool EndsInOk(const std::string& text)
{
    AtAnswer answer;
    answer.Feed(text);
    return answer.Complete() && answer.FinalLine() == "OK";
}

// The lines whose settings a signal puts back: written by the thread that opens
// and closes lines, read by the signal handler, which may only make
// async-signal-safe calls (tcsetattr is one).
struct RestoredLine {
    std::atomic<int> fd{-1};
    termios settings{};
};
constexpr int kRestoredLines = 16;
RestoredLine restoredLines[kRestoredLines];
static_assert(std::atomic<int>::is_always_lock_free);

int RegisterLine(int fd, const termios& settings)
{
    for (int i = 0; i < kRestoredLines; ++i) {
        if (restoredLines[i].fd.load() >= 0) continue;
        restoredLines[i].settings = settings;
        restoredLines[i].fd.store(fd);
        return i;
    }
    return -1;
}

void UnregisterLine(int slot)
{
    if (slot >= 0) restoredLines[slot].fd.store(-1);
}

extern "C" void RestoreLinesAndRaise(int signal)
{
    const int saved = errno;
    for (RestoredLine& line : restoredLines) {
        const int fd = line.fd.load();
        if (fd >= 0) ::tcsetattr(fd, TCSANOW, &line.settings);
    }
    errno = saved;
    // The handler was reset on entry: the signal, delivered once this returns, ends
    // the process as it would have without us.
    ::raise(signal);
}

}  // namespace

void SerialLine::RestoreSettingsOnSignals()
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        struct sigaction restore {};
        restore.sa_handler = RestoreLinesAndRaise;
        sigemptyset(&restore.sa_mask);
        restore.sa_flags = SA_RESETHAND;
        ::sigaction(signal, &restore, nullptr);
    }
}

bool SerialLine::IsSupportedBaud(int baud)
{
    speed_t code;
    return SpeedCode(baud, code);
}

SerialLine::~SerialLine() { Close(); }

void SerialLine::Close()
{
    if (fd_ < 0) return;
    UnregisterLine(registration_);
    registration_ = -1;
    // A line whose far end hung up refuses this; nothing is left to restore then.
    ::tcsetattr(fd_, TCSANOW, &found_);
    ::close(fd_);
    fd_ = -1;
    echo_ = false;
    Forgive();
}

bool SerialLine::Open(const std::string& path, int baud)
{
    Close();
    path_ = path;
    error_.clear();
    speed_t speed;
    if (!SpeedCode(baud, speed)) {
        error_ = "unsupported baud rate " + std::to_string(baud);
        return false;
    }
    // Non-blocking, so that neither opening (a modem line waiting for carrier) nor
    // writing can hang the host: every wait goes through poll() with a deadline.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error_ = "cannot open " + path + ": " + SystemText(errno);
        return false;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        error_ = path + " is no serial line: " + SystemText(errno);
        ::close(fd);
        return false;
    }
    found_ = tio;
    ::cfmakeraw(&tio);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 ||
        ::tcsetattr(fd, TCSANOW, &tio) != 0) {
        error_ = "cannot configure " + path + ": " + SystemText(errno);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    registration_ = RegisterLine(fd, found_);
    return true;
}

milliseconds SerialLine::SettleTime() const { return std::max(settle_.value_or(timeout_), timeout_); }

bool SerialLine::ServiceWantsToGoOn() { return !service_.run || service_.run(); }

bool SerialLine::TurnEchoOn()
{
    echo_ = false;
    if (!EndsInOk(Exchange("ATE1").answer)) return false;
    AtExchange check = Exchange("AT");
    echo_ = check.status == AtStatus::Completed && echoSeen_;
    return echo_;
}

AtExchange SerialLine::Exchange(std::string_view command)
{
    if (fd_ < 0) {
        errno = EBADF;
        return Failure(AtStatus::LineError, "no line is open");
    }
    if (busy_) {
        errno = EBUSY;
        return Failure(AtStatus::LineError, "another exchange is still waiting for the phone on " + path_);
    }
    busy_ = true;
    struct Done {
        bool& busy;
        ~Done() { busy = false; }
    } done{busy_};
    if (!ServiceWantsToGoOn())
        return Failure(AtStatus::Cancelled,
                       "cancelled: the host is closing; " + Quoted(command) + " was not sent");

    std::string why;
    if (AtStatus status = CatchUp(command, why); status != AtStatus::Completed) return Failure(status, why);

    AtAnswer answer;
    AtExchange result = Transact(command, timeout_, answer);
    if (result.status == AtStatus::Timeout) {
        // Its answer may still come: owed, with what arrived of it so far.
        owed_ = 1;
        owing_ = std::move(answer);
        gaveUpAt_ = lastByteAt_ = Clock::now();
    }
    return result;
}

void SerialLine::Forgive()
{
    owed_ = 0;
    owing_ = AtAnswer();
    checkSent_ = answeredSinceCheck_ = notAnswering_ = false;
}

AtStatus SerialLine::SendCheck(std::string& why)
{
    AtStatus status = Write("AT\r", Clock::now() + timeout_, why);
    if (status != AtStatus::Completed) return status;
    ++owed_;
    checkSent_ = true;
    checkSentAt_ = Clock::now();
    answeredSinceCheck_ = false;
    return AtStatus::Completed;
}

AtStatus SerialLine::CatchUp(std::string_view command, std::string& why)
{
    // What is pending now pays what is owed; the rest belongs to no command of ours.
    if (AtStatus status = Collect(Clock::now(), why); status != AtStatus::Completed) return status;
    if (owed_ == 0) return AtStatus::Completed;
    const milliseconds settle = SettleTime();
    auto notAnswering = [&] {
        notAnswering_ = true;
        why = "the phone is not answering: no answer to AT within " + std::to_string(settle.count()) +
              " ms, so " + Quoted(command) + " was not sent";
        return AtStatus::NotAnswering;
    };
    if (!notAnswering_) {
        if (!checkSent_) {
            if (AtStatus status = SendCheck(why); status != AtStatus::Completed) return status;
        }
        // Until everything owed has come, or the line has been quiet for the settling time.
        const auto latest = checkSentAt_ + 2 * settle;
        for (;;) {
            const auto quietEnd = std::max(gaveUpAt_, lastByteAt_) + settle;
            if (AtStatus status = Collect(std::min(quietEnd, latest), why); status != AtStatus::Completed)
                return status;
            if (owed_ == 0) return AtStatus::Completed;
            const auto now = Clock::now();
            if (now >= latest || now >= std::max(gaveUpAt_, lastByteAt_) + settle) break;
        }
        if (!answeredSinceCheck_) return notAnswering();
        // The phone answers, and what it still owes has not come in the settling time.
        Forgive();
        return AtStatus::Completed;
    }
    // Not answering: no waiting, so that a dead phone costs nothing more.
    const auto now = Clock::now();
    if (answeredSinceCheck_) {
        if (now < lastByteAt_ + settle) return notAnswering();
        Forgive();
        return AtStatus::Completed;
    }
    if (now >= checkSentAt_ + 2 * settle) {
        // The phone may have dropped the check: ask afresh, a settling time after it
        // was found not answering, so that a dead phone is not asked at every command.
        Forgive();
        if (AtStatus status = SendCheck(why); status != AtStatus::Completed) return status;
        notAnswering_ = true;
    }
    return notAnswering();
}

AtStatus SerialLine::Collect(Clock::time_point deadline, std::string& why)
{
    char chunk[512];
    for (;;) {
        if (owed_ == 0 && deadline > Clock::now()) return AtStatus::Completed;
        short revents = 0;
        switch (Wait(POLLIN, deadline, revents)) {
        case Ready::Yes:
            break;
        case Ready::Timeout:
            return AtStatus::Completed;
        case Ready::Cancelled:
            why = "cancelled: the host is closing";
            return AtStatus::Cancelled;
        case Ready::Failed:
            why = "line error on " + path_ + ": " + SystemText(errno);
            return AtStatus::LineError;
        }
        if (revents & POLLIN) {
            ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n > 0) {
                lastByteAt_ = Clock::now();
                std::string_view bytes(chunk, static_cast<std::size_t>(n));
                while (owed_ > 0 && !bytes.empty()) {
                    bytes.remove_prefix(owing_.Feed(bytes));
                    if (!owing_.Complete()) break;
                    owing_ = AtAnswer();
                    --owed_;
                    if (checkSent_) answeredSinceCheck_ = true;
                }
                if (owed_ == 0) checkSent_ = answeredSinceCheck_ = notAnswering_ = false;
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n == 0 || errno == EIO) {
                why = "the phone hung up on " + path_;
                return AtStatus::Hangup;
            }
            why = "cannot read from " + path_ + ": " + SystemText(errno);
            return AtStatus::LineError;
        }
        why = (revents & POLLHUP) ? "the phone hung up on " + path_ : "line error on " + path_;
        return (revents & POLLHUP) ? AtStatus::Hangup : AtStatus::LineError;
    }
}

AtStatus SerialLine::Write(std::string_view bytes, Clock::time_point deadline, std::string& why)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EIO) {
            why = "the phone hung up on " + path_;
            return AtStatus::Hangup;
        }
        if (n < 0 && errno != EAGAIN) {
            why = "cannot write to " + path_ + ": " + SystemText(errno);
            return AtStatus::LineError;
        }
        short revents = 0;
        switch (Wait(POLLOUT, deadline, revents)) {
        case Ready::Yes:
            break;
        case Ready::Timeout:
            why = "timeout";
            return AtStatus::Timeout;
        case Ready::Cancelled:
            why = "cancelled: the host is closing";
            return AtStatus::Cancelled;
        case Ready::Failed:
            why = "line error on " + path_ + ": " + SystemText(errno);
            return AtStatus::LineError;
        }
        if (revents & POLLHUP) {
            why = "the phone hung up on " + path_;
            return AtStatus::Hangup;
        }
        if (revents & (POLLERR | POLLNVAL)) {
            why = "line error on " + path_;
            return AtStatus::LineError;
        }
    }
    return AtStatus::Completed;
}

SerialLine::Ready SerialLine::Wait(short events, Clock::time_point deadline, short& revents)
{
    for (;;) {
        int ms = RemainingMs(deadline);
        const bool serving = static_cast<bool>(service_.run);
        if (serving)
            ms = std::min(ms, static_cast<int>(std::max<milliseconds::rep>(service_.interval.count(), 1)));
        pollfd fds[2] = {{fd_, events, 0}, {service_.fd, POLLIN, 0}};
        const int ready = ::poll(fds, serving && service_.fd >= 0 ? 2 : 1, ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Ready::Failed;
        if (fds[0].revents != 0) {
            revents = fds[0].revents;
            return Ready::Yes;
        }
        if (serving && !service_.run()) return Ready::Cancelled;
        if (Clock::now() >= deadline) return Ready::Timeout;
    }
}

AtExchange SerialLine::Transact(std::string_view command, milliseconds limit, AtAnswer& answer)
{
    const auto deadline = Clock::now() + limit;
    const std::string quoted = Quoted(command);
    const std::string within = std::to_string(limit.count()) + " ms";
    auto hungUp = [&] { return Failure(AtStatus::Hangup, "the phone hung up on " + path_, answer.Text()); };
    auto cancelled = [&] {
        return Failure(AtStatus::Cancelled,
                       "cancelled: the host is closing; no answer to " + quoted + " waited for",
                       answer.Text());
    };
    errno = 0;

    std::string out(command);
    out.push_back('\r');
    std::string why;
    switch (Write(out, deadline, why)) {
    case AtStatus::Completed:
        break;
    case AtStatus::Timeout:
        return Failure(AtStatus::Timeout,
                       "timeout: could not send " + quoted + " to the phone within " + within);
    case AtStatus::Cancelled:
        return cancelled();
    case AtStatus::Hangup:
        return hungUp();
    default:
        return Failure(AtStatus::LineError, why);
    }

    char chunk[512];
    // With echo on, nothing is the answer before this command's echo; without, an
    // echo the phone sends all the same is no part of it either.
    AtEcho echo(command);
    AtLeadingEcho unasked(command);
    bool echoed = !echo_;
    echoSeen_ = false;
    for (;;) {
        short revents = 0;
        switch (Wait(POLLIN, deadline, revents)) {
        case Ready::Yes:
            break;
        case Ready::Timeout:
            return Failure(AtStatus::Timeout,
                           "timeout: no final result from the phone within " + within + " after " + quoted,
                           answer.Text());
        case Ready::Cancelled:
            return cancelled();
        case Ready::Failed:
            return Failure(AtStatus::LineError, "line error on " + path_ + ": " + SystemText(errno),
                           answer.Text());
        }
        if (revents & POLLIN) {
            ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n > 0) {
                std::string_view bytes(chunk, static_cast<std::size_t>(n));
                if (!echoed) {
                    bytes.remove_prefix(echo.Feed(bytes));
                    echoed = echo.Found();
                    if (!echoed) continue;
                }
                answer.Feed(echo_ ? bytes : unasked.Feed(bytes));
                echoSeen_ = echo_ || unasked.Dropped();
                if (answer.Complete()) {
                    AtExchange result;
                    result.status = AtStatus::Completed;
                    result.answer = answer.Text();
                    return result;
                }
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // A tty reports the far end's going away as end of file or EIO.
            if (n == 0 || errno == EIO) return hungUp();
            return Failure(AtStatus::LineError, "cannot read from " + path_ + ": " + SystemText(errno),
                           answer.Text());
        }
        if (revents & POLLHUP) return hungUp();
        return Failure(AtStatus::LineError, "line error on " + path_, answer.Text());
    }
}

}  // namespace adchost
