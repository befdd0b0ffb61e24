#include "SerialLine.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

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

std::string Ms(milliseconds ms) { return std::to_string(ms.count()) + " ms"; }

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

void SerialLine::Tell(AtNotice::Kind kind, std::string text)
{
    if (listener_) listener_(AtNotice{kind, std::move(text)});
}

void SerialLine::TellUnsolicited(const AtLine& line)
{
    if (line.text == lastUnsolicited_) {
        ++unsolicitedRepeats_;
        return;
    }
    FlushUnsolicited();
    lastUnsolicited_ = line.text;
    Tell(AtNotice::Kind::Unsolicited, line.text);
}

void SerialLine::FlushUnsolicited()
{
    if (unsolicitedRepeats_ > 0)
        Tell(AtNotice::Kind::Unsolicited,
             lastUnsolicited_ + " (" + std::to_string(unsolicitedRepeats_) + " times more)");
    unsolicitedRepeats_ = 0;
    lastUnsolicited_.clear();
}

AtStatus SerialLine::Read(Clock::time_point deadline, std::string_view command, std::vector<AtLine>& lines,
                          std::string& why)
{
    char chunk[512];
    const fdio::IoResult got = fdio::ReadWithin(fd_, chunk, sizeof chunk, deadline, BreakFor(service_));
    if (got.io == fdio::Io::Timeout) return AtStatus::Timeout;
    if (got.io != fdio::Io::Done) return Trouble(got, path_, "read from", why);
    const std::size_t partialBefore = splitter_.Partial().size();
    std::vector<AtLine>& all = split_;
    all.clear();
    splitter_.Feed(std::string_view(chunk, got.bytes), all);
    bool heard = all.empty() || splitter_.Partial().size() != partialBefore;
    for (AtLine& line : all) {
        if (unsolicitedBody_ || codes_.Matches(line.text, command)) {
            unsolicitedBody_ = !unsolicitedBody_ && UnsolicitedCodes::HasBody(line.text);
            TellUnsolicited(line);
            continue;
        }
        heard = true;
        ++linesHeard_;
        lines.push_back(std::move(line));
    }
    // Unsolicited lines are no sign of an answer under way: they do not keep the line from settling.
    if (heard) lastByteAt_ = Clock::now();
    return AtStatus::Completed;
}

bool SerialLine::TurnEchoOn()
{
    echoLost_ = echoGone_ = false;
    std::string why;
    const AtStatus status = Synchronise(why);
    FlushUnsolicited();
    // A phone that is not answering is told by the first command it fails.
    if (status != AtStatus::Completed && !why.empty())
        Tell(status == AtStatus::NotAnswering ? AtNotice::Kind::Progress : AtNotice::Kind::Trouble, why);
    return echo_;
}

AtStatus SerialLine::Synchronise(std::string& why)
{
    echo_ = false;
    if (AtStatus status = Collect(Clock::now(), why); status != AtStatus::Completed) return status;
    splitter_.StartAfresh();
    {
        AtReply reply("ATE1", false);
        AtExchange x = Transact("ATE1", reply);
        if (x.status == AtStatus::Timeout) {
            for (int i = 0; i < reply.FinalsOwed(); ++i) debts_.push_back("ATE1");
        } else if (x.status != AtStatus::Completed) {
            why = x.error;
            return x.status;
        }
    }
    marker_ = "AT+ADCSYNC=" + std::to_string(::getpid()) + "-" + std::to_string(++markers_);
    markerEchoed_ = false;
    const auto sent = Clock::now();
    if (AtStatus status = Write(marker_ + "\r", sent + timeout_, why); status != AtStatus::Completed)
        return status;
    debts_.push_back(marker_);
    const milliseconds settle = SettleTime();
    const unsigned heardBefore = linesHeard_;
    bool toldQuiet = false;
    for (;;) {
        if (markerEchoed_ && debts_.empty()) break;
        const bool heard = linesHeard_ != heardBefore;
        // Nothing at all by the settling time: not answering. Echoed: its answer
        // within the limit. Answered without echo: the line falls quiet. Never
        // longer than twice the settling time, however the phone babbles.
        auto until = sent + 2 * settle;
        if (!heard)
            until = std::min(until, sent + settle);
        else if (markerEchoed_)
            until = std::min(until, std::max(sent + timeout_, lastByteAt_ + timeout_));
        else if (debts_.empty())
            until = std::min(until, std::max(sent, lastByteAt_) + settle);
        if (!markerEchoed_ && debts_.empty() && !toldQuiet) {
            Tell(AtNotice::Kind::Progress, "the phone does not echo: waiting until " + path_ +
                                               " has been quiet for " + Ms(settle) +
                                               " before the first command");
            toldQuiet = true;
        }
        if (Clock::now() >= until) break;
        std::vector<AtLine>& lines = read_;
        lines.clear();
        const AtStatus status = Read(until, debts_.empty() ? std::string_view() : debts_.front(), lines, why);
        if (status == AtStatus::Timeout) continue;
        if (status != AtStatus::Completed) return status;
        for (const AtLine& line : lines) Pay(line);
    }
    if (markerEchoed_) {
        echo_ = true;
        // The marker's answer did not come: it is owed like any late answer.
        if (!debts_.empty()) gaveUpAt_ = Clock::now();
        return AtStatus::Completed;
    }
    if (linesHeard_ == heardBefore) {
        // As after a liveness check that went unanswered.
        checkSent_ = true;
        checkSentAt_ = sent;
        answeredSinceCheck_ = false;
        notAnswering_ = true;
        gaveUpAt_ = sent;
        why = "the phone is not answering: no answer to " + Quoted(marker_) + " within " + Ms(settle) +
              " on " + path_;
        return AtStatus::NotAnswering;
    }
    Forgive();
    return AtStatus::Completed;
}

