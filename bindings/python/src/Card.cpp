#include "Card.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>

#include "AdcCodes.h"
#include "AdcPlatform.h"
#include "AdcStatus.h"
#include "Arguments.h"
#include "CADIO.h"
#include "CardError.h"
#include "CardWorker.h"
#include "Platform.h"

namespace py = pybind11;

namespace adcpython {

static_assert(std::is_same_v<adc_ulong, std::uint32_t>, "the arrays are numpy's uint32");

namespace {

using Clock = std::chrono::steady_clock;

// The longest a caller waits without looking for Ctrl-C.
constexpr auto kSignalSlice = std::chrono::milliseconds(20);

// Once the interpreter is ending, a daemon thread that takes its lock back is
// ended by unwinding its stack. One that finds it ending waits here instead,
// for the process to end; the main thread, which ends the interpreter, goes on.
void ParkIfFinalizing(bool mainThread)
{
    if (mainThread) return;
    while (_Py_IsFinalizing()) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Runs `f` with the interpreter lock released. The lock is taken back outside
// any destructor: should the interpreter begin to end just then, the unwinding
// of this thread's stack must not meet a noexcept destructor, which aborts.
template <class F>
auto WithoutGil(F&& f)
{
    const bool mainThread = _PyOS_IsMainThread() != 0;  // asked with the lock held
    PyThreadState* const state = PyEval_SaveThread();
    std::exception_ptr failure;
    using R = decltype(f());
    R result{};
    try {
        result = f();
    } catch (...) {
        failure = std::current_exception();
    }
    ParkIfFinalizing(mainThread);
    PyEval_RestoreThread(state);
    if (failure) std::rethrow_exception(failure);
    return result;
}

// Ctrl-C (and any other signal handler's exception) ends a wait.
void CheckSignals()
{
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

// `timeout` as Timeout (Arguments.h) gives it. A deadline beyond what the clock
// holds is none at all: at the longest timeout Python takes, now + timeout
// would overflow into the past.
Clock::time_point Deadline(std::optional<double> timeout)
{
    if (!timeout) return Clock::time_point::max();
    const Clock::time_point now = Clock::now();
    const double room = std::chrono::duration<double>(Clock::time_point::max() - now).count();
    if (*timeout >= room - 1.0) return Clock::time_point::max();
    return now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*timeout));
}

std::string Seconds(double timeout)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", timeout);
    return text;
}

// The pauses between the polls of a wait: none at first, so that a quick
// acquisition is seen at once, then growing to a poll a millisecond, which
// costs a few percent of a core while a long one runs. (The card tells
// nobody that it is done: a shorter pause buys latency with CPU.)
class Pauses {
public:
    std::chrono::microseconds Next()
    {
        if (polls_++ < 8) return std::chrono::microseconds(0);
        pause_ = std::min(pause_ * 2, std::chrono::microseconds(1000));
        return pause_;
    }

private:
    unsigned polls_ = 0;
    std::chrono::microseconds pause_{10};
};

// An answer of 1 or 0 as the outcome's value; any other answer is its status.
void YesNo(Outcome& o, int answer)
{
    if (answer == 0 || answer == 1)
        o.value = unsigned(answer);
    else
        o.status = answer;
}

// The peripheral lines: CADC's members for each, the largest value written and
// its width, and the name of what a caller writes.
struct LineInfo {
    const char* name;
    const char* argument;
    unsigned long long max;
    int bits;
    int (*read)(CADC&, unsigned long long&);
    int (*write)(CADC&, unsigned long long);
};

template <class T, int (CADC::*R)(T&)>
int ReadAs(CADC& adc, unsigned long long& value)
{
    T v{};
    const int status = (adc.*R)(v);
    value = v;
    return status;
}

template <class T, int (CADC::*W)(T)>
int WriteAs(CADC& adc, unsigned long long value)
{
    return (adc.*W)(static_cast<T>(value));
}

// The card has 24 relays: adcctl and the TANGO server refuse more bits too.
const LineInfo kLines[] = {
    {"switch_status", "switch_status", 0, 8, &ReadAs<unsigned char, &CADC::ReadLSwitch>, nullptr},
    {"switch_position", "position", 0xFF, 8, nullptr, &WriteAs<unsigned char, &CADC::WriteLSwitch>},
    {"key", "key", 0xFF, 8, &ReadAs<unsigned char, &CADC::ReadKey>, &WriteAs<unsigned char, &CADC::WriteKey>},
    {"power_monitor", "power_monitor", 0xFF, 8, &ReadAs<unsigned char, &CADC::ReadPwrMon>,
     &WriteAs<unsigned char, &CADC::WritePwrMon>},
    {"led", "led", 0xFFFF, 16, &ReadAs<unsigned short, &CADC::ReadLED>,
     &WriteAs<unsigned short, &CADC::WriteLED>},
    {"relay", "relays", 0xFFFFFF, 24, &ReadAs<adc_ulong, &CADC::ReadRelay>,
     &WriteAs<adc_ulong, &CADC::WriteRelay>},
};
constexpr int kLineCount = int(sizeof kLines / sizeof kLines[0]);

const LineInfo& LineAt(int line)
{
    if (line < 0 || line >= kLineCount) throw py::value_error("no such peripheral line");
    return kLines[line];
}

}  // namespace

