#include "SerialLine.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "AtEcho.h"
#include "FdIo.h"
#include "LineLock.h"
#include "LineSettingsOnSignals.h"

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

// A second program on the line would take answers meant for the first.
std::string InUse(const std::string& path)
{
    const std::string holder = fdio::LineHolder(path);
    return path + " is in use by " + (holder.empty() ? "another program" : holder) +
           ": one program at a time talks to a phone";
}

std::string Quoted(std::string_view command) { return "\"" + std::string(command) + "\""; }

bool EndsInOk(const std::string& text)
{
    AtAnswer answer;
    answer.Feed(text);
    return answer.Complete() && answer.FinalLine() == "OK";
}

// What ends a wait on the line early: the host's event loop, when it has one.
fdio::WaitBreak BreakFor(const WaitService& service)
{
    fdio::WaitBreak brk;
    if (service.run) {
        brk.goOn = service.run;
        brk.wakeFd = service.fd;
        brk.interval = service.interval;
    }
    return brk;
}

// The status and text of a line operation that did not complete; `call` names what
// the line was asked for when the system call itself failed. errno is left as the
// failing call set it, for Failure.
AtStatus Trouble(const fdio::IoResult& r, const std::string& path, const char* call, std::string& why)
{
    errno = r.error;
    switch (r.io) {
    case fdio::Io::Timeout:
        why = "timeout";
        return AtStatus::Timeout;
    case fdio::Io::Cancelled:
        why = "cancelled: the host is closing";
        return AtStatus::Cancelled;
    case fdio::Io::Hangup:
        why = "the phone hung up on " + path;
        return AtStatus::Hangup;
    case fdio::Io::WaitFailed:
        why = "line error on " + path + ": " + SystemText(r.error);
        return AtStatus::LineError;
    case fdio::Io::CallFailed:
        why = std::string("cannot ") + call + " " + path + ": " + SystemText(r.error);
        return AtStatus::LineError;
    default:
        why = "line error on " + path;
        return AtStatus::LineError;
    }
}

}  // namespace

void SerialLine::RestoreSettingsOnSignals() { RestoreLineSettingsOnSignals(); }

bool SerialLine::IsSupportedBaud(int baud)
{
    speed_t code;
    return SpeedCode(baud, code);
}

SerialLine::~SerialLine() { Close(); }

void SerialLine::Close()
{
    if (fd_ < 0) return;
    ForgetLineSettings(registration_);
    registration_ = -1;
    // A line whose far end hung up refuses this; nothing is left to restore then.
    ::tcsetattr(fd_, TCSANOW, &found_);
    fdio::UnmarkLine(fd_);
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
    if (fd < 0 && errno == EBUSY) {
        error_ = InUse(path);
        return false;
    }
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
    // Before anything of the line changes: a line in use stays as its holder has it.
    if (int why = 0; !fdio::TakeLine(fd, why)) {
        error_ = why == EWOULDBLOCK ? InUse(path) : "cannot lock " + path + ": " + SystemText(why);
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
    registration_ = RememberLineSettings(fd, found_);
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
        const fdio::IoResult got = fdio::ReadWithin(fd_, chunk, sizeof chunk, deadline, BreakFor(service_));
        if (got.io == fdio::Io::Timeout) return AtStatus::Completed;
        if (got.io != fdio::Io::Done) return Trouble(got, path_, "read from", why);
        lastByteAt_ = Clock::now();
        Pay(std::string_view(chunk, got.bytes));
    }
}

void SerialLine::Pay(std::string_view bytes)
{
    while (owed_ > 0 && !bytes.empty()) {
        bytes.remove_prefix(owing_.Feed(bytes));
        if (!owing_.Complete()) break;
        owing_ = AtAnswer();
        --owed_;
        if (checkSent_) answeredSinceCheck_ = true;
    }
    if (owed_ == 0) checkSent_ = answeredSinceCheck_ = notAnswering_ = false;
}

AtStatus SerialLine::Write(std::string_view bytes, Clock::time_point deadline, std::string& why)
{
    const fdio::IoResult sent = fdio::WriteAll(fd_, bytes, deadline, BreakFor(service_));
    if (sent.io == fdio::Io::Done) return AtStatus::Completed;
    return Trouble(sent, path_, "write to", why);
}

AtExchange SerialLine::Transact(std::string_view command, milliseconds limit, AtAnswer& answer)
{
    const auto deadline = Clock::now() + limit;
    errno = 0;
    std::string out(command);
    out.push_back('\r');
    std::string why;
    switch (Write(out, deadline, why)) {
    case AtStatus::Completed:
        return AwaitAnswer(command, deadline, limit, answer);
    case AtStatus::Timeout:
        return Failure(AtStatus::Timeout, "timeout: could not send " + Quoted(command) +
                                              " to the phone within " + std::to_string(limit.count()) +
                                              " ms");
    case AtStatus::Cancelled:
        return Cancelled(command, answer);
    case AtStatus::Hangup:
        return Failure(AtStatus::Hangup, "the phone hung up on " + path_, answer.Text());
    default:
        return Failure(AtStatus::LineError, why);
    }
}

AtExchange SerialLine::Cancelled(std::string_view command, const AtAnswer& answer)
{
    return Failure(AtStatus::Cancelled,
                   "cancelled: the host is closing; no answer to " + Quoted(command) + " waited for",
                   answer.Text());
}

AtExchange SerialLine::AwaitAnswer(std::string_view command, Clock::time_point deadline, milliseconds limit,
                                   AtAnswer& answer)
{
    char chunk[512];
    // With echo on, nothing is the answer before this command's echo; without, an
    // echo the phone sends all the same is no part of it either.
    AtEcho echo(command);
    AtLeadingEcho unasked(command);
    bool echoed = !echo_;
    echoSeen_ = false;
    for (;;) {
        const fdio::IoResult got = fdio::ReadWithin(fd_, chunk, sizeof chunk, deadline, BreakFor(service_));
        std::string why;
        const AtStatus status =
            got.io == fdio::Io::Done ? AtStatus::Completed : Trouble(got, path_, "read from", why);
        switch (status) {
        case AtStatus::Completed:
            break;
        case AtStatus::Timeout:
            return Failure(AtStatus::Timeout,
                           "timeout: no final result from the phone within " + std::to_string(limit.count()) +
                               " ms after " + Quoted(command),
                           answer.Text());
        case AtStatus::Cancelled:
            return Cancelled(command, answer);
        default:
            return Failure(status, why, answer.Text());
        }
        std::string_view bytes(chunk, got.bytes);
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
    }
}

}  // namespace adchost
