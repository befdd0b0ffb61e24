#pragma once
// A child process that runs without the right to use I/O ports (Linux).

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <linux/capability.h>
#include <unistd.h>

#include <cstdint>
#include <functional>

namespace adccardtest {

// Drops CAP_SYS_RAWIO from every capability set of the calling process (the
// bounding set too where the process may change it) and checks that it is gone.
inline bool DropRawIo()
{
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    prctl(PR_CAPBSET_DROP, CAP_SYS_RAWIO, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    const int word = CAP_SYS_RAWIO / 32;
    const std::uint32_t bit = 1u << (CAP_SYS_RAWIO % 32);
    data[word].effective &= ~bit;
    data[word].permitted &= ~bit;
    data[word].inheritable &= ~bit;
    if (syscall(SYS_capset, &header, data) != 0) return false;
    __user_cap_data_struct check[2]{};
    if (syscall(SYS_capget, &header, check) != 0) return false;
    return (check[word].effective & bit) == 0 && (check[word].permitted & bit) == 0;
}

// Runs `body` in a child process that cannot use I/O ports and returns its exit
// status: body's result, 90 when the capability could not be dropped, 91 when the
// child died.
inline int RunWithoutPortRights(const std::function<int()>& body)
{
    const pid_t pid = fork();
    if (pid < 0) return 92;
    if (pid == 0) {
        if (!DropRawIo()) _exit(90);
        _exit(body());
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return 92;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 91;
}

}  // namespace adccardtest