AtStatus SerialLine::AskForEchoAgain(std::string& why)
{
    echoLost_ = false;
    Tell(AtNotice::Kind::Trouble, "the phone answered without its echo: asking it to echo again (ATE1)");
    const AtStatus status = Synchronise(why);
    if (status == AtStatus::Completed && echo_) {
        Tell(AtNotice::Kind::Progress, "the phone echoes again");
    } else if (status == AtStatus::Completed || status == AtStatus::NotAnswering) {
        echoGone_ = true;
        Tell(AtNotice::Kind::Trouble, "the phone does not echo any more: it is served without echo");
    }
    return status;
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
        SerialLine& line;
        ~Done()
        {
            line.FlushUnsolicited();
            line.busy_ = false;
        }
    } done{*this};
    if (!ServiceWantsToGoOn())
        return Failure(AtStatus::Cancelled,
                       "cancelled: the host is closing; " + Quoted(command) + " was not sent");

    std::string why;
    if (echoLost_) {
        if (AtStatus status = AskForEchoAgain(why);
            status != AtStatus::Completed && status != AtStatus::NotAnswering)
            return Failure(status, why);
    }
    if (AtStatus status = CatchUp(command, why); status != AtStatus::Completed) return Failure(status, why);

    // A line under way now began before the command: it is no part of the answer.
    splitter_.StartAfresh();
    AtReply reply(command, echo_);
    AtExchange result = Transact(command, reply);
    if (result.status == AtStatus::Timeout) {
        // Its answer may still come: owed.
        for (int i = 0; i < reply.FinalsOwed(); ++i) debts_.emplace_back(command);
        gaveUpAt_ = lastByteAt_ = Clock::now();
        if (echo_ && !echoGone_ && reply.FinalsWithoutEcho() > 0) echoLost_ = true;
    }
    return result;
}

void SerialLine::Forgive()
{
    debts_.clear();
    checkSent_ = answeredSinceCheck_ = notAnswering_ = false;
}

AtStatus SerialLine::SendCheck(std::string& why)
{
    AtStatus status = Write("AT\r", Clock::now() + timeout_, why);
    if (status != AtStatus::Completed) return status;
    debts_.emplace_back("AT");
    checkSent_ = true;
    checkSentAt_ = Clock::now();
    answeredSinceCheck_ = false;
    return AtStatus::Completed;
}