Card::Card(py::handle cardType, py::object platform) : platform_(std::move(platform))
{
    static_assert(kAdcIsaCard == kAdcLegacyCard + 1 && kAdcWdmCard == kAdcIsaCard + 1, "one range of codes");
    const auto code = IntegerIn(cardType, kAdcLegacyCard, kAdcWdmCard, "card_type",
                                "adc.WDM (303), adc.ISA (302) or adc.LEGACY (301)");
    kind_ = &adccard::CardKindOf(int(code));
    if (platform_.is_none()) {
        worker_ = ThreadWorker(AdcPlatform::System(), kind_->code);
        return;
    }
    if (!py::isinstance<Platform>(platform_))
        throw py::type_error("platform must be an adc.sim.WdmCard, an adc.sim.PortSpace or None, not " +
                             py::str(py::type::handle_of(platform_).attr("__name__")).cast<std::string>());
    // An object made by __new__ alone holds no simulator.
    auto* const instance = reinterpret_cast<py::detail::instance*>(platform_.ptr());
    for (auto held : py::detail::values_and_holders(instance))
        if (!held.holder_constructed())
            throw py::type_error("platform was never initialised (made by __new__ alone)");
    worker_ = InlineWorker(platform_.cast<Platform&>().Get(), SimLock(), kind_->code);
}

Card::~Card()
{
    // Closing the device may wait for the driver: no other thread needs the
    // interpreter meanwhile, so it is released when the interpreter is there.
    if (!worker_) return;
    if (PyGILState_Check()) {
        PyThreadState* const state = PyEval_SaveThread();
        worker_.reset();
        PyEval_RestoreThread(state);
    } else {
        worker_.reset();
    }
}

void Card::RefuseIfClosed(const char* operation) const
{
    if (closed_) throw py::value_error(std::string(operation) + ": the Card is closed");
}

template <class F>
std::shared_ptr<Outcome> Card::Run(const char* operation, F&& call, std::optional<double> timeout)
{
    RefuseIfClosed(operation);
    if (!worker_->Inline()) return RunOnWorker(operation, std::forward<F>(call), timeout);
    // On a simulator: here, as soon as the simulators' lock is had.
    const Clock::time_point deadline = Deadline(timeout);
    auto outcome = std::make_shared<Outcome>();
    auto trampoline = [](void* context, CADC& adc, Outcome& o) { (*static_cast<F*>(context))(adc, o); };
    for (;;) {
        const Clock::time_point until = std::min(deadline, Clock::now() + kSignalSlice);
        if (WithoutGil([&] { return worker_->RunHere(trampoline, &call, *outcome, until); })) return outcome;
        CheckSignals();
        if (Clock::now() >= deadline)
            RaiseTimeout(std::string(operation) + ": the card did not answer within " + Seconds(*timeout));
    }
}

