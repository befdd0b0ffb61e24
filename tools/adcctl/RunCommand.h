#pragma once
// adcctl acquire as a run (--count, --interval, --hdf5, --csv, --ndjson, --raw):
// the outputs made ready before the card is touched, the progress line, the
// summary (text or --json; on standard error when standard output carries the
// data), how the run ended in the file and in the exit status.

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "AcquisitionRun.h"
#include "CardKind.h"
#include "CardSession.h"
#include "Hdf5RunFile.h"
#include "RunStream.h"

namespace adctools {

struct RunRequest {
    const adccard::CardKind* kind = nullptr;
    int port = 0;
    adccard::RunPlan plan;
    const adccard::SensorKind* sensor = nullptr;  // whose temperature the run records
    bool simulated = true;
    std::string cardSource;  // "simulated", "driver" or "port"
    std::string hdf5;        // empty: no file
    int compress = 1;
    bool compressGiven = false;  // on the line: an append must match it
    adccard::Hdf5RunFile::Existing existing = adccard::Hdf5RunFile::Existing::kRefuse;
    // Streamed outputs ("-": standard output; empty: none).
    std::string csv, ndjson, raw;
    bool json = false;
    bool progressLine = false;  // standard error is a terminal
    std::string commandLine;
};

// The words of a command line as a shell would take them back.
std::string CommandLineText(int argc, const char* const* argv);

class RunCommand {
public:
    RunCommand(const RunRequest& request, std::ostream& out, std::ostream& err);

    // Makes the outputs ready; 0, or the exit status after saying why not.
    int Prepare();
    // The card could not be set up, or a signal came first (`status`, said
    // already): the file records it, and one this run created is removed again.
    int Abandon(int status, const std::string& why);
    // Runs on the session's card; answers the exit status. The file records
    // how the run ended, also when no acquisition was kept. `stopSignal` gives
    // the signal that asks the run to stop, or 0.
    int Run(adccard::CardSession& session, const std::function<int()>& stopSignal);

private:
    void Progress(std::uint64_t done, double seconds);
    void Summarise(const adccard::RunReport& report);
    long long Points() const;
    long long AccumulationsRun() const;

    RunRequest request_;
    std::ostream& out_;
    std::ostream& err_;
    int PrepareFile();
    std::ostream& Summary() const;

    adccard::Hdf5RunFile file_;
    std::vector<std::unique_ptr<RunStream>> streams_;
    double lastDrawn_ = -1;
    bool drawn_ = false;
};

}  // namespace adctools
