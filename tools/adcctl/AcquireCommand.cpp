#include <algorithm>
#include <chrono>
#include <cstddef>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AdcStatus.h"
#include "CADC.h"
#include "CardSession.h"
#include "CardOpening.h"
#include "Commands.h"
#include "OutputFile.h"
#include "RunCommand.h"
#include "SvgPlot.h"
#include "ToolPlatform.h"

namespace adctools {

namespace {

struct Stats {
    adc_ulong min, max;
    double mean;
};

Stats Summarise(const std::vector<adc_ulong>& v)
{
    const auto [mn, mx] = std::minmax_element(v.begin(), v.end());
    double sum = 0;
    for (adc_ulong x : v) sum += x;
    return {*mn, *mx, sum / double(v.size())};
}

// A run: the file made ready before the card is touched, the card configured once.
// The outputs of a run name files of their own, and one at most standard output.
void CheckRunOutputs(const Options& o)
{
    if (!o.plot.empty())
        throw UsageError{"--plot draws one acquisition; a run goes to --hdf5, --csv, --ndjson or --raw"};
    if (o.append && o.force) throw UsageError{"--append and --force do not go together"};
    if ((o.append || o.force || o.compressGiven) && o.hdf5.empty())
        throw UsageError{"--append, --force and --compress go with --hdf5"};
    const std::pair<const char*, const std::string*> named[] = {
        {"--hdf5", &o.hdf5}, {"--csv", &o.csv}, {"--ndjson", &o.ndjson}, {"--raw", &o.raw}};
    for (std::size_t i = 0; i < std::size(named); ++i) {
        if (named[i].second->empty()) continue;
        const OutputFile a(*named[i].second);
        if (o.json && a.IsStandardOutput())
            throw UsageError{std::string("--json and ") + named[i].first +
                             " - would both write to standard output"};
        for (std::size_t k = i + 1; k < std::size(named); ++k) {
            if (named[k].second->empty()) continue;
            const OutputFile b(*named[k].second);
            if (a.IsStandardOutput() && b.IsStandardOutput())
                throw UsageError{std::string(named[i].first) + " and " + named[k].first +
                                 " would both write to standard output"};
            if (a.SameAs(b))
                throw UsageError{std::string(named[i].first) + " and " + named[k].first +
                                 " name the same file"};
        }
    }
}

int AcquireRun(const Options& o, std::ostream& out, std::ostream& err, Run& run)
{
    CheckRunOutputs(o);
    RunRequest r;
    r.kind = &KindOf(o);
    r.port = int(o.port);
    r.plan.settings = {o.length, o.accumulations, int(o.trigger)};
    r.plan.count = static_cast<std::uint64_t>(o.count);
    r.plan.interval =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(o.interval));
    r.plan.limit =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(o.timeout));
    r.sensor = adccard::FindSensorKind(o.sensor.c_str());
    r.simulated = !o.system;
    r.cardSource = !o.system ? "simulated" : r.kind->portCard ? "port" : "driver";
    r.hdf5 = o.hdf5;
    r.compress = int(o.compress);
    r.compressGiven = o.compressGiven;
    r.existing = o.append  ? adccard::Hdf5RunFile::Existing::kAppend
                 : o.force ? adccard::Hdf5RunFile::Existing::kReplace
                           : adccard::Hdf5RunFile::Existing::kRefuse;
    r.csv = o.csv;
    r.ndjson = o.ndjson;
    r.raw = o.raw;
    if (o.raw == "-") StandardOutputIsBinary();
    r.json = o.json;
    r.progressLine = o.progressLine;
    r.commandLine = o.commandLine;
    RunCommand command(r, out, err);
    if (const int status = command.Prepare()) return status;
    if (run.Signal())
        return command.Abandon(Interrupted(err, run.Signal()), "stopped before the card was set up");
    run.Enter(Run::kOnTheCard);
    Target t = MakeTarget(o);
    adccard::SessionOptions options;
    options.sensor = r.sensor->code;
    adccard::CardSession session(*t.platform, KindOf(o), int(o.port), nullptr, options);
    try {
        session.Open(int(o.trigger));
    } catch (const adccard::SessionError& e) {
        if (!Failed(err, "ADConfig", e.status())) err << "adcctl: " << e.what() << '\n';
        if (!KindOf(o).portCard) ExplainNoCard(err, e.failure());
        return command.Abandon(kExitCardError, e.what());
    }
    // The session times each acquisition, not the whole run, nor the writes
    // and waits between acquisitions.
    run.Enter(Run::kWriting);
    return command.Run(session, [&run] { return run.Signal(); });
}