std::shared_ptr<Outcome> Card::RunOnWorker(const char* operation, std::function<void(CADC&, Outcome&)> call,
                                           std::optional<double> timeout)
{
    const Clock::time_point deadline = Deadline(timeout);
    auto job = std::make_shared<Job>();
    job->call = [call = std::move(call)](CADC& adc, Outcome& o, const std::atomic<bool>&) { call(adc, o); };
    Await(job, deadline, [&] {
        RaiseTimeout(std::string(operation) + ": the card did not answer within " + Seconds(*timeout));
    });
    return std::shared_ptr<Outcome>(job, &job->outcome);
}

void Card::Await(const std::shared_ptr<Job>& job, std::chrono::steady_clock::time_point deadline,
                 const std::function<void()>& late)
{
    worker_->Submit(job);
    for (;;) {
        const Clock::time_point until = std::min(deadline, Clock::now() + kSignalSlice);
        if (WithoutGil([&] { return worker_->WaitFor(*job, until); })) return;
        try {
            CheckSignals();
        } catch (...) {
            job->cancelled = true;
            abandoned_ = job;
            throw;
        }
        if (Clock::now() >= deadline) {
            job->cancelled = true;
            abandoned_ = job;
            late();
        }
    }
}

void Card::Check(const Outcome& o, const char* operation, const char* detail) const
{
    if (o.status == 0) return;
    // The device's reason belongs to a failure to find or open the card, which
    // the facade answers with 103, and to a card gone under an open handle.
    const bool opening = o.status == kAdcStartFailed || o.status == kAdcNoDevice;
    const bool removed = o.failure && o.failure->reason == DeviceAccess::Failure::kRemoved;
    RaiseCardError(o.status, operation, detail ? detail : "",
                   (opening || removed) && o.failure ? &*o.failure : nullptr);
}

void Card::Configure(py::handle trigger, py::handle port)
{
    // Refused before the call below, whose failure would leave the state unknown.
    RefuseIfClosed("configure");
    const char mode = static_cast<char>(IntegerIn(trigger, 0, 255, "trigger"));
    const int base = static_cast<int>(IntegerIn(port, 0, 0xFFFF, "port"));
    const int type = kind_->code;
    std::shared_ptr<Outcome> o;
    try {
        o = Run("configure", [=](CADC& adc, Outcome& out) { out.status = adc.ADConfig(mode, base, type); });
    } catch (...) {
        // Given up on: what the card now does is not known.
        sensorOn_ = false;
        running_ = running_ || configured_;
        throw;
    }
    Check(*o, "configure");
    configured_ = true;
    port_ = base;
    if (kind_->configureStartsSensor) sensorOn_ = true;
    if (adccard::ConfigureSetsTrigger(*kind_)) trigger_ = static_cast<unsigned char>(mode);
}

void Card::Start(py::handle length, py::handle accumulations, py::handle trigger, py::handle port)
{
    RefuseIfClosed("start");
    const auto points = static_cast<adc_long>(IntegerIn(length, 1, INT32_MAX, "length"));
    const auto times = static_cast<adc_long>(IntegerIn(accumulations, 1, INT32_MAX, "accumulations"));
    const char mode = static_cast<char>(IntegerIn(trigger, 0, 255, "trigger"));
    const int base = static_cast<int>(IntegerIn(port, 0, 0xFFFF, "port"));
    const int type = kind_->code;
    std::shared_ptr<Outcome> o;
    try {
        o = Run("start",
                [=](CADC& adc, Outcome& out) { out.status = adc.ADStart(mode, points, times, base, type); });
    } catch (...) {
        // It may have started: a read waits for its end.
        running_ = true;
        length_ = std::max(length_, adccard::PointsDelivered(*kind_, points));
        throw;
    }
    Check(*o, "start");
    configured_ = true;
    running_ = true;
    port_ = base;
    length_ = adccard::PointsDelivered(*kind_, points);
    accumulations_ = adccard::AccumulationsRun(*kind_, times);
    trigger_ = static_cast<unsigned char>(mode);
}

