#pragma once
// Runs adc-tango-server as a child process for a test or a benchmark, on
// loopback at a port of its own. Its devices and their properties come from a
// file in a fresh folder (no database needed), or from -nodb -dlist. The child
// is told to end when its parent dies, and is stopped by its PID.
//
//   adctango::ServerProcess server({{"test/adc/1", {{"Simulated", "7"}}}});
//   ASSERT_TRUE(server.Running()) << server.Why();
//   Tango::DeviceProxy card(server.Address("test/adc/1"));

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace adctango {

class ServerProcess {
public:
    struct Device {
        std::string name;
        std::map<std::string, std::string> properties;
    };
    struct Options {
        std::vector<Device> devices;
        bool noDatabase = false;               // -nodb -dlist: the properties are not used
        int port = 0;                          // 0: a free port on 127.0.0.1
        std::vector<std::string> environment;  // NAME=VALUE added to the child's
        std::string instance = "test";
        std::string errorFile;               // where the server's output goes (empty: a file in its folder)
        std::string file;                    // the device file to serve (empty: one written from `devices`)
        std::vector<std::string> arguments;  // added to the command line (-v4, say)
    };

    explicit ServerProcess(const Options& options);
    ServerProcess(std::initializer_list<Device> devices);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool Running() const { return pid_ > 0; }
    const std::string& Why() const { return why_; }
    // The status waitpid gave when the server last ended (-1 while none did).
    int ExitStatus() const { return exitStatus_; }
    pid_t Pid() const { return pid_; }
    int Port() const { return options_.port; }
    // "tango://127.0.0.1:PORT/NAME#dbase=no"
    std::string Address(const std::string& device) const;
    // What the server wrote to its standard output and error.
    std::string Output() const;
    // The device file it serves.
    const std::string& File() const { return options_.file; }

    // Starts it again on the same port (after Kill, say); false with Why().
    bool Start();
    // Stops it with `signal` and waits (a server that does not end within 20 s
    // is killed). Returns the exit status as waitpid gives it, -1 when none ran.
    int Stop(int signal = 15);

    // Whether a server this process stopped reported a sanitizer's error (or
    // valgrind's) on its way out; the report was printed on standard error.
    static bool ReportedFaults();

    // A free TCP port on 127.0.0.1 at the time of asking.
    static int FreePort();
    // The built server's path.
    static std::string Program();
    // How much longer than natively everything takes: 1, or more under valgrind
    // or the sanitizers (ADC_TANGO_SLOWDOWN).
    static int Slowdown();

private:
    Options options_;
    std::string folder_;
    pid_t pid_ = -1;
    std::string why_;
    int exitStatus_ = -1;
};

}  // namespace adctango
