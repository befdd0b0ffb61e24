#pragma once
// An AT connection over a serial line or the slave side of a pseudo-terminal.
//
// The line is used raw: no echo, no canonical line editing, no CR/LF translation in
// either direction, no software flow control, modem control lines ignored. It is
// opened without becoming the process's controlling terminal and is closed on exec.
// Closing puts the line's settings back as they were found.
//
// One exchange: pending input is flushed (so a late answer to an earlier command is
// never taken for this one), the command is written followed by a carriage return,
// and bytes are read with poll() until the answer ends in a final result line or
// the exchange's time runs out. The time counts from the start of the write.

#include <termios.h>

#include <chrono>
#include <string>
#include <string_view>

#include "AtChannel.h"

namespace adchost {

class SerialLine final : public AtChannel {
public:
    static constexpr int kDefaultBaud = 115200;
    static constexpr std::chrono::milliseconds kDefaultTimeout{5000};

    SerialLine() = default;
    ~SerialLine() override;
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Opens and configures `path`. Returns false with Error() set when the path
    // cannot be opened, is no terminal, or the baud rate is not one the line knows.
    bool Open(const std::string& path, int baud = kDefaultBaud);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    const std::string& Error() const { return error_; }

    void SetTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    std::chrono::milliseconds Timeout() const { return timeout_; }

    AtExchange Exchange(std::string_view command) override;

    // True for the rates Open accepts.
    static bool IsSupportedBaud(int baud);

private:
    int fd_ = -1;
    termios found_{};  // the settings the line had before Open
    std::string path_;
    std::string error_;
    std::chrono::milliseconds timeout_ = kDefaultTimeout;
};

}  // namespace adchost
