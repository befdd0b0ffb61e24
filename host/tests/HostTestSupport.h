#pragma once
// What the host's test programs set up alike: a simulated phone on a line, a
// pseudo-terminal of a test's own, a program started and its output read.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PhoneModel.h"
#include "PhoneSim.h"
#include "SerialLine.h"

extern char** environ;

namespace adchosttest {

// Starts the simulated phone: ASSERT_TRUE(Started(phone)).
inline ::testing::AssertionResult Started(adchost::PhoneSim& phone)
{
    if (phone.Start()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the phone simulator did not start: " << phone.Error();
}

// Starts the simulated phone and opens its line: ASSERT_TRUE(Connected(phone, line)).
inline ::testing::AssertionResult Connected(adchost::PhoneSim& phone, adchost::SerialLine& line)
{
    if (::testing::AssertionResult started = Started(phone); !started) return started;
    if (line.Open(phone.DevicePath())) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "cannot open the phone's line: " << line.Error();
}

// Makes the phone answer the commands that contain `match` as `kind` says.
inline void AddFault(adchost::PhoneSim& phone, const std::string& match, adchost::FaultKind kind,
                     int code = 0)
{
    phone.Configure([&](adchost::PhoneModel& m) { m.AddFault({match, kind, code}); });
}

// A pseudo-terminal of a test's own, in the cooked mode every new one starts in:
// the test plays the phone on the master side, Path() is the line a host opens.
class Pty {
public:
    Pty()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        if (const char* name = ::ptsname(master_)) path_ = name;
    }
    ~Pty() { CloseMaster(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool Made() const { return !path_.empty(); }
    int Master() const { return master_; }
    const std::string& Path() const { return path_; }
    // The phone goes away: the line's side sees a hangup.
    void CloseMaster()
    {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    std::string path_;
};

// A phone the test plays byte by byte on a pseudo-terminal of its own: each command
// line it receives (up to CR) is answered by the script, piece by piece, with a
// pause before each piece. The script sees whether the phone echoes (ATE1 and ATE0
// switch it unless the script does) and may change it.
class ScriptedPhone {
public:
    struct Piece {
        std::string bytes;
        std::chrono::milliseconds pause{0};  // before the bytes go out
    };
    using Script = std::function<std::vector<Piece>(const std::string& command, bool& echo)>;

    // The answer a plain phone gives: OK to AT, ATE0 and ATE1 (switching echo),
    // ERROR to anything else; `echo` puts the command line back first.
    static std::vector<Piece> Plain(const std::string& command, bool& echo, const std::string& info = "")
    {
        std::vector<Piece> out;
        if (echo) out.push_back({command + "\r"});
        bool ok = command == "AT" || !info.empty();
        if (command == "ATE1" || command == "ATE0") {
            echo = command == "ATE1";
            ok = true;
        }
        out.push_back({"\r\n" + info + (info.empty() ? "" : "\r\n\r\n") + (ok ? "OK" : "ERROR") + "\r\n"});
        return out;
    }

    explicit ScriptedPhone(Script script) : script_(std::move(script))
    {
        if (!pty_.Made() || ::pipe2(stop_, O_CLOEXEC) != 0) return;
        thread_ = std::thread([this] { Serve(); });
    }
    ~ScriptedPhone()
    {
        if (thread_.joinable()) {
            [[maybe_unused]] ssize_t n = ::write(stop_[1], "s", 1);
            thread_.join();
        }
        for (int fd : stop_)
            if (fd >= 0) ::close(fd);
    }
    ScriptedPhone(const ScriptedPhone&) = delete;
    ScriptedPhone& operator=(const ScriptedPhone&) = delete;

    bool Made() const { return thread_.joinable(); }
    const std::string& Path() const { return pty_.Path(); }
    std::vector<std::string> Commands() const
    {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    bool Echo() const { return echo_; }

private:
    // Waits `pause`; false when the phone is stopped meanwhile.
    bool Pause(std::chrono::milliseconds pause)
    {
        pollfd p{stop_[0], POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(pause.count())) == 0;
    }
    void Serve()
    {
        std::string pending;
        for (;;) {
            pollfd p[2] = {{pty_.Master(), POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
            if (p[1].revents != 0) return;
            char chunk[256];
            const ssize_t n = ::read(pty_.Master(), chunk, sizeof chunk);
            if (n <= 0) {
                if (!Pause(std::chrono::milliseconds(5))) return;
                continue;
            }
            for (ssize_t i = 0; i < n; ++i) {
                if (chunk[i] != '\r' && chunk[i] != '\n') {
                    pending.push_back(chunk[i]);
                    continue;
                }
                if (pending.empty()) continue;
                {
                    std::lock_guard lock(mutex_);
                    commands_.push_back(pending);
                }
                bool echo = echo_;
                const std::vector<Piece> pieces = script_(pending, echo);
                echo_ = echo;
                pending.clear();
                for (const Piece& piece : pieces) {
                    if (piece.pause.count() > 0 && !Pause(piece.pause)) return;
                    if (::write(pty_.Master(), piece.bytes.data(), piece.bytes.size()) < 0) return;
                }
            }
        }
    }

    Pty pty_;
    Script script_;
    int stop_[2] = {-1, -1};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
    std::atomic<bool> echo_{false};
};

// Which of a program's outputs its pipe carries (the rest goes to /dev/null).
enum class Streams { Both, OutOnly, ErrorsOnly };

struct ProgramRun {
    bool started = false;
    int status = -1;     // the exit status; -1 when a signal ended the program
    int waitStatus = 0;  // as waitpid gave it
    std::string out;
};

// A program started directly, not through a shell, so that a checker tracing the
// test's children (valgrind) traces it too; killed and reaped if the test ends first.
class Program {
public:
    Program() = default;
    ~Program()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ != nullptr) ::fclose(out_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // `argv[0]` is the program's path. `defaultSignal`, when not 0, is left to its
    // default action in the program, whatever the test does with it.
    bool Start(std::vector<std::string> argv, Streams streams = Streams::Both, int defaultSignal = 0)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const int into = streams == Streams::ErrorsOnly ? STDERR_FILENO : STDOUT_FILENO;
        posix_spawn_file_actions_adddup2(&actions, fds[1], into);
        if (streams == Streams::Both) posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        if (streams != Streams::Both)
            posix_spawn_file_actions_addopen(&actions, into == STDOUT_FILENO ? STDERR_FILENO : STDOUT_FILENO,
                                             "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (defaultSignal != 0) {
            sigset_t defaults;
            sigemptyset(&defaults);
            sigaddset(&defaults, defaultSignal);
            posix_spawnattr_setsigdefault(&attributes, &defaults);
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        }
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        const int spawned =
            ::posix_spawn(&pid_, argv.at(0).c_str(), &actions, &attributes, args.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = ::fdopen(fds[0], "r");
        if (spawned != 0) pid_ = -1;
        return spawned == 0 && out_ != nullptr;
    }

    pid_t Pid() const { return pid_; }
    // The program's output as it comes, for reading it line by line.
    FILE* Output() const { return out_; }

    // Reads the rest of the output and waits for the program to end.
    ProgramRun Finish()
    {
        ProgramRun r;
        if (pid_ <= 0) return r;
        r.started = true;
        char buf[512];
        for (std::size_t n; out_ != nullptr && (n = std::fread(buf, 1, sizeof buf, out_)) > 0;)
            r.out.append(buf, n);
        while (::waitpid(pid_, &r.waitStatus, 0) < 0 && errno == EINTR) {}
        pid_ = -1;
        r.status = WIFEXITED(r.waitStatus) ? WEXITSTATUS(r.waitStatus) : -1;
        return r;
    }

    // Sends `signal` and waits for the program to end.
    ProgramRun Stop(int signal)
    {
        if (pid_ > 0) ::kill(pid_, signal);
        return Finish();
    }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
};

// Runs a program to its end: what it wrote on the chosen outputs, and how it ended.
inline ProgramRun Run(std::vector<std::string> argv, Streams streams = Streams::Both)
{
    Program program;
    if (!program.Start(std::move(argv), streams)) return {};
    return program.Finish();
}

// A command line written as one string, its words apart by spaces.
inline std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

}  // namespace adchosttest