AtStatus SerialLine::CatchUp(std::string_view command, std::string& why)
{
    // What is pending now pays what is owed; the rest belongs to no command of ours.
    if (AtStatus status = Collect(Clock::now(), why); status != AtStatus::Completed) return status;
    if (debts_.empty()) return AtStatus::Completed;
    const milliseconds settle = SettleTime();
    auto notAnswering = [&] {
        notAnswering_ = true;
        why = "the phone is not answering: no answer to AT within " + Ms(settle) + ", so " + Quoted(command) +
              " was not sent";
        return AtStatus::NotAnswering;
    };
    if (!notAnswering_) {
        if (!checkSent_) {
            if (AtStatus status = SendCheck(why); status != AtStatus::Completed) return status;
        }
        Tell(AtNotice::Kind::Progress, "the phone still owes the answer to " + Quoted(debts_.front()) +
                                           ": waiting up to " + Ms(2 * settle) + " before " +
                                           Quoted(command));
        // Until everything owed has come, or the line has been quiet for the settling time.
        const auto latest = checkSentAt_ + 2 * settle;
        for (;;) {
            const auto quietEnd = std::max(gaveUpAt_, lastByteAt_) + settle;
            if (AtStatus status = Collect(std::min(quietEnd, latest), why); status != AtStatus::Completed)
                return status;
            if (debts_.empty()) return AtStatus::Completed;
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
    std::vector<AtLine>& lines = read_;
    for (;;) {
        if (debts_.empty() && deadline > Clock::now()) return AtStatus::Completed;
        lines.clear();
        const AtStatus status =
            Read(deadline, debts_.empty() ? std::string_view() : debts_.front(), lines, why);
        if (status == AtStatus::Timeout) return AtStatus::Completed;
        if (status != AtStatus::Completed) return status;
        for (const AtLine& line : lines) Pay(line);
    }
}

void SerialLine::Pay(const AtLine& line)
{
    if (line.cut) return;
    if (!marker_.empty() && IsEchoOf(line.text, marker_)) {
        // The phone took the marker up: every answer owed from before it is over.
        markerEchoed_ = true;
        const auto at = std::find(debts_.begin(), debts_.end(), marker_);
        if (at != debts_.end())
            debts_.erase(debts_.begin(), at);
        else
            debts_.push_front(marker_);
        return;
    }
    if (debts_.empty() || !IsFinalResultLine(line.text)) return;
    if (markerEchoed_ && debts_.front() == marker_) marker_.clear();
    debts_.pop_front();
    if (checkSent_) answeredSinceCheck_ = true;
    if (debts_.empty()) checkSent_ = answeredSinceCheck_ = notAnswering_ = false;
}

AtStatus SerialLine::Write(std::string_view bytes, Clock::time_point deadline, std::string& why)
{
    const fdio::IoResult sent = fdio::WriteAll(fd_, bytes, deadline, BreakFor(service_));
    if (sent.io == fdio::Io::Done) return AtStatus::Completed;
    return Trouble(sent, path_, "write to", why);
}

AtExchange SerialLine::Transact(std::string_view command, AtReply& reply)
{
    const auto deadline = Clock::now() + timeout_;
    errno = 0;
    std::string out(command);
    out.push_back('\r');
    std::string why;
    switch (Write(out, deadline, why)) {
    case AtStatus::Completed:
        return AwaitAnswer(command, deadline, reply);
    case AtStatus::Timeout:
        return Failure(AtStatus::Timeout,
                       "timeout: could not send " + Quoted(command) + " to the phone within " + Ms(timeout_));
    case AtStatus::Cancelled:
        return Cancelled(command, reply);
    case AtStatus::Hangup:
        return Failure(AtStatus::Hangup, "the phone hung up on " + path_, reply.Text());
    default:
        return Failure(AtStatus::LineError, why);
    }
}

AtExchange SerialLine::Cancelled(std::string_view command, const AtReply& reply)
{
    return Failure(AtStatus::Cancelled,
                   "cancelled: the host is closing; no answer to " + Quoted(command) + " waited for",
                   reply.Text(splitter_.Partial()));
}

AtExchange SerialLine::AwaitAnswer(std::string_view command, Clock::time_point deadline, AtReply& reply)
{
    std::vector<AtLine>& lines = read_;
    for (;;) {
        lines.clear();
        std::string why;
        const AtStatus status = Read(deadline, command, lines, why);
        switch (status) {
        case AtStatus::Completed:
            break;
        case AtStatus::Timeout:
            return Failure(AtStatus::Timeout,
                           "timeout: no final result from the phone within " + Ms(timeout_) + " after " +
                               Quoted(command),
                           reply.Text(splitter_.Partial()));
        case AtStatus::Cancelled:
            return Cancelled(command, reply);
        default:
            return Failure(status, why, reply.Text(splitter_.Partial()));
        }
        // Lines behind the final one belong to no command of ours.
        for (const AtLine& line : lines)
            if (!reply.Complete()) reply.Take(line);
        if (reply.Complete()) {
            AtExchange result;
            result.status = AtStatus::Completed;
            result.answer = reply.ReleaseText();
            return result;
        }
    }
}

}  // namespace adchost
