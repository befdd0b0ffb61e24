/*
 * Starts a server as a child, waits until it says it is ready, stops it again and searches its
 * output for reported faults. The constructor makes a temporary folder, settles the port and,
 * unless a file was given, writes the devices into one before it calls Start. Start and Stop share
 * pid_, which is above 0 only while a child is held, and both read the output file: Start for the
 * ready line, Stop for the reports. A failed start is not thrown but kept as text for Why.
 */
#include "ServerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/valgrind.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace adctango {

namespace {

const char kReady[] = "Ready to accept request";
// Shared by every ServerProcess in the program and never set back, so a fault in one test still
// counts at the end.
bool faultsReported = false;

}  // namespace

bool ServerProcess::ReportedFaults() { return faultsReported; }

int ServerProcess::Slowdown()
{
    if (const char* text = std::getenv("ADC_TANGO_SLOWDOWN")) {
        // atoi gives 0 for a text that is no number, which then counts as 1, as 0 and negative
        // values do.
        const int n = std::atoi(text);
        return n > 0 ? n : 1;
    }
    // The server then runs under valgrind too (it traces children).
    if (RUNNING_ON_VALGRIND) return 15;
#if defined(__SANITIZE_ADDRESS__)
    return 3;
#else
    return 1;
#endif
}

std::string ServerProcess::Program()
{
    const char* over = std::getenv("ADC_TANGO_SERVER");
    return over ? over : ADC_TANGO_SERVER_PATH;
}

int ServerProcess::FreePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return 0;
    // The port is left 0, which has bind pick a free one; getsockname then tells which. Any
    // failure leaves the answer 0.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

namespace {
ServerProcess::Options WithDevices(std::initializer_list<ServerProcess::Device> devices)
{
    ServerProcess::Options o;
    o.devices = devices;
    return o;
}
}  // namespace

ServerProcess::ServerProcess(std::initializer_list<Device> devices) : ServerProcess(WithDevices(devices)) {}

ServerProcess::ServerProcess(const Options& options) : options_(options)
{
    // mkdtemp writes the folder's name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/adc-tango-test-XXXXXX";
    if (!::mkdtemp(pattern)) {
        why_ = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    folder_ = pattern;
    // The port is chosen once and kept, so Address stays true when Start is called again.
    if (options_.port == 0) options_.port = FreePort();
    if (options_.errorFile.empty()) options_.errorFile = folder_ + "/output";
    if (!options_.file.empty()) {
        Start();
        return;
    }
    options_.file = folder_ + "/devices.txt";
    std::ofstream db(options_.file);
    // TANGO finds a server's devices by executable name and instance, so the name is taken from
    // the program that will run. The file then has lines such as
    // adc-tango-server/test/DEVICE/AdcCard: "test/adc/1" and test/adc/1->Simulated: 7.
    const std::string server = std::filesystem::path(Program()).filename().string();
    db << server << "/" << options_.instance << "/DEVICE/AdcCard: ";
    for (std::size_t i = 0; i < options_.devices.size(); ++i)
        db << (i ? ", " : "") << '"' << options_.devices[i].name << '"';
    db << '\n';
    for (const Device& d : options_.devices)
        for (const auto& [name, value] : d.properties) db << d.name << "->" << name << ": " << value << '\n';
    // Closed before Start, so that the server finds the whole text and nothing is left in the
    // buffer.
    db.close();
    Start();
}

ServerProcess::~ServerProcess()
{
    // Stop comes first: it reads the output, which by default lies in the folder removed below.
    Stop();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::string ServerProcess::Address(const std::string& device) const
{
    return "tango://127.0.0.1:" + std::to_string(options_.port) + "/" + device + "#dbase=no";
}

std::string ServerProcess::Output() const
{
    std::ifstream in(options_.errorFile);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ServerProcess::Start()
{
    if (pid_ > 0) return true;
    if (folder_.empty()) return false;
    std::vector<std::string> args = {Program(), options_.instance};
    if (options_.noDatabase) {
        std::string list;
        for (const Device& d : options_.devices) list += (list.empty() ? "" : ",") + d.name;
        args.insert(args.end(), {"-nodb", "-dlist", list});
    } else {
        args.push_back("-file=" + options_.file);
    }
    args.insert(args.end(), {"-ORBendPoint", "giop:tcp:127.0.0.1:" + std::to_string(options_.port)});
    args.insert(args.end(), options_.arguments.begin(), options_.arguments.end());
    std::vector<char*> argv;
    // The pointers are taken once args is complete, since adding to it could move the strings.
    // Both lists are built before the fork because the child must not allocate memory.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = options_.environment;
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Both its outputs go to one file, where it says when it is ready and what
    // it logs (-vN) is kept for the test to read.
    const int log = ::open(options_.errorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0) {
        why_ = options_.errorFile + ": " + std::strerror(errno);
        return false;
    }
    // The output file is appended to, so a restart has to look past the ready line of the run
    // before.
    const std::size_t from = Output().size();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(log);
    if (pid < 0) {
        why_ = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20 * Slowdown());
    int status = 0;
    bool ended = false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (Output().find(kReady, from) != std::string::npos) return true;
        // A child that ended is reaped here, after which its pid must not be signalled or waited
        // for again; `ended` keeps the code below from doing so. A failed exec shows up as status
        // 127.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (ended) {
        exitStatus_ = status;
        why_ = "the server ended at start (status " + std::to_string(WEXITSTATUS(status)) + "): " + Output();
    } else {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        why_ = "the server was not ready within its time: " + Output();
    }
    pid_ = -1;
    return false;
}

int ServerProcess::Stop(int signal)
{
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20 * Slowdown());
    // waitpid answers 0 while the child runs. A child killed from outside keeps its pid until it
    // is waited for here, so the signal above cannot reach another process.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    exitStatus_ = status;
    // Read only after the child has ended, because leak reports and valgrind's summary are written
    // at its exit.
    const std::string said = Output();
    // In the valgrind check below, 15 is the length of "ERROR SUMMARY: ". Two characters are
    // compared, so "0 errors" passes while "10 errors" yields "10" and counts as a fault.
    bool faults = false;
    for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
        faults = faults || said.find(mark) != std::string::npos;
    // valgrind's summary of each process it ran: "ERROR SUMMARY: 0 errors ...".
    for (std::size_t at = said.find("ERROR SUMMARY: "); at != std::string::npos;
         at = said.find("ERROR SUMMARY: ", at + 1))
        faults = faults || said.compare(at + 15, 2, "0 ") != 0;
    if (faults) {
        faultsReported = true;
        std::fprintf(stderr, "adc-tango-server reported faults:\n%s\n", said.c_str());
    }
    return status;
}

}  // namespace adctango
