// adc-tango-server: serves acquisition cards as devices of class AdcCard on the
// TANGO control system. TANGO reads the rest of the command line itself.
#include <tango.h>

#include <cstring>
#include <iostream>

#include "AdcCardDevice.h"
#include "ProgramCommandLine.h"

// TANGO declares this hook and leaves its definition to the server program. server_init calls it,
// so the class has to be added here for its devices to be created.
void Tango::DServer::class_factory() { add_class(adctango::AdcCardClass::Init("AdcCard")); }

namespace {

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
    "Device properties:\n"
    "  CardType    301 legacy port card, 302 ISA card, 303 WDM card (default 303)\n"
    "  PortBase    the port cards' base (default 576, 0x240)\n"
    "  DeviceRoot  where the card's driver serves (default: ADC_DEVICE_ROOT, else /dev/adc)\n"
    "  Simulated   a seed: serve the in-process simulated card instead (default: none)\n"
    "  Sensor      the temperature sensor: pt100, analog or tsic (default pt100)\n"
    "\n"
    "Options:\n"
    "  INSTANCE         the server's instance name\n"
    "  -nodb            run without a database; clients add #dbase=no to the name\n"
    "  -dlist DEVICES   the devices to serve without a database\n"
    "  -file=FILE       devices and properties from FILE instead of a database\n"
    "  -ORBendPoint EP  where the server listens: always give one\n"
    "  -vLEVEL          TANGO's trace level, 1 to 5\n"
    "  --help           show this text and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "Exit status: 0 stopped on SIGINT or SIGTERM, 1 the server could not start (no\n"
    "database, a bad property, the endpoint taken).\n";

}  // namespace

int main(int argc, char* argv[])
{
    // Scanned before TANGO sees the arguments, so help and version work with no instance name and
    // no database. The first match anywhere on the line wins and exits with 0.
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
    // Declared outside the try so that the code after a failure can tell how far the start got: it
    // is still null when init itself threw, and then there is nothing to clean up.
    Tango::Util* util = nullptr;
    try {
        util = Tango::Util::init(argc, argv);
        util->server_init(false);
        // ServerProcess::Start waits for exactly this text, so a change here needs the same change
        // in its kReady. The flush matters: standard output is buffered when it is a pipe, and
        // server_run then blocks, so the waiting parent would see nothing until its deadline.
        std::cout << "Ready to accept request" << std::endl;
        util->server_run();
    } catch (const Tango::DevFailed& failed) {
        std::cerr << "adc-tango-server: cannot serve: ";
        // A DevFailed carries a stack of errors. Their descriptions are joined on one line, so two
        // levels print as "first; second".
        for (CORBA::ULong i = 0; i < failed.errors.length(); ++i)
            std::cerr << (i ? "; " : "") << failed.errors[i].desc.in();
        std::cerr << '\n';
        if (util) util->server_cleanup();
        return 1;
    } catch (const CORBA::Exception& e) {
        std::cerr << "adc-tango-server: cannot serve: CORBA exception " << e._name() << '\n';
        return 1;
    }
    if (util) util->server_cleanup();
    return 0;
}
