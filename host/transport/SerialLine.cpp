#include "SerialLine.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "AtAnswer.h"

namespace adchost {

namespace {

using Clock = std::chrono::steady_clock;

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

}  // namespace

bool SerialLine::IsSupportedBaud(int baud)
{
    speed_t code;
    return SpeedCode(baud, code);
}

SerialLine::~SerialLine() { Close(); }

void SerialLine::Close()
{
    if (fd_ < 0) return;
    // A line whose far end hung up refuses this; nothing is left to restore then.
    ::tcsetattr(fd_, TCSANOW, &found_);
    ::close(fd_);
    fd_ = -1;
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
    return true;
}

AtExchange SerialLine::Exchange(std::string_view command)
{
    AtExchange result;
    if (fd_ < 0) {
        result.status = AtStatus::LineError;
        result.error = "no line is open";
        result.systemError = EBADF;
        return result;
    }
    const auto deadline = Clock::now() + timeout_;
    // The failing call's errno where there is one; a timeout and a hangup seen
    // only by poll() get the codes that name them.
    auto fail = [&](AtStatus status, std::string why) {
        const int code = errno;
        result.status = status;
        result.error = std::move(why);
        switch (status) {
        case AtStatus::Timeout:
            result.systemError = ETIMEDOUT;
            break;
        case AtStatus::Hangup:
            result.systemError = EIO;
            break;
        default:
            result.systemError = code != 0 ? code : EIO;
            break;
        }
        return result;
    };
    const std::string quoted = "\"" + std::string(command) + "\"";
    errno = 0;

    if (::tcflush(fd_, TCIFLUSH) != 0) {
        if (errno == EIO) return fail(AtStatus::Hangup, "the phone hung up on " + path_);
        return fail(AtStatus::LineError, "line error on " + path_ + ": " + SystemText(errno));
    }

    std::string out(command);
    out.push_back('\r');
    std::size_t sent = 0;
    while (sent < out.size()) {
        ssize_t n = ::write(fd_, out.data() + sent, out.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EIO) return fail(AtStatus::Hangup, "the phone hung up on " + path_);
        if (n < 0 && errno != EAGAIN)
            return fail(AtStatus::LineError, "cannot write to " + path_ + ": " + SystemText(errno));
        pollfd p{fd_, POLLOUT, 0};
        int ready = ::poll(&p, 1, RemainingMs(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return fail(AtStatus::LineError, "line error on " + path_ + ": " + SystemText(errno));
        if (ready == 0)
            return fail(AtStatus::Timeout, "timeout: could not send " + quoted + " to the phone within " +
                                               std::to_string(timeout_.count()) + " ms");
        if (p.revents & POLLHUP) return fail(AtStatus::Hangup, "the phone hung up on " + path_);
        if (p.revents & (POLLERR | POLLNVAL)) return fail(AtStatus::LineError, "line error on " + path_);
    }

    AtAnswer answer;
    char chunk[512];
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        int ready = ::poll(&p, 1, RemainingMs(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            result.answer = answer.Text();
            return fail(AtStatus::LineError, "line error on " + path_ + ": " + SystemText(errno));
        }
        if (ready == 0) {
            result.answer = answer.Text();
            return fail(AtStatus::Timeout, "timeout: no final result from the phone within " +
                                               std::to_string(timeout_.count()) + " ms after " + quoted);
        }
        if (p.revents & POLLIN) {
            ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n > 0) {
                answer.Feed(std::string_view(chunk, static_cast<std::size_t>(n)));
                if (answer.Complete()) {
                    result.status = AtStatus::Completed;
                    result.answer = answer.Text();
                    return result;
                }
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            result.answer = answer.Text();
            // A tty reports the far end's going away as end of file or EIO.
            if (n == 0 || errno == EIO) return fail(AtStatus::Hangup, "the phone hung up on " + path_);
            return fail(AtStatus::LineError, "cannot read from " + path_ + ": " + SystemText(errno));
        }
        result.answer = answer.Text();
        if (p.revents & POLLHUP) return fail(AtStatus::Hangup, "the phone hung up on " + path_);
        return fail(AtStatus::LineError, "line error on " + path_);
    }
}

}  // namespace adchost