// One acquisition's points and how long the card took for them.
struct Acquired {
    std::size_t points = 0;
    std::vector<adc_ulong> word1, word2;
    unsigned polls = 0;
    double seconds = 0;
};

// Checked before the card is touched: a name that cannot be written must not
// cost an acquisition. 0, or the exit status after saying why not.
int CheckOutputs(const Options& o, std::ostream& err, OutputFile& csvFile, OutputFile& plotFile)
{
    const char* const samePath = "--csv and --plot name the same file";
    if (csvFile.SameAs(plotFile)) throw UsageError{samePath};
    if (o.json && (csvFile.IsStandardOutput() || plotFile.IsStandardOutput()))
        throw UsageError{"--json and an output file - would both write to standard output"};
    std::string why;
    if (!csvFile.Check(why) || !plotFile.Check(why)) {
        err << "adcctl: " << why << '\n';
        return kExitFile;
    }
    if (csvFile.SameAs(plotFile)) throw UsageError{samePath};
    return kExitOk;
}

// Polls until the acquisition is over (nothing), or answers the exit status of
// a failure, a stop signal or the timeout, after stopping the card.
std::optional<int> AwaitEnd(CADC& adc, const Options& o, std::ostream& err, Run& run, Acquired& a)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto lastReport = start;
    // A progress line is redrawn in place on a terminal only: in a log every
    // redraw would be a line of its own.
    bool drawn = false;
    auto endLine = [&] {
        if (drawn) err << '\n';
        drawn = false;
    };
    for (;;) {
        const int over = adc.IsAcqOver();
        ++a.polls;
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (over == 1 && !run.stop) {
            a.seconds = elapsed;
            if (drawn) err << '\r';
            err << "acquisition over after " << Seconds(elapsed) << " (" << a.polls << " polls)"
                << (drawn ? "          \n" : "\n");
            return std::nullopt;
        }
        if (over != 0 && over != 1) {
            endLine();
            Failed(err, "IsAcqOver", over);
            adc.ADStop();
            return kExitCardError;
        }
        if (const int signal = run.Signal()) {
            endLine();
            err << "adcctl: interrupted: ";
            const int stopped = adc.ADStop();
            if (stopped == 0)
                err << "the acquisition was stopped\n";
            else
                err << "stopping the acquisition failed: " << stopped << " ("
                    << AdcStatusNameFor(stopped, "ADStop") << ")\n";
            return kExitInterrupted + signal;
        }
        if (elapsed >= o.timeout || run.stop == Run::kTimedOut) {
            endLine();
            err << "adcctl: timeout: the acquisition did not end within " << Seconds(o.timeout) << " ("
                << a.polls << " polls)\n";
            adc.ADStop();
            return kExitTimeout;
        }
        if (o.progressLine && Clock::now() - lastReport >= std::chrono::milliseconds(100)) {
            err << "\rwaiting for the acquisition: " << Seconds(elapsed) << " of " << Seconds(o.timeout)
                << ", " << a.polls << " polls" << std::flush;
            drawn = true;
            lastReport = Clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Configures, starts, awaits and reads one acquisition into `a`; 0, or the
// exit status after saying why not.
int AcquireOnce(CADC& adc, const Target& t, const Options& o, std::ostream& err, Run& run, Acquired& a)
{
    const char trigger = static_cast<char>(o.trigger);
    if (ConfigFailed(err, t, adc.ADConfig(trigger, int(o.port), t.code))) return kExitCardError;
    // Nothing runs yet: nothing to stop.
    if (run.Signal()) return Interrupted(err, run.Signal());
    if (Failed(err, "ADStart",
               adc.ADStart(trigger, adc_long(o.length), adc_long(o.accumulations), int(o.port), t.code)))
        return kExitCardError;
    if (const std::optional<int> status = AwaitEnd(adc, o, err, run, a)) return *status;

    // What the card delivers for the length asked, as the card library describes it.
    a.points = static_cast<std::size_t>(adccard::PointsDelivered(KindOf(o), o.length));
    a.word1.resize(a.points);
    a.word2.resize(a.points);
    const int read = adc.DataRead(a.word1.data(), a.word2.data());
    const int stopped = adc.ADStop();
    if (Failed(err, "DataRead", read) || Failed(err, "ADStop", stopped)) return kExitCardError;
    // Read whole and the card stopped: the points are good even where the
    // timeout came meanwhile; a stop signal still ends the run here.
    if (run.Signal()) return Interrupted(err, run.Signal());
    return kExitOk;
}

// Writes `text` into a wanted file and names it in the text summary.
bool WriteOutput(const Options& o, OutputFile& file, const std::string& text, const char* label,
                 const std::string& name, std::ostream& out, std::ostream& err, std::ostream& summary)
{
    std::string why;
    if (!file.Write(text, out, why)) {
        err << "adcctl: " << why << '\n';
        return false;
    }
    if (!o.json && !file.IsStandardOutput()) summary << label << name << '\n';
    return true;
}

std::string CsvText(const Acquired& a)
{
    std::ostringstream csv;
    csv << "point,word1,word2\n";
    for (std::size_t i = 0; i < a.points; ++i) csv << i << ',' << a.word1[i] << ',' << a.word2[i] << '\n';
    return csv.str();
}

std::string SvgText(const Acquired& a, long long accumulations)
{
    std::ostringstream svg;
    WriteSvgPlot(svg,
                 std::to_string(a.points) + " points, " + std::to_string(accumulations) + " accumulations",
                 {{"word 1", &a.word1, "#1f77b4"}, {"word 2", &a.word2, "#d62728"}});
    return svg.str();
}

std::string JsonText(const Options& o, const Acquired& a, long long accumulations, const OutputFile& csvFile,
                     const OutputFile& plotFile)
{
    auto words = [](const Stats& s) {
        return JsonObject().Add("min", s.min).Add("mean", s.mean).Add("max", s.max);
    };
    auto file = [](JsonObject& json, const char* key, const OutputFile& f) -> JsonObject& {
        return f.Wanted() ? json.Add(key, f.Path()) : json.AddNull(key);
    };
    JsonObject json = CardJson(o);
    json.Add("trigger", o.trigger)
        .Add("points", a.points)
        .Add("accumulations", accumulations)
        .Add("seconds", a.seconds)
        .Add("polls", a.polls)
        .Add("word1", words(Summarise(a.word1)))
        .Add("word2", words(Summarise(a.word2)));
    file(json, "csv", csvFile);
    file(json, "plot", plotFile);
    return json.Text();
}

// The summary and the files of one acquisition, the files not yet in place.
int WriteOutputs(const Options& o, const Acquired& a, OutputFile& csvFile, OutputFile& plotFile,
                 std::ostream& out, std::ostream& err, std::ostream& summary)
{
    const long long accumulations = adccard::AccumulationsRun(KindOf(o), o.accumulations);
    if (!o.json) {
        const Stats s1 = Summarise(a.word1), s2 = Summarise(a.word2);
        summary << "acquired " << a.points << " points x " << accumulations << " accumulations on the "
                << (o.system ? "" : "simulated ") << o.card << " card (trigger " << o.trigger << ")\n";
        summary << "word 1: min " << s1.min << ", mean " << s1.mean << ", max " << s1.max << '\n';
        summary << "word 2: min " << s2.min << ", mean " << s2.mean << ", max " << s2.max << '\n';
    }
    if (csvFile.Wanted() && !WriteOutput(o, csvFile, CsvText(a), "CSV: ", o.csv, out, err, summary))
        return kExitFile;
    if (plotFile.Wanted() &&
        !WriteOutput(o, plotFile, SvgText(a, accumulations), "plot: ", o.plot, out, err, summary))
        return kExitFile;
    if (o.json) out << JsonText(o, a, accumulations, csvFile, plotFile) << '\n';
    return kExitOk;
}

}  // namespace

int Acquire(const Options& o, std::ostream& out, std::ostream& err, Run& run)
{
    if (IsRun(o)) return AcquireRun(o, out, err, run);
    if (o.append || o.force || o.compressGiven)
        throw UsageError{"--append, --force and --compress go with --hdf5"};
    OutputFile csvFile(o.csv), plotFile(o.plot);
    if (const int status = CheckOutputs(o, err, csvFile, plotFile)) return status;
    // Standard output carries the data then, and nothing else.
    std::ostream& summary = csvFile.IsStandardOutput() || plotFile.IsStandardOutput() ? err : out;
    if (run.Signal()) return Interrupted(err, run.Signal());

    run.Enter(Run::kOnTheCard);
    Target t = MakeTarget(o);
    CADC adc(*t.platform);
    Acquired a;
    if (const int status = AcquireOnce(adc, t, o, err, run, a)) return status;
    run.Enter(Run::kWriting);
    if (const int status = WriteOutputs(o, a, csvFile, plotFile, out, err, summary)) return status;
    // The files go in place only once everything else of the run was written.
    if (!StandardOutputWritten(out, err)) return kExitFile;
    if (run.Signal()) return Interrupted(err, run.Signal());
    std::string why;
    if (!csvFile.Commit(why) || !plotFile.Commit(why)) {
        err << "adcctl: " << why << '\n';
        return kExitFile;
    }
    return kExitOk;
}

}  // namespace adctools