bool Card::IsOver()
{
    const auto o = Run("is_over", [](CADC& adc, Outcome& out) { YesNo(out, adc.IsAcqOver()); });
    Check(*o, "is_over");
    return o->value == 1;
}

void Card::WaitUntilOver(std::optional<double> timeout, const char* operation)
{
    const Clock::time_point deadline = Deadline(timeout);
    RefuseIfClosed(operation);
    auto late = [&] {
        RaiseTimeout(std::string(operation) + ": the acquisition did not end within " + Seconds(*timeout));
    };
    if (!worker_->Inline()) {
        // The polls run on the Card's thread; the caller only waits for the end.
        auto job = std::make_shared<Job>();
        job->call = [](CADC& adc, Outcome& o, const std::atomic<bool>& cancelled) {
            Pauses pauses;
            while (!cancelled) {
                const int answer = adc.IsAcqOver();
                if (answer != 0) return YesNo(o, answer);
                std::this_thread::sleep_for(pauses.Next());
            }
        };
        Await(job, deadline, late);
        Check(job->outcome, operation);
        running_ = false;  // seen over: nothing this Card started runs
        return;
    }
    // On a simulator the world side may need the lock between two polls, which
    // run here without the interpreter lock; it is taken back only to look for
    // Ctrl-C now and then.
    Pauses pauses;
    for (;;) {
        const Clock::time_point sliceEnd = std::min(deadline, Clock::now() + kSignalSlice);
        Outcome failed;
        const int state = WithoutGil([&] {
            for (;;) {
                Outcome step;
                auto poll = [](void*, CADC& adc, Outcome& o) { YesNo(o, adc.IsAcqOver()); };
                if (!worker_->RunHere(poll, nullptr, step, sliceEnd)) return 0;
                if (step.status != 0) {
                    failed = std::move(step);
                    return 2;
                }
                if (step.value == 1) return 1;
                const auto now = Clock::now();
                if (now >= sliceEnd) return 0;
                const auto pause = std::min<Clock::duration>(pauses.Next(), sliceEnd - now);
                if (pause.count() > 0) std::this_thread::sleep_for(pause);
            }
        });
        if (state == 1) {
            running_ = false;  // seen over: nothing this Card started runs
            return;
        }
        if (state == 2) Check(failed, operation);
        CheckSignals();
        if (Clock::now() >= deadline) late();
    }
}

void Card::Wait(py::handle timeout) { WaitUntilOver(Timeout(timeout), "wait"); }

