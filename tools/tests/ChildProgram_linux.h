#pragma once
// A program run as a child process, as a person would run it from a shell: its
// own environment additions, optionally another user, and what it printed kept
// apart (standard output, standard error).

#include <fcntl.h>
#include <signal.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ScratchFolder.h"

namespace adctoolstest {

class ChildProgram {
public:
    struct Options {
        std::vector<std::string> environment;  // "NAME=VALUE" added to the caller's
        uid_t user = 0;                        // run as this user and its group (0: the caller's)
        bool keepOutput = true;                // else standard output goes to /dev/null
        std::string outputTo = {};             // standard output opened on this file (/dev/full)
        int outputFd = -1;                     // standard output on this descriptor (a pipe's end)
        bool closeOutput = false;              // started with standard output closed
    };

    explicit ChildProgram(const std::vector<std::string>& argv) : ChildProgram(argv, Options{}) {}
    ChildProgram(const std::vector<std::string>& argv, const Options& options)
    {
        if (!dir_.Made()) return;
        if (options.user != 0 && ::chown(dir_.String().c_str(), options.user, options.user) != 0) return;
        std::vector<std::string> args = argv;
        std::vector<char*> av;
        for (auto& a : args) av.push_back(a.data());
        av.push_back(nullptr);
        std::vector<std::string> env = options.environment;
        const std::string out = (dir_ / "out").string(), err = (dir_ / "err").string();
        pid_ = ::fork();
        if (pid_ == 0) {
            if (options.user != 0 &&
                (::setgroups(0, nullptr) != 0 || ::setresgid(options.user, options.user, options.user) != 0 ||
                 ::setresuid(options.user, options.user, options.user) != 0))
                ::_exit(126);
            const std::string to = !options.outputTo.empty() ? options.outputTo
                                   : options.keepOutput      ? out
                                                             : std::string("/dev/null");
            const int o = options.outputFd >= 0 ? options.outputFd
                                                : ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (o < 0 || e < 0) ::_exit(126);
            ::dup2(o, STDOUT_FILENO);
            ::dup2(e, STDERR_FILENO);
            if (options.closeOutput) ::close(STDOUT_FILENO);
            for (auto& v : env) ::putenv(v.data());
            ::execv(av[0], av.data());
            ::_exit(127);
        }
    }
    ~ChildProgram()
    {
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            Wait();
        }
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int signal) const { ::kill(pid_, signal); }

    // The exit status, or 128 + the signal that ended it, as a shell reports it;
    // -1 when it could not be started.
    int Wait()
    {
        if (pid_ <= 0) return -1;
        if (!waited_) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            waited_ = true;
        }
        return status_;
    }

    // True once it ended within `seconds` (its status is then Wait()'s).
    bool EndsWithin(double seconds)
    {
        if (pid_ <= 0) return false;
        for (int waited = 0; !waited_; waited += 10) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                waited_ = true;
                break;
            }
            if (waited >= seconds * 1000) return false;
            ::usleep(10000);
        }
        return true;
    }

    std::string Out() const { return Read((dir_ / "out").string()); }
    std::string Err() const { return Read((dir_ / "err").string()); }

private:
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    pid_t pid_ = -1;
    bool waited_ = false;
    int status_ = -1;
    adctesting::ScratchFolder dir_{"adc-child"};
};

}  // namespace adctoolstest
