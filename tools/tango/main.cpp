// adc-tango-server: serves acquisition cards as devices of class AdcCard on the
// TANGO control system. TANGO reads the rest of the command line itself.
#include <fcntl.h>
#include <sys/file.h>
#include <tango.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "AdcCardDevice.h"
#include "ProgramCommandLine.h"

// TANGO calls this while server_init runs, to learn which classes the server has. The name given
// here is the one devices are listed under, as in the line adc-tango-server/test/DEVICE/AdcCard of
// a device file.
void Tango::DServer::class_factory() { add_class(adctango::AdcCardClass::Init("AdcCard")); }

namespace {

// The defaults and accepted words are repeated here by hand from DeviceProperties and its parser,
// so a change there needs one here.
const char kHelp[] =
    "Usage: adc-tango-server INSTANCE [-file=FILE] [-ORBendPoint giop:tcp:ADDRESS:PORT]\n"
    "   or: adc-tango-server INSTANCE -nodb -dlist DEVICE[,DEVICE...] [-ORBendPoint EP]\n"
    "\n"
    "Serves acquisition cards on the TANGO control system: one device of class\n"
    "AdcCard for each card, which the server owns for its whole life.\n"
    "The devices and their properties come from the TANGO database named by\n"
    "TANGO_HOST, from a file (-file=FILE), or, with -nodb, from -dlist (every\n"
    "property then keeps its default).\n"
    "\n"
    "Device properties (each one value; numbers decimal, or hexadecimal after 0x):\n"
    "  CardType    301 legacy port card, 302 ISA card, 303 WDM card (default 303)\n"
    "  PortBase    the port cards' base (default 576, 0x240)\n"
    "  DeviceRoot  where the card's driver serves (default: ADC_DEVICE_ROOT, else /dev/adc)\n"
    "  Simulated   a seed, or yes (seed 1): the in-process simulated card instead;\n"
    "              no, false, off, none or not set: the real card (default: not set)\n"
    "  Sensor      the temperature sensor: pt100, analog or tsic (default pt100)\n"
    "A property the device cannot serve ends the server at its start; after Init\n"
    "the device stays in FAULT, naming the property, until an Init with it mended.\n"
    "\n"
    "Options:\n"
    "  INSTANCE         the server's instance name\n"
    "  -nodb            run without a database; clients add #dbase=no to the name\n"
    "  -dlist DEVICES   the devices to serve without a database\n"
    "  -file=FILE       devices and properties from FILE instead of a database (one\n"
    "                   server per file: a second one is refused)\n"
    "  -ORBendPoint EP  where the server listens: always give one\n"
    "  -vLEVEL          TANGO's trace level, 1 to 5: 1 and 2 show the devices' state\n"
    "                   changes and faults, 3 and 4 also every acquisition\n"
    "  --help           show this text and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "Exit status: 0 stopped on SIGINT or SIGTERM; 1 the server could not start (a\n"
    "bad property, the endpoint taken, its file unreadable or served already); 2 a\n"
    "command line it does not understand; 255 TANGO itself ended it at its start\n"
    "(no database answers at TANGO_HOST, this instance runs already). Each says why\n"
    "on standard error.\n";

// What TANGO's command line takes: INSTANCE, then -vN, -file=FILE, -nodb,
// -dlist DEVICES and omniORB's -ORB... VALUE. Answers what is wrong, or "".
std::string Misunderstood(int argc, char* argv[], std::string& file)
{
    // The instance name must come first; a word starting with a dash in its place is taken for an
    // option, and the name counts as missing.
    if (argc < 2 || argv[1][0] == '-') return "the instance name is missing";
    // Each word is judged by itself: -nodb together with -file= passes here.
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "-nodb") continue;
        // rfind from position 0 is a test for the prefix. Only digits may follow, so -v4 passes
        // and -verbose ends as an unknown option.
        if (word.rfind("-v", 0) == 0 && word.find_first_not_of("0123456789", 2) == std::string::npos)
            continue;
        if (word.rfind("-file=", 0) == 0) {
            file = word.substr(6);
            if (file.empty()) return "-file= names no file";
            continue;
        }
        // A bare -ORB names no option, hence the length test.
        if (word == "-dlist" || (word.rfind("-ORB", 0) == 0 && word.size() > 4)) {
            // The next word is consumed whatever it looks like, so -dlist -nodb takes -nodb for
            // the device list.
            if (++i == argc) return "option " + word + " needs a value";
            continue;
        }
        return "unknown option '" + word + "'";
    }
    return "";
}

// One server per device file: the file is its database, which it rewrites.
// The lock goes with the process, however it ends.
bool TakeFile(const std::string& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::cerr << "adc-tango-server: cannot serve: cannot read " << file << ": " << std::strerror(errno)
                  << '\n';
        return false;
    }
    // The descriptor stays open once the lock is taken, since closing it would give the lock up.
    // LOCK_NB makes a second server fail at once instead of waiting for the first to end.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK)
        std::cerr << "adc-tango-server: cannot serve: " << file
                  << " is served by another adc-tango-server already (one server per file)\n";
    else
        std::cerr << "adc-tango-server: cannot serve: cannot lock " << file << ": " << std::strerror(errno)
                  << '\n';
    ::close(fd);
    return false;
}

}  // namespace

int main(int argc, char* argv[])
{
    // Help and version are looked for in every position before the rest is judged, so they work
    // without an instance name.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::cout << kHelp;
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::cout << adccmdline::VersionLine("adc-tango-server") << '\n';
            return 0;
        }
    }
    std::string file;
    const std::string wrong = Misunderstood(argc, argv, file);
    if (!wrong.empty()) {
        std::cerr << "adc-tango-server: " << wrong << "\n"
                  << "usage: adc-tango-server INSTANCE [-file=FILE | -nodb -dlist DEVICES] [-ORBendPoint EP] "
                     "[-vLEVEL]\n"
                  << "Try 'adc-tango-server --help' for more information.\n";
        return 2;
    }
    // The lock is taken before TANGO starts and reads the file, so a second server is turned away
    // first. Without -file= there is nothing to lock.
    if (!file.empty() && !TakeFile(file)) return 1;
    // The log (-vN) goes to standard output: a line at a time, also into a
    // file (the Starter's, a service's), so that it is there when it is told.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // Stays null until init returns, which tells the code below whether there is anything to clean
    // up.
    Tango::Util* util = nullptr;
    try {
        util = Tango::Util::init(argc, argv);
        // The devices are made here. A DevFailed that leaves this call ends the server with status
        // 1 before the ready line is printed.
        util->server_init(false);
        // ServerProcess::Start waits for exactly this text and kills the server when it does not
        // come in time, so it may change only together with kReady there. endl flushes it at once.
        std::cout << "Ready to accept request" << std::endl;
        util->server_run();
    } catch (const Tango::DevFailed& failed) {
        std::cerr << "adc-tango-server: cannot serve: ";
        for (CORBA::ULong i = 0; i < failed.errors.length(); ++i)
            std::cerr << (i ? "; " : "") << failed.errors[i].desc.in();
        std::cerr << '\n';
        if (util) util->server_cleanup();
        return 1;
    } catch (const CORBA::Exception& e) {
        // DevFailed is a CORBA exception too, so its handler has to stand above this one;
        // otherwise its descriptions would be lost and only a name printed.
        std::cerr << "adc-tango-server: cannot serve: CORBA exception " << e._name() << '\n';
        return 1;
    }
    if (util) util->server_cleanup();
    return 0;
}