py::array Card::Read(py::handle timeoutObject, py::object out)
{
    RefuseIfClosed("read");
    const std::optional<double> timeout = Timeout(timeoutObject);  // raises whether or not a wait is needed
    // The array is sized by what the card delivers for the length the library
    // stored (a start that failed half-way may have stored one), never by that
    // length itself: the legacy card stores what it was asked for.
    const long long expected = std::max(length_, 1LL);
    py::array_t<std::uint32_t> data;
    const bool given = !out.is_none();
    if (given) {
        if (!py::isinstance<py::array_t<std::uint32_t>>(out))
            throw py::type_error("out must be a numpy.ndarray of dtype uint32");
        data = py::reinterpret_borrow<py::array_t<std::uint32_t>>(out);
        if (data.ndim() != 2 || data.shape(0) != 2 || data.shape(1) < expected)
            throw py::value_error("out must have the shape (2, n), n at least " + std::to_string(expected) +
                                  " (the points the card delivers)");
        if (!data.writeable()) throw py::value_error("out must be writable");
        if (data.strides(1) != py::ssize_t(sizeof(std::uint32_t)))
            throw py::value_error("out's rows must each be contiguous");
        // Rows that share memory would each overwrite the other's points.
        const long long rowBytes = (long long)data.shape(1) * (long long)sizeof(std::uint32_t);
        if (std::llabs((long long)data.strides(0)) < rowBytes)
            throw py::value_error("out's rows must not overlap: row 1 starts " +
                                  std::to_string(data.strides(0)) + " bytes from row 0, within a row of " +
                                  std::to_string(rowBytes) + " bytes");
    }
    // An acquisition this Card started is read once it is over, never before.
    if (running_) WaitUntilOver(timeout, "read");
    const adccard::CardKind* const kind = kind_;
    // Reads into rows of `capacity` points, or says in `value` how many it needs.
    auto readInto = [kind](CADC& adc, Outcome& r, adc_ulong* row1, adc_ulong* row2, long long capacity) {
        const long long needed = std::max(adccard::PointsDelivered(*kind, adc.GetAdAcqlen()), 1LL);
        r.value = static_cast<unsigned long long>(needed);
        if (needed > capacity) return;
        r.status = adc.DataRead(row1, row2);
        r.delivered = std::clamp<long long>(adccard::PointsRead(adc, *kind), 0, needed);
    };
    std::shared_ptr<Outcome> o;
    if (!given) data = py::array_t<std::uint32_t>({py::ssize_t{2}, py::ssize_t(expected)});
    for (;;) {
        const long long capacity = data.shape(1);
        if (worker_->Inline()) {
            adc_ulong* const row1 = data.mutable_data(0, 0);
            adc_ulong* const row2 = data.mutable_data(1, 0);
            o = Run("read", [=](CADC& adc, Outcome& r) { readInto(adc, r, row1, row2, capacity); });
        } else {
            o = Run(
                "read",
                [=](CADC& adc, Outcome& r) {
                    const long long room = std::max(adccard::PointsDelivered(*kind, adc.GetAdAcqlen()), 1LL);
                    r.row1.assign(std::size_t(room), 0);
                    r.row2.assign(std::size_t(room), 0);
                    readInto(adc, r, r.row1.data(), r.row2.data(), room);
                },
                timeout);
        }
        // Not read: the library stored more points than the array holds.
        if (o->status == 0 && (long long)o->value > capacity && worker_->Inline()) {
            if (given)
                throw py::value_error("out holds " + std::to_string(capacity) +
                                      " points, the card delivers " + std::to_string(o->value));
            data = py::array_t<std::uint32_t>({py::ssize_t{2}, py::ssize_t(o->value)});
            continue;
        }
        break;
    }
    Check(*o, "read");
    const py::ssize_t delivered = py::ssize_t(o->delivered);
    if (!worker_->Inline()) {
        if (delivered > data.shape(1)) {
            if (given)
                throw py::value_error("out holds " + std::to_string(data.shape(1)) +
                                      " points, the card delivers " + std::to_string(delivered));
            data = py::array_t<std::uint32_t>({py::ssize_t{2}, delivered});
        }
        for (py::ssize_t row = 0; row < 2; ++row)
            std::memcpy(data.mutable_data(row, 0), (row == 0 ? o->row1 : o->row2).data(),
                        std::size_t(delivered) * sizeof(adc_ulong));
    }
    running_ = false;
    if (kind_->portCard && delivered > 0) {
        const adc_ulong floating = adccard::FloatingBusWord(*kind_);
        const adc_ulong* r1 = data.data(0, 0);
        const adc_ulong* r2 = data.data(1, 0);
        bool allOnes = true;
        for (py::ssize_t i = 0; i < delivered && allOnes; ++i)
            allOnes = r1[i] == floating && r2[i] == floating;
        if (allOnes) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "nothing answers at port 0x%X: every word reads all ones, as a bus with no card",
                          unsigned(port_));
            RaiseCardError(kAdcReadFailed, "read", text);
        }
    }
    if (delivered == data.shape(1)) return data;
    if (given)
        return data[py::make_tuple(py::slice(py::none(), py::none(), py::none()),
                                   py::slice(0, delivered, 1))];
    py::array_t<std::uint32_t> fewer({py::ssize_t{2}, delivered});
    for (py::ssize_t row = 0; row < 2; ++row)
        std::memcpy(fewer.mutable_data(row, 0), data.data(row, 0),
                    std::size_t(delivered) * sizeof(adc_ulong));
    return fewer;
}

void Card::Stop()
{
    const auto o = Run("stop", [](CADC& adc, Outcome& out) { out.status = adc.ADStop(); });
    Check(*o, "stop");
    if (adccard::StopEndsAcquisition(*kind_)) running_ = false;
}

