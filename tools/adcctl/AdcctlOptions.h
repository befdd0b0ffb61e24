#pragma once
// adcctl's command line: what it says, and the checks a line must pass before
// any card is touched.

#include <ostream>
#include <string>

#include "CardKind.h"
#include "JsonObject.h"
#include "WdmCardModel.h"

namespace CLI {
class App;
}

namespace adctools {

// The command line was not understood: the message, then the usage hint.
struct UsageError {
    std::string message;
};

struct Options {
    std::string command;
    std::string card = "wdm";
    long long port = 0x240;
    bool system = false;
    std::string deviceRoot;
    long long trigger = 0;
    long long length = 1024;
    long long accumulations = 16;
    double timeout = 10.0;
    std::string csv, plot;
    std::string sensor = "pt100";
    long long leds = 0x00A5, relays = 0x00123456, key = 0x5A, pwrmon = 0x3C, lswitch = 0x01;
    // The simulated card starts as the driver's does.
    long long simPolls = WdmCardModel::kDefaultCompleteAfterPolls;
    bool simHold = false;
    double simTemperature = WdmCardModel::kDefaultCelsius;
    long long simSeed = 1;
    bool json = false;
    bool portGiven = false;     // --port on the line, not its default
    bool progressLine = false;  // standard error is a terminal: redraw a progress line
    // A run: more than one acquisition, or any into an HDF5 file.
    long long count = 1;
    double interval = 0;
    std::string hdf5;
    std::string ndjson, raw;  // a run streamed (- for standard output)
    long long compress = 1;
    bool compressGiven = false;  // --compress on the line, not its default
    bool append = false, force = false;
    std::string commandLine;
};

// Whether acquire runs more than one acquisition, or into a run's outputs.
bool IsRun(const Options& o);

// What the card library knows of the card the line names (a name Choice took).
const adccard::CardKind& KindOf(const Options& o);

// A temperature as people read it.
std::string Celsius(float v);

// The command line of adcctl: options every command takes on the program, the
// rest on their commands, which hand what they do not know up to the program.
void DescribeCommandLine(CLI::App& app, Options& o);

// Parses into `o`; false when the line asked for the version, which is then
// printed. Throws UsageError.
bool Parse(CLI::App& app, int argc, const char* const* argv, Options& o, std::ostream& out);

// What every --json object starts with: which card answered.
JsonObject CardJson(const Options& o);

}  // namespace adctools
