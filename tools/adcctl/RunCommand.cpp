/*
 * Carries one acquisition request from opened outputs to an exit status. Prepare builds the
 * streams and opens the HDF5 file, so it has to succeed before Run; when the card cannot be used
 * after that, Abandon closes the file instead. During Run, each acquisition passes through one
 * combined sink to the file and the streams, while two hooks poll for a stop signal and draw
 * progress. The resulting report then decides the exit status, the ending recorded in the file,
 * the messages and, last of all, the summary.
 */
#include "RunCommand.h"

#include <cmath>
#include <utility>
#include <cstdio>
#include <ctime>

#include "Adcctl.h"
#include "CardKind.h"
#include "CommandWatch.h"
#include "JsonObject.h"

namespace adctools {

using adccard::RunEnd;
using adccard::RunEndName;
using adccard::RunReport;

namespace {

// Each acquisition to every output of the run, the file first: the run ends
// at the first that cannot keep it.
class EveryOutput final : public adccard::RunSink {
public:
    // Borrowed pointers, called in this order; the objects must outlive the run.
    std::vector<adccard::RunSink*> sinks;
    bool Take(const adccard::Acquisition& a, std::string& why) override
    {
        // An output earlier in the list has already kept an acquisition that a later one refuses:
        // if the second of three fails, the first holds it and the third never sees it.
        for (adccard::RunSink* sink : sinks)
            if (!sink->Take(a, why)) return false;
        return true;
    }
};

// Nanoseconds since the epoch as UTC text with all nine decimals: 1500000000 gives
// 1970-01-01T00:00:01.500000000Z. Empty when gmtime cannot convert the time.
std::string Utc(std::int64_t ns)
{
    const std::time_t seconds = static_cast<std::time_t>(ns / 1000000000);
    const std::tm* t = std::gmtime(&seconds);
    if (!t) return "";
    char text[48];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", t);
    std::snprintf(text + n, sizeof text - n, ".%09lldZ", static_cast<long long>(ns % 1000000000));
    return text;
}

std::string Fixed(double v, int decimals)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// The signal counts only for an interrupted run, where it is added to kExitInterrupted. A signal
// that arrives once the run has completed leaves the status at kExitOk, and an interruption
// without a signal is reported as a card error.
int ExitStatus(const RunReport& r, int signal)
{
    switch (r.end) {
    case RunEnd::kCompleted:
        return kExitOk;
    case RunEnd::kInterrupted:
        return signal ? kExitInterrupted + signal : kExitCardError;
    case RunEnd::kTimeout:
        return kExitTimeout;
    case RunEnd::kCardFailed:
        return kExitCardError;
    case RunEnd::kSinkFailed:
        return kExitFile;
    }
    return kExitCardError;
}

}  // namespace

std::string CommandLineText(int argc, const char* const* argv)
{
    std::string line;
    for (int i = 0; i < argc; ++i) {
        const std::string word = argv[i];
        if (i > 0) line += ' ';
        // An empty word fails this test too and becomes '', otherwise it would vanish from the
        // line.
        if (!word.empty() && word.find_first_of(" \t\n'\"\\$`*?[]{}()<>|&;#~") == std::string::npos) {
            line += word;
            continue;
        }
        line += '\'';
        // A single quote cannot be escaped inside single quotes, so the quoting is closed, an
        // escaped quote added and the quoting reopened: it's becomes 'it'\''s'.
        for (char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

// The request is copied, but its card kind stays a pointer that is dereferenced without a null
// check, and both output streams are held by reference: all three must outlive this object.
RunCommand::RunCommand(const RunRequest& request, std::ostream& out, std::ostream& err)
    : request_(request), out_(out), err_(err)
{
}

int RunCommand::Prepare()
{
    const struct {
        const std::string& path;
        RunStream::Format format;
    } streams[] = {{request_.csv, RunStream::Format::kCsv},
                   {request_.ndjson, RunStream::Format::kNdjson},
                   {request_.raw, RunStream::Format::kRaw}};
    for (const auto& s : streams)
        if (!s.path.empty())
            streams_.push_back(
                std::make_unique<RunStream>(s.format, s.path, out_, request_.kind->name, AccumulationsRun()));
    if (const int status = PrepareFile()) return status;
    // The HDF5 file is already open here, so a stream that cannot be written has to finish it as
    // "failed" before the exit status is returned.
    for (auto& stream : streams_) {
        std::string why;
        if (!stream->File().Check(why)) {
            err_ << "adcctl: " << why << '\n';
            file_.Finish("failed", why, why);
            return kExitFile;
        }
    }
    return kExitOk;
}

int RunCommand::PrepareFile()
{
    if (request_.hdf5.empty()) return kExitOk;
    std::string why;
    if (!adccard::Hdf5RunFile::Available()) {
        // Open is called here only for the reason it puts in `why`; the settings passed are empty.
        file_.Open(request_.hdf5, {}, {}, {}, why);
        err_ << "adcctl: --hdf5: " << why << '\n';
        return kExitUsage;
    }
    const adccard::RunFileSettings s = adccard::RunFileSettings::Of(
        *request_.kind, request_.plan.settings, request_.port, request_.sensor, request_.cardSource);
    adccard::RunFileRun run;
    run.libraryVersion = adccard::LibraryVersion();
    run.commandLine = request_.commandLine;
    adccard::Hdf5RunFile::Opening opening;
    opening.existing = request_.existing;
    opening.level = request_.compress;
    opening.levelGiven = request_.compressGiven;
    if (file_.Open(request_.hdf5, s, run, opening, why)) return kExitOk;
    using Failure = adccard::Hdf5RunFile::Failure;
    // The kind of failure only selects the hint about which option to change; each of them ends in
    // kExitFile.
    switch (file_.LastFailure()) {
    case Failure::kExists:
        err_ << "adcctl: " << why << ": --append adds to it, --force replaces it\n";
        break;
    case Failure::kSettingsDiffer:
        err_ << "adcctl: --append: " << why << '\n';
        break;
    case Failure::kCompressionDiffers:
        err_ << "adcctl: --compress " << request_.compress << ": " << why
             << " (without --compress the run is added as the file is compressed)\n";
        break;
    default:
        err_ << "adcctl: " << why << '\n';
        break;
    }
    return kExitFile;
}

int RunCommand::Abandon(int status, const std::string& why)
{
    std::string unused;
    // Signal statuses start at kExitInterrupted (see ExitStatus), so this comparison tells a stop
    // from a card failure and needs the other statuses to be lower. A failure to finish the file
    // is dropped, and the caller's status stands.
    file_.Finish(RunEndName(status >= kExitInterrupted ? RunEnd::kInterrupted : RunEnd::kCardFailed), why,
                 unused);
    return status;
}

long long RunCommand::Points() const
{
    return adccard::PointsDelivered(*request_.kind, request_.plan.settings.length);
}

long long RunCommand::AccumulationsRun() const
{
    return adccard::AccumulationsRun(*request_.kind, request_.plan.settings.accumulations);
}

void RunCommand::Progress(std::uint64_t done, double seconds)
{
    // Redrawn at most every 0.1 s; lastDrawn_ starts at -1, so the first call draws even at 0 s.
    if (!request_.progressLine || seconds - lastDrawn_ < 0.1) return;
    lastDrawn_ = seconds;
    const double rate = seconds > 0 ? double(done) / seconds : 0;
    const auto count = static_cast<long long>(request_.plan.count);
    err_ << "\racquisitions: " << done;
    if (count > 0) {
        err_ << " of " << count << ", " << Fixed(rate, 1) << " per second, ";
        // 50 of 200 done in 10 s is 5.0 per second, which leaves 150 / 5 = 30.0 s. The subtraction
        // is unsigned, so `done` must not exceed the count.
        err_ << (rate > 0 ? Fixed(double(static_cast<unsigned long long>(count) - done) / rate, 1) + " s left"
                          : std::string("time left unknown"));
    } else {
        err_ << ", " << Fixed(rate, 1) << " per second, until stopped";
    }
    // The line is redrawn over itself after a carriage return; the trailing spaces cover what a
    // slightly longer previous text left behind.
    err_ << "    " << std::flush;
    drawn_ = true;
}

// One stream on standard output is enough to move the text summary to standard error, which keeps
// it out of the data.
std::ostream& RunCommand::Summary() const
{
    for (const auto& stream : streams_)
        if (stream->File().IsStandardOutput()) return err_;
    return out_;
}

void RunCommand::Summarise(const RunReport& r)
{
    const double rate = r.seconds > 0 ? double(r.done) / r.seconds : 0;
    // A NaN lowest temperature stands for a run in which nothing was measured.
    const bool measured = !std::isnan(r.lowestCelsius);
    if (request_.json) {
        JsonObject json;
        json.Add("card", request_.kind->name).Add("simulated", request_.simulated);
        json.Add("count", r.done)
            .Add("points", Points())
            .Add("accumulations", AccumulationsRun())
            .Add("seconds", r.seconds)
            .Add("rate", rate);
        if (r.done > 0)
            json.Add("first_start", Utc(r.firstStartNs)).Add("last_end", Utc(r.lastEndNs));
        else
            json.AddNull("first_start").AddNull("last_end");
        if (measured)
            json.Add("temperature", JsonObject().Add("min", r.lowestCelsius).Add("max", r.highestCelsius));
        else
            json.AddNull("temperature");
        // The file's counts and run number are read after Run has finished the file, so they must
        // stay available once it is closed.
        if (request_.hdf5.empty())
            json.AddNull("hdf5");
        else
            json.Add("hdf5", request_.hdf5).Add("in_file", file_.Count()).Add("run", file_.RunNumber());
        const std::pair<const char*, const std::string*> streams[] = {
            {"csv", &request_.csv}, {"ndjson", &request_.ndjson}, {"raw", &request_.raw}};
        for (const auto& [key, path] : streams) {
            if (path->empty())
                json.AddNull(key);
            else
                json.Add(key, *path);
        }
        json.Add("end", RunEndName(r.end));
        if (r.why.empty())
            json.AddNull("reason");
        else
            json.Add("reason", r.why);
        out_ << json.Text() << '\n';
        return;
    }
    std::ostream& out = Summary();
    out << "run: " << r.done << " acquisitions of " << Points() << " points x " << AccumulationsRun()
        << " accumulations on the " << (request_.simulated ? "simulated " : "") << request_.kind->name
        << " card in " << Fixed(r.seconds, 2) << " s (" << Fixed(rate, 1) << " per second)\n";
    if (measured)
        out << "temperature: " << Fixed(r.lowestCelsius, 2) << " to " << Fixed(r.highestCelsius, 2)
            << " °C\n";
    else
        out << "temperature: not measured\n";
    for (const auto& stream : streams_)
        if (!stream->File().IsStandardOutput())
            out << stream->Label() << ": " << stream->File().Path() << '\n';
    if (!request_.hdf5.empty())
        out << "HDF5: " << request_.hdf5 << " (" << file_.Count() << " acquisitions, " << file_.CountBefore()
            << " of them from before; run " << file_.RunNumber() << " of the file)\n";
}

int RunCommand::Run(adccard::CardSession& session, const std::function<int()>& stopSignal)
{
    adccard::AcquisitionRun run(session, request_.plan);
    EveryOutput sink;
    if (!request_.hdf5.empty()) sink.sinks.push_back(&file_);
    for (auto& stream : streams_) sink.sinks.push_back(stream.get());
    adccard::RunHooks hooks;
    hooks.cancelled = [&stopSignal] { return stopSignal() != 0; };
    hooks.progress = [this](std::uint64_t done, double seconds) { Progress(done, seconds); };
    RunReport report = run.Run(sink, hooks);
    // Ends the progress line, so that the messages below start on a line of their own.
    if (drawn_) err_ << '\n';
    const int signal = stopSignal();
    // Set before Finish, so the file, the message and the summary all give the same reason, such
    // as "stopped by SIGINT".
    if (report.end == RunEnd::kInterrupted && signal) report.why = "stopped by " + SignalWord(signal);

    int status = ExitStatus(report, signal);
    std::string why;
    // Called even when no HDF5 file was asked for, so it has to succeed on one never opened.
    const bool finished = file_.Finish(RunEndName(report.end), report.why, why);
    if (report.end != RunEnd::kCompleted)
        err_ << "adcctl: the run ended (" << RunEndName(report.end) << ") after " << report.done
             << " acquisitions: " << report.why << '\n';
    if (!finished) {
        err_ << "adcctl: " << why << '\n';
        // A failure to close an output changes only a status that was still good; an earlier
        // cause, such as a timeout, keeps its own.
        if (status == kExitOk) status = kExitFile;
    }
    // Every stream is finished, even after another has failed, and each failure is reported.
    for (auto& stream : streams_) {
        if (stream->Finish(why)) continue;
        err_ << "adcctl: " << why << '\n';
        if (status == kExitOk) status = kExitFile;
    }
    Summarise(report);
    return status;
}

}  // namespace adctools