void Card::StopAll()
{
    const auto o = Run("stop_all", [](CADC& adc, Outcome& out) { out.status = adc.ADStopAll(); });
    Check(*o, "stop_all");
    sensorOn_ = false;
    if (adccard::StopEndsAcquisition(*kind_)) running_ = false;
}

double Card::Temperature(py::handle sensorObject)
{
    RefuseIfClosed("temperature");
    static const char* const sensors = "adc.PT100 (201), adc.ANALOG (202) or adc.TSIC (203)";
    const long long sensor = IntegerIn(sensorObject, kAdcPt100, kAdcTsic, "sensor", sensors);
    const adccard::SensorKind* kind = adccard::SensorKindOf(int(sensor));
    if (!kind)
        throw py::value_error(std::string("sensor must be ") + sensors + ", not " + std::to_string(sensor));
    if (!TemperatureOn())
        RaiseCardError(kAdcNoTemperature, "temperature",
                       configured_ ? "the temperature measurement is off since stop_all(); configure() "
                                     "switches it on"
                                   : "the temperature measurement is off; configure() switches it on");
    const int code = kind->code;
    const auto o =
        Run("temperature", [=](CADC& adc, Outcome& out) { out.status = adc.ReadTem(out.celsius, code); });
    Check(*o, "temperature");
    // The span of this card's converter for the sensor (the legacy card's is its own).
    const adccard::SensorKind* const span = adccard::SensorOn(*kind_, code);
    if (span) kind = span;
    if (!adccard::ReadingInRange(*kind, o->celsius)) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "the %s reads %.3f degC, at or beyond the end of its range (%.3f to %.3f degC): the "
                      "sensor is saturated or not connected",
                      kind->title, double(o->celsius), double(kind->lowest), double(kind->highest));
        RaiseCardError(kAdcNoTemperature, "temperature", text);
    }
    return o->celsius;
}

bool Card::SwitchReady()
{
    const auto o = Run("switch_ready", [](CADC& adc, Outcome& out) { YesNo(out, adc.IsLSwitchReady()); });
    Check(*o, "switch_ready");
    return o->value == 1;
}

bool Card::SwitchSuccess(bool requireBit5)
{
    const auto o = Run("switch_success", [=](CADC& adc, Outcome& out) {
        YesNo(out, adc.IsLSwitchSuccess(requireBit5 ? 1 : 0));
    });
    Check(*o, "switch_success");
    return o->value == 1;
}

long long Card::ReadLine(int line)
{
    const LineInfo& info = LineAt(line);
    if (!info.read) throw py::value_error(std::string(info.name) + " cannot be read");
    const auto o =
        Run(info.name, [&info](CADC& adc, Outcome& out) { out.status = info.read(adc, out.value); });
    if (o->status != 0 && !kind_->peripheralLines)
        RaiseCardError(o->status, info.name, std::string("the ") + kind_->title + " has no peripheral lines");
    Check(*o, info.name, o->status == kAdcStopFailed ? "the card did not answer the request" : nullptr);
    // The relays read back three bytes; the top byte is not the card's.
    return std::strcmp(info.name, "relay") == 0 ? (long long)(o->value & 0xFFFFFF) : (long long)o->value;
}

void Card::WriteLine(int line, py::handle value)
{
    const LineInfo& info = LineAt(line);
    if (!info.write) throw py::value_error(std::string(info.name) + " cannot be written");
    char range[48];
    std::snprintf(range, sizeof range, "from 0 to 0x%llX (%d bits)", info.max, info.bits);
    const auto v = (unsigned long long)IntegerIn(value, 0, (long long)info.max, info.argument, range);
    const auto o = Run(info.name, [&info, v](CADC& adc, Outcome& out) { out.status = info.write(adc, v); });
    if (o->status != 0 && !kind_->peripheralLines)
        RaiseCardError(o->status, info.name, std::string("the ") + kind_->title + " has no peripheral lines");
    Check(*o, info.name, o->status == kAdcStopFailed ? "the card did not take the value" : nullptr);
}

