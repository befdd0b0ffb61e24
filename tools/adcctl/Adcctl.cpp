/*
 * Turns a command line into an exit status. Help is answered first, then Parse fills the Options,
 * then Watched runs the command they name. Failures inside a command arrive as exceptions, which
 * Command turns into a message on err and a status.
 */
#include "Adcctl.h"

#include <cstring>
#include <string>

#include "AdcctlOptions.h"
#include "CardOpening.h"
#include "Commands.h"
#include "CommandWatch.h"
#include "ProgramCommandLine.h"
#include "RunCommand.h"

namespace adctools {

namespace {

int Command(const Options& o, std::ostream& out, std::ostream& err, Run& run, const std::string& usageHint)
{
    try {
        if (o.command == "acquire") return Acquire(o, out, err, run);
        if (o.command == "temp") return Temperature(o, out, err, run);
        if (o.command == "list") return List(o, out, err, run);
        // What the tests above do not match goes to Io, so a new command needs its own test before
        // this line.
        return Io(o, out, err, run);
    } catch (const UsageError& e) {
        err << "adcctl: " << e.message << "\n" << usageHint;
        return kExitUsage;
    } catch (const PortsRefused& e) {
        err << "adcctl: " << e.message << '\n';
        return kExitCardError;
    } catch (const std::exception& e) {
        err << "adcctl: " << e.what() << '\n';
        return kExitCardError;
    }
}

}  // namespace

int RunAdcctl(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool errIsTerminal)
{
    Options o;
    o.progressLine = errIsTerminal;
    o.commandLine = CommandLineText(argc, argv);
    CLI::App app{
        "Runs acquisitions, reads the temperature and drives the peripheral lines of the ADC card, on a "
        "simulated card unless --system is given.",
        "adcctl"};
    DescribeCommandLine(app, o);
    // Asking for help anywhere on the line is answered before anything is checked.
    for (int i = 1; i < argc; ++i) {
        const bool help = std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0 ||
                          (i == 1 && std::strcmp(argv[i], "help") == 0);
        if (help) {
            out << adccmdline::Help(app);
            return StandardOutputWritten(out, err) ? kExitOk : kExitFile;
        }
    }
    int status = kExitOk;
    try {
        if (!Parse(app, argc, argv, o, out)) return StandardOutputWritten(out, err) ? kExitOk : kExitFile;
    } catch (const UsageError& e) {
        err << "adcctl: " << e.message << "\n" << adccmdline::UsageHint(app);
        return kExitUsage;
    }
    const std::string usageHint = adccmdline::UsageHint(app);
    // The options and the hint are captured by value because a command left blocked can outlive
    // this call; the streams are shared by reference.
    status = Watched(o, err,
                     [o, &out, &err, usageHint](Run& run) { return Command(o, out, err, run, usageHint); });
    // Checked only after success, so a command's own failure status is kept, and not while a
    // blocked command may still be writing to out.
    if (status == kExitOk && !CommandLeftBlocked() && !StandardOutputWritten(out, err)) return kExitFile;
    return status;
}

}  // namespace adctools