void Card::Close()
{
    if (closed_) return;
    // An acquisition this Card started and left running is stopped; the card is
    // let go even when the stop fails.
    std::exception_ptr failure;
    // A call still held by a driver that does not answer would hold the stop too.
    const bool held = abandoned_ && !worker_->WaitFor(*abandoned_, Clock::now());
    if (running_ && configured_ && adccard::StopEndsAcquisition(*kind_) && !held) {
        try {
            Run(
                "close", [](CADC& adc, Outcome& out) { out.status = adc.ADStop(); }, 5.0);
        } catch (py::error_already_set& e) {
            if (!e.matches(PyExc_TimeoutError)) failure = std::current_exception();
        }
    }
    closed_ = true;
    running_ = false;
    sensorOn_ = false;
    PyThreadState* const state = PyEval_SaveThread();
    worker_.reset();
    PyEval_RestoreThread(state);
    if (failure) std::rethrow_exception(failure);
}

namespace {

// A member of Card as a function of a Card reference: pybind11 raises for an
// object that __new__ alone made, where a member pointer's `this` would be null.
template <auto M, class R, class... A>
auto Bound(R (Card::*)(A...))
{
    return [](Card& c, A... a) -> R { return (c.*M)(std::forward<A>(a)...); };
}
template <auto M, class R, class... A>
auto Bound(R (Card::*)(A...) const)
{
    return [](const Card& c, A... a) -> R { return (c.*M)(std::forward<A>(a)...); };
}
template <auto M>
auto On()
{
    return Bound<M>(M);
}

}  // namespace

void BindCard(py::module_& m)
{
    py::class_<Card>(m, "CardCore", "The card as adc.Card drives it; use adc.Card.")
        .def(py::init<py::handle, py::object>(), py::arg("card_type"), py::arg("platform"))
        .def("configure", On<&Card::Configure>(), py::arg("trigger"), py::arg("port"))
        .def("start", On<&Card::Start>(), py::arg("length"), py::arg("accumulations"), py::arg("trigger"),
             py::arg("port"))
        .def("is_over", On<&Card::IsOver>())
        .def("wait", On<&Card::Wait>(), py::arg("timeout"))
        .def("read", On<&Card::Read>(), py::arg("timeout"), py::arg("out"))
        .def("stop", On<&Card::Stop>())
        .def("stop_all", On<&Card::StopAll>())
        .def("temperature", On<&Card::Temperature>(), py::arg("sensor"))
        .def("switch_ready", On<&Card::SwitchReady>())
        .def("switch_success", On<&Card::SwitchSuccess>(), py::arg("require_position"))
        .def("read_line", On<&Card::ReadLine>(), py::arg("line"))
        .def("write_line", On<&Card::WriteLine>(), py::arg("line"), py::arg("value"))
        .def("close", On<&Card::Close>())
        .def_property_readonly("closed", On<&Card::Closed>())
        .def_property_readonly("card_type", On<&Card::CardType>())
        .def_property_readonly("kind_name", [](const Card& c) { return std::string(c.Kind().name); })
        .def_property_readonly("kind_title", [](const Card& c) { return std::string(c.Kind().title); })
        .def_property_readonly("platform", On<&Card::PlatformObject>())
        .def_property_readonly("length", On<&Card::Length>())
        .def_property_readonly("accumulations", On<&Card::Accumulations>())
        .def_property_readonly("trigger", On<&Card::Trigger>())
        .def_property_readonly("port", On<&Card::Port>())
        .def_property_readonly("bits", [](const Card& c) { return c.Kind().bits; })
        .def_property_readonly("configured", On<&Card::Configured>())
        .def_property_readonly("running", On<&Card::Running>())
        .def_property_readonly("temperature_on", On<&Card::TemperatureOn>());

    py::list lines;
    for (const LineInfo& l : kLines) lines.append(py::str(l.name));
    m.attr("LINES") = py::tuple(lines);
    // For the package's calls that check a timeout before they start anything.
    m.def(
        "_timeout", [](py::handle timeout) { return Timeout(timeout); }, py::arg("timeout"));
}

}  // namespace adcpython
