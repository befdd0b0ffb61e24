/*
 * Exposes the simulated cards to Python as objects whose world side can be set and whose received
 * settings can be read back. BindSim registers the common base first, then the WDM card, then the
 * port cards with the port space they attach to. Arguments arrive as wide integers or doubles, are
 * range checked and only then narrowed for the model. Property, ReadOnly and Guarded run their
 * calls under SimGuard, because a Card may be driving the same model from another thread while the
 * interpreter lock is released. Small wrapper structs remember values for reading back.
 */
#include "SimModule.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "AdcCodes.h"
#include "AdcPlatform.h"
#include "Arguments.h"
#include "DeviceAccess.h"
#include "IsaCardModel.h"
#include "LegacyCardModel.h"
#include "Platform.h"
#include "SimPortSpace.h"
#include "SimWdmCard.h"
#include "WdmCardCore.h"

namespace py = pybind11;

namespace adcpython {

namespace {

// The largest 32-bit value, held in a wider signed type so that a caller's number can be compared
// with it before it is narrowed.
constexpr long long kWord = 0xFFFFFFFF;

// The simulated WDM card with what its world side was last told, for reading back
// what the model itself does not report.
class WdmCard final : public Platform {
public:
    // The range check comes before the cast: a seed of 4294967296 would otherwise turn into 0 and
    // silently give another seed's data.
    explicit WdmCard(long long seed) : card(static_cast<std::uint32_t>(InRange(seed, 0, kWord, "seed"))) {}
    AdcPlatform& Get() override { return card.Platform(); }
    WdmCardModel& Model() { return card.Model(); }

    SimWdmCard card;
    // These starting values are not sent to the model at construction, so they have to agree with
    // the state the model itself starts in. After that the property setters write the copy here
    // and the model together.
    int sensor = kAdcPt100;
    double temperature = 25.0;
    int switchStatus = 0x20;
    bool corruptParity = false;
    bool present = true;
    bool keepLog = true;
};

// A port space with no device behind it: a WDM Card on it finds no card.
class NoDevices final : public DeviceAccess {
public:
    bool FindDevice(const AdcGuid&, unsigned long, char*, std::size_t) override
    {
        // The reason is remembered, not just the failure returned, because CardWorker asks the
        // device layer for its last failure after a failing status. That is how a WDM Card on a
        // port space comes to report NOT_FOUND.
        Failure none;
        none.reason = Failure::kNotFound;
        Remember(none);
        return false;
    }
    Handle Open(const char*) override { return nullptr; }
    bool Control(Handle, std::uint32_t, const void*, std::uint32_t, void*, std::uint32_t,
                 std::uint32_t& returned) override
    {
        // The count is an output the caller may look at whatever the result, so it is cleared
        // instead of being left as it was.
        returned = 0;
        return false;
    }
    bool Read(Handle, void*, std::uint32_t, std::uint32_t& got) override
    {
        got = 0;
        return false;
    }
    void Close(Handle) override {}
};

// Joins a simulated port space with a device layer that finds nothing, so the one platform object
// serves port cards and turns a WDM Card away with a reason.
class PortSpace final : public Platform {
public:
    PortSpace() : platform_(devices_, ports) {}
    AdcPlatform& Get() override { return platform_; }

    SimPortSpace ports;

private:
    NoDevices devices_;
    // Declared after the two objects it is built from: members are constructed in declaration
    // order and destroyed in reverse, so both exist before the platform does and outlast it.
    AdcPlatform platform_;
};

// Not a Platform itself: a Card reaches it through the PortSpace it is attached to. The seed is
// kept next to the model so that expected_data can compute the samples from it.
struct IsaCard {
    explicit IsaCard(long long s)
        : seed(static_cast<std::uint32_t>(InRange(s, 0, kWord, "seed"))), model(seed)
    {
    }
    // Has to stay declared before the model, whose initialiser reads it; in the other order the
    // model would be seeded from an uninitialised value.
    std::uint32_t seed;
    IsaCardModel model;
    int temperatureWord = 0;
    long long stateReads = 3;
    int runningState = 1;
};

// Keeps no seed, unlike IsaCard, since nothing here computes its data: an acquisition adds to
// whatever the memory already holds, so the seed and the settings alone do not give the result.
struct LegacyCard {
    explicit LegacyCard(long long seed) : model(static_cast<std::uint32_t>(InRange(seed, 0, kWord, "seed")))
    {
    }
    LegacyCardModel model;
    int temperatureRaw = 0;
    bool converterBit7 = false;
    bool opt = false;
    long long statusReads = 3;
};

int Sensor(long long sensor)
{
    // The comparison is made on the wide value. Narrowed first, 4294967497 (2^32 + 201) would pass
    // for 201.
    if (sensor != kAdcPt100 && sensor != kAdcAnalogChip && sensor != kAdcTsic)
        throw py::value_error("sensor must be adc.PT100 (201), adc.ANALOG (202) or adc.TSIC (203), not " +
                              std::to_string(sensor));
    return static_cast<int>(sensor);
}

// The simulators take the temperatures the driver's world side takes: those
// some sensor can present.
double Celsius(double celsius)
{
    // The limits are asked of the driver's own core instead of being repeated here, so the
    // simulators and the driver cannot drift apart.
    const double lowest = adccard::WdmCardCore::LowestTemperature();
    const double highest = adccard::WdmCardCore::HighestTemperature();
    // NaN compares false with both limits and would slip through the two range tests, which is why
    // finiteness is tested separately.
    if (!std::isfinite(celsius) || celsius < lowest || celsius > highest) {
        char text[160];
        std::snprintf(text, sizeof text, "temperature must be from %g to %g degrees Celsius, not %g", lowest,
                      highest, celsius);
        throw py::value_error(text);
    }
    return celsius;
}

// A card's duration is whole microseconds, as the driver's world side takes it.
constexpr double kLongestDuration = 4294.967295;

std::uint64_t DurationUs(double seconds)
{
    // The upper limit is 4294967295 microseconds, the largest count that fits in 32 bits. As with
    // temperatures, NaN needs the separate finiteness test.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > kLongestDuration) {
        char text[120];
        std::snprintf(text, sizeof text, "duration must be from 0 to %.6f seconds, not %g", kLongestDuration,
                      seconds);
        throw py::value_error(text);
    }
    // Rounds to the nearest microsecond, so that a product falling just below a whole number is
    // not cut down by one. 0.25 gives 250000; 0.0000004 gives 0, which is the setting that lets
    // polls end acquisitions again.
    return static_cast<std::uint64_t>(std::llround(seconds * 1e6));
}

// A card's moment in seconds of time.monotonic()'s clock; none before any.
std::optional<double> Moment(std::uint64_t us)
{
    // Zero is the model's mark for "none ended yet" and becomes None in Python. Otherwise
    // microseconds become seconds: 2500000 gives 2.5.
    if (us == 0) return std::nullopt;
    return double(us) / 1e6;
}

constexpr const char* kDurationDoc =
    R"doc(Acquisitions started from now on end this many seconds after their start
(whole microseconds), whatever the polls, as a real card ends; 0 (at first):
they end by polls again. A hold outlasts it.
)doc";
constexpr const char* kEndedAtDoc =
    R"doc(When the last acquisition that delivered its data ended, in seconds of
time.monotonic()'s clock (CLOCK_MONOTONIC), or None before any: for one with a
duration, its start plus the duration, however much later it was polled.
)doc";

// What an acquisition of `length` points over `accumulations` delivers from a
// card of `seed`, computed from the card's data rule rather than read.
template <class Point>
py::array_t<std::uint32_t> Truth(long long length, Point point)
{
    // The length is checked before the array is allocated, which bounds the two rows of 32-bit
    // words at 8 MiB. A length of 0 is accepted and gives an array of shape (2, 0).
    const auto n = py::ssize_t(InRange(length, 0, 1 << 20, "length"));
    py::array_t<std::uint32_t> data({py::ssize_t{2}, n});
    // One call of `point` fills a whole column: it receives references to the same index in both
    // rows and writes the two data words straight into the array.
    for (py::ssize_t i = 0; i < n; ++i)
        point(std::uint32_t(i), *data.mutable_data(0, i), *data.mutable_data(1, i));
    return data;
}

// A property of a simulator object whose getter and setter run under the lock;
// the setter takes a V from Python and checks it itself.
template <class V, class Cls, class Get, class Set>
void Property(Cls& cls, const char* name, Get get, Set set, const char* doc)
{
    using C = typename Cls::type;
    // pybind11 converts the incoming value before the setter's body runs and the result after the
    // getter has returned, so the simulators' lock covers C++ work alone. This matters because a
    // thread holding the interpreter lock may be waiting for that lock. A range error thrown by a
    // setter releases the lock on its way out, before it becomes a Python exception.
    cls.def_property(
        name,
        [get](C& self) {
            const SimGuard held;
            return get(self);
        },
        [set](C& self, V value) {
            // Taken before `set` runs, so that a setter which updates both the remembered copy and
            // the model appears as one step to a Card on another thread.
            const SimGuard held;
            set(self, value);
        },
        doc);
}

template <class Cls, class Get>
void ReadOnly(Cls& cls, const char* name, Get get, const char* doc)
{
    using C = typename Cls::type;
    // With no setter registered, assigning to the attribute from Python raises AttributeError. The
    // lambda returns by value, so what Python receives is not tied to the model after the lock is
    // released.
    cls.def_property_readonly(
        name,
        [get](C& self) {
            const SimGuard held;
            return get(self);
        },
        doc);
}

// A method for Python that runs `f` with the simulators' lock held.
template <class R, class... A>
auto Guarded(R (*f)(A...))
{
    // Takes a plain function pointer because R and A can be deduced from one; that is why callers
    // write a unary plus before their lambda. The wrapper repeats the exact parameter types, so
    // pybind11 still sees the card as a reference and converts arguments before the lock is taken.
    return [f](A... args) -> R {
        const SimGuard held;
        return f(std::forward<A>(args)...);
    };
}

// `duration` and `ended_at` of a simulated card, whose model `model` gives.
template <class Cls, class Model>
void BindTime(Cls& cls, Model model)
{
    using C = typename Cls::type;
    // The range check is an argument of the model's setter, so a refused duration never reaches
    // the model and the earlier one stays in force. Reading gives the rounded value back: 1500000
    // microseconds read as 1.5.
    Property<double>(
        cls, "duration", [model](C& c) { return double(model(c).DurationUs()) / 1e6; },
        [model](C& c, double seconds) { model(c).SetDurationUs(DurationUs(seconds)); }, kDurationDoc);
    ReadOnly(
        cls, "ended_at", [model](C& c) { return Moment(model(c).EndedAt()); }, kEndedAtDoc);
}

std::string DescribeRequest(const CardRequest& r) { return WdmCardModel::Describe(r); }

void BindWdmCard(py::module_& sim)
{
    // Registered ahead of the card class so that the type is known to pybind11 when the card's log
    // method is defined and its signature text is written.
    py::class_<CardRequest>(sim, "Request",
                            R"doc(One request the simulated WDM card's driver received, from WdmCard.log.
str() describes it as people read it ("sample length 128", "start",
"read data 1024 bytes", with " (refused)" when the driver refused it).
)doc")
        .def_readonly("read", &CardRequest::read, "True for a data read, False for a control request.")
        .def_readonly("code", &CardRequest::code, "The control code (0 for a read).")
        .def_property_readonly(
            "data",
            [](const CardRequest& r) {
                // The size is passed explicitly, so zero bytes inside the input do not end it
                // early. The bytes object owns a copy and stays valid after the request is gone.
                return py::bytes(reinterpret_cast<const char*>(r.in.data()), r.in.size());
            },
            "The input bytes of a control request.")
        .def_readonly("out_capacity", &CardRequest::outCapacity,
                      "The room given for the answer, or the bytes a read asked for.")
        .def_readonly("refused", &CardRequest::refused, "True when the driver refused the request.")
        .def("__str__", &DescribeRequest)
        .def("__repr__",
             [](const CardRequest& r) { return "<adc.sim.Request '" + DescribeRequest(r) + "'>"; });

    py::class_<WdmCard, Platform> card(
        sim, "WdmCard", R"doc(The simulated WDM card with its driver, in this process: a platform for
adc.Card (adc.WDM). Its data are seeded and accumulated, the same for the
same seed as the card library reads them in C++.

WdmCard(seed=1)

The world side sets what the instrument presents (sensor, temperature,
switch_status, key, power_monitor), when acquisitions end (complete_after,
hold, fire) and how the driver fails (refuse_request, refuse_code,
refuse_reads, present), and reads back what the card was told
(sample_length, acc_count, leds, relays, ... and the request log).

    wdm = adc.sim.WdmCard(seed=7)
    wdm.temperature = 31.5
    card = adc.Card(platform=wdm)
)doc");
    card.def(py::init<long long>(), py::arg("seed") = 1)
        .def_property_readonly(
            "seed", [](WdmCard& w) { return w.Model().Seed(); }, "The seed of the card's data.")
        .def(
            "expected_data",
            [](WdmCard& w, long long length, long long accumulations) {
                const std::uint32_t seed = w.Model().Seed();
                // The upper limit is one above the largest 16-bit value because the card runs one
                // accumulation more than the count it is sent: 65536 here corresponds to a count
                // of 65535.
                const auto a = std::uint32_t(InRange(accumulations, 1, 65536, "accumulations"));
                // Point is static and works from the seed passed in, so computing the expected
                // data neither starts an acquisition nor disturbs one that is running.
                return Truth(length, [&](std::uint32_t i, std::uint32_t& w1, std::uint32_t& w2) {
                    WdmCardModel::Point(seed, i, a, w1, w2);
                });
            },
            py::arg("length"), py::arg("accumulations"),
            R"doc(The data an acquisition of `length` points, each accumulated `accumulations`
times as the card runs them, delivers: a (2, length) uint32 array computed
from the card's data rule, to check what a Card reads against.
)doc");

    Property<long long>(
        card, "sensor", [](WdmCard& w) { return w.sensor; },
        [](WdmCard& w, long long sensor) {
            // Sensor throws before the assignment takes place, so a refused value leaves the
            // remembered sensor and the model's in agreement. The other setters that keep a copy
            // follow the same order: check, remember, then tell the model.
            w.sensor = Sensor(sensor);
            w.Model().SetSensor(static_cast<TemperatureSensor>(sensor));
        },
        "The temperature sensor fitted: adc.PT100 (the default), adc.ANALOG or adc.TSIC.");
    Property<double>(
        card, "temperature", [](WdmCard& w) { return w.temperature; },
        [](WdmCard& w, double celsius) {
            // The copy keeps the degrees as asked for. The converter has limited resolution, so
            // what a Card measures can differ slightly from this value.
            w.temperature = Celsius(celsius);
            w.Model().SetTemperature(celsius);
        },
        R"doc(The temperature the sensor sees, in degrees Celsius (25 at first); the card
delivers the raw reading nearest to it for the fitted sensor.
)doc");
    Property<long long>(
        card, "raw_temperature", [](WdmCard& w) { return w.Model().RawTemperature(); },
        [](WdmCard& w, long long word) {
            // The remembered temperature is left alone: after temperature = 31.5 and
            // raw_temperature = 0, reading temperature still gives 31.5 although the card answers
            // 0.
            w.Model().SetRawTemperature(std::uint32_t(InRange(word, 0, kWord, "raw_temperature")));
        },
        R"doc(The exact 32-bit word the card's temperature request answers. Reading gives
what the converter delivers now; writing fixes the word until temperature is
set again.
)doc");
    Property<bool>(
        card, "corrupt_parity", [](WdmCard& w) { return w.corruptParity; },
        [](WdmCard& w, bool corrupt) {
            w.corruptParity = corrupt;
            w.Model().CorruptParity(corrupt);
        },
        "True: the digital chip's parity bits arrive inverted, as on a disturbed line.");
    Property<long long>(
        card, "switch_status", [](WdmCard& w) { return w.switchStatus; },
        [](WdmCard& w, long long status) {
            // Checked as a wide integer before it becomes a byte; 256 would otherwise turn into 0.
            w.switchStatus = int(InRange(status, 0, 0xFF, "switch_status"));
            w.Model().SetSwitchStatus(std::uint8_t(status));
        },
        "The optical switch's status byte the card reports (0x20 at first).");
    // Read from the model and not from a copy, because a Card can write these lines as well and a
    // remembered value would then be stale. The power monitor works the same way.
    Property<long long>(
        card, "key", [](WdmCard& w) { return w.Model().Key(); },
        [](WdmCard& w, long long key) { w.Model().SetKey(std::uint8_t(InRange(key, 0, 0xFF, "key"))); },
        "The key lines: as the instrument sets them, or as the card last wrote them.");
    Property<long long>(
        card, "power_monitor", [](WdmCard& w) { return w.Model().PwrMon(); },
        [](WdmCard& w, long long value) {
            w.Model().SetPwrMon(std::uint8_t(InRange(value, 0, 0xFF, "power_monitor")));
        },
        "The power-monitor lines: as the instrument sets them, or as the card last wrote them.");
    Property<bool>(
        card, "present", [](WdmCard& w) { return w.present; },
        [](WdmCard& w, bool present) {
            w.present = present;
            // Absence is a matter for the driver, where devices are looked for, and not for the
            // card model, which keeps its state while the card is absent.
            w.card.Driver().SetPresent(present);
        },
        R"doc(False: the card is absent, so a Card created for it finds no device (its
configure() and start() raise adc.CardError). Cards that already opened it
keep working.
)doc");
    Property<bool>(
        card, "keep_log", [](WdmCard& w) { return w.keepLog; },
        [](WdmCard& w, bool keep) {
            w.keepLog = keep;
            w.Model().KeepLog(keep);
        },
        "Whether requests go into log (True at first); a long-running user turns it off.");

    card.def("complete_after", Guarded(+[](WdmCard& w, long long polls) {
                 // The number arrives as a long long, so a negative count is caught here;
                 // converted straight to unsigned, -1 would become a very long wait of 4294967295
                 // polls.
                 const auto n = unsigned(InRange(polls, 0, UINT32_MAX, "polls"));
                 w.Model().CompleteAfterPolls(n);
             }),
             py::arg("polls"),
             R"doc(Acquisitions end at the polls-th state poll after their start (0: at once;
3 at first), unless a duration is set. Ends a hold().
)doc")
        .def("hold", Guarded(+[](WdmCard& w) { w.Model().HoldAcquisitions(); }),
             "Acquisitions run until fire(), whatever the polls and the duration.")
        .def("fire", Guarded(+[](WdmCard& w) { w.Model().FireAcquisition(); }),
             "Ends the running acquisition now, with its data.")
        .def("refuse_request", Guarded(+[](WdmCard& w, long long n) {
                 // Counted from now and starting at 1, so 2 lets the next request through and
                 // refuses the one after it. The port space's refuse_access differs: it takes an
                 // absolute number starting at 0.
                 const auto number = unsigned(InRange(n, 0, UINT32_MAX, "n"));
                 w.Model().RefuseRequest(number);
             }),
             py::arg("n"), R"doc(The driver refuses the n-th request from now (1: the next one); control
requests and data reads count alike. 0 takes the choice back.
)doc")
        .def("refuse_code", Guarded(+[](WdmCard& w, long long code) {
                 const auto c = std::uint32_t(InRange(code, 0, kWord, "code"));
                 w.Model().RefuseCode(c);
             }),
             py::arg("code"), "The driver refuses every request of this control code from now on.")
        .def("refuse_reads", Guarded(+[](WdmCard& w, bool refuse) { w.Model().RefuseReads(refuse); }),
             py::arg("refuse") = true, "The driver refuses every data read (or, with False, none).")
        .def("log", Guarded(+[](WdmCard& w) { return w.Model().Log(); }),
             "The requests the driver received since the start or clear_log(), oldest first.")
        .def("clear_log", Guarded(+[](WdmCard& w) { w.Model().ClearLog(); }), "Empties the request log.");

    // The explicit reference return type is essential: without it the lambda would return a copy
    // of the model, and setting a duration would change that copy and not the card.
    BindTime(card, [](WdmCard& w) -> WdmCardModel& { return w.Model(); });
    ReadOnly(
        card, "running", [](WdmCard& w) { return w.Model().Running(); }, "True while an acquisition runs.");
    ReadOnly(
        card, "acquisitions", [](WdmCard& w) { return w.Model().Acquisitions(); },
        "How many acquisitions ended with their data.");
    ReadOnly(
        card, "trigger_setting",
        [](WdmCard& w) -> std::optional<bool> {
            // Three states arrive in one int: negative for nothing sent, 1 for set, anything else
            // for clear. The return type is spelled out because the two returns differ in type,
            // and the optional reaches Python as None, True or False.
            const int t = w.Model().TriggerSetting();
            if (t < 0) return std::nullopt;
            return t == 1;
        },
        "The trigger selection the card was sent: None before any, else True (set) or False (clear).");
    ReadOnly(
        card, "sample_length", [](WdmCard& w) { return w.Model().SampleLength(); },
        "The sample length the card was sent.");
    ReadOnly(
        card, "acc_count", [](WdmCard& w) { return w.Model().AccCount(); },
        "The accumulation count the card was sent (it runs one more).");
    ReadOnly(
        card, "sync_divider", [](WdmCard& w) { return w.Model().SyncDivider(); },
        "The sync divider the card was sent.");
    ReadOnly(
        card, "refresh_time", [](WdmCard& w) { return w.Model().RefreshTime(); },
        "The temperature converter's refresh time the card was sent.");
    ReadOnly(
        card, "temperature_on", [](WdmCard& w) { return w.Model().TemperatureOn(); },
        "True while the card's temperature measurement is switched on.");
    ReadOnly(
        card, "switch_setting", [](WdmCard& w) { return w.Model().SwitchSetting(); },
        "The optical switch position the card was last sent.");
    ReadOnly(
        card, "leds", [](WdmCard& w) { return w.Model().Leds(); }, "The LEDs as the card last wrote them.");
    ReadOnly(
        card, "relays", [](WdmCard& w) { return w.Model().Relays(); },
        "The relays as the card last wrote them, all 32 bits.");
    ReadOnly(
        card, "open_handles", [](WdmCard& w) { return w.card.Driver().OpenHandles(); },
        "How many handles to the card are open (one per Card that found it).");
}

// Registers the two port cards and the space that joins them to a Card. The cards are not
// platforms, so attaching comes first: a script creates a card, attaches it to a PortSpace and
// gives that PortSpace to adc.Card.
void BindPortCards(py::module_& sim)
{
    py::class_<SimPortSpace::Access>(sim, "Access", "One port access of PortSpace.log.")
        .def_readonly("port", &SimPortSpace::Access::port, "The port address.")
        .def_readonly("value", &SimPortSpace::Access::value, "The byte written or read (0 when refused).")
        .def_readonly("write", &SimPortSpace::Access::write, "True for a write, False for a read.")
        .def_readonly("refused", &SimPortSpace::Access::refused, "True when the access was refused.")
        .def("__repr__", [](const SimPortSpace::Access& a) {
            char text[80];
            // The fields are widened to unsigned to match the %X conversions. A write of 5 to port
            // 0x243 reads "<adc.sim.Access out 0x0243 0x05>".
            std::snprintf(text, sizeof text, "<adc.sim.Access %s 0x%04X 0x%02X%s>", a.write ? "out" : "in",
                          unsigned(a.port), unsigned(a.value), a.refused ? " refused" : "");
            return std::string(text);
        });

    py::class_<IsaCard> isa(sim, "IsaCard",
                            R"doc(The simulated ISA register card: 28 byte registers, attached to a PortSpace
at its port base. Its data are seeded and accumulated.

IsaCard(seed=1)
)doc");
    isa.def(py::init<long long>(), py::arg("seed") = 1)
        .def(
            "expected_data",
            [](IsaCard& c, long long length, long long accumulations) {
                // Ends at 65535, one lower than for the WDM card: here the number is the
                // multiplier itself, with no extra accumulation added by the card.
                const auto a = std::uint32_t(InRange(accumulations, 1, 65535, "accumulations"));
                return Truth(length, [&](std::uint32_t i, std::uint32_t& w1, std::uint32_t& w2) {
                    // The same sample is added in each accumulation, so the sum is a plain
                    // product: a sample of 100 over 3 accumulations gives 300. The second argument
                    // selects the data word, 0 for the first row and 1 for the second.
                    w1 = a * IsaCardModel::Sample(c.seed, 0, i);
                    w2 = a * IsaCardModel::Sample(c.seed, 1, i);
                });
            },
            py::arg("length"), py::arg("accumulations"),
            R"doc(The data an acquisition of `length` points over `accumulations` delivers:
a (2, length) uint32 array computed from the card's data rule.
)doc");
    Property<long long>(
        isa, "temperature_word", [](IsaCard& c) { return c.temperatureWord; },
        [](IsaCard& c, long long word) {
            c.temperatureWord = int(InRange(word, 0, 0xFFFF, "temperature_word"));
            c.model.SetTemperatureWord(std::uint16_t(word));
        },
        "The 16-bit temperature word the card's converter delivers (0 at first).");
    isa.def("set_temperature", Guarded(+[](IsaCard& c, double celsius, long long sensor) {
                // A throwaway WDM model serves as the converter, so both kinds of card share one
                // conversion and no WdmCard of the caller's is touched. It is given the sensor
                // first and then the temperature, and both checks can throw before this card's
                // word has changed.
                WdmCardModel converter;
                converter.SetSensor(static_cast<TemperatureSensor>(Sensor(sensor)));
                converter.SetTemperature(Celsius(celsius));
                // Keeps the low 16 bits, the width of this card's temperature word: a reading of
                // 0x12345 would be stored as 0x2345. The copy is updated too, so temperature_word
                // reads back what was set.
                c.temperatureWord = int(converter.RawTemperature() & 0xFFFF);
                c.model.SetTemperatureWord(std::uint16_t(c.temperatureWord));
            }),
            py::arg("celsius"), py::arg("sensor") = kAdcPt100,
            R"doc(Sets temperature_word to the reading nearest to `celsius` for the given
sensor (adc.PT100, adc.ANALOG or adc.TSIC), as the WDM card converts it.
)doc");
    Property<long long>(
        isa, "state_reads_until_over", [](IsaCard& c) { return c.stateReads; },
        [](IsaCard& c, long long reads) {
            // Zero is allowed and is a mode of its own, not "at once" as it is for the WDM card's
            // complete_after: the acquisition then waits for end_acquisition().
            c.stateReads = InRange(reads, 0, kWord, "state_reads_until_over");
            c.model.SetStateReadsUntilOver(std::uint32_t(reads));
        },
        "An acquisition ends at this read of its state register (3 at first), unless a duration is set; "
        "0: only end_acquisition() ends it, whatever the duration.");
    Property<long long>(
        isa, "running_state", [](IsaCard& c) { return c.runningState; },
        [](IsaCard& c, long long state) {
            c.runningState = int(InRange(state, 1, 0xFF, "running_state"));
            c.model.SetRunningState(std::uint8_t(state));
        },
        "What the state register answers while an acquisition runs (1 at first).");
    BindTime(isa, [](IsaCard& c) -> IsaCardModel& { return c.model; });
    isa.def("end_acquisition", Guarded(+[](IsaCard& c) { c.model.EndAcquisition(); }),
            "Ends the running acquisition now, with its data.")
        .def("set_gpio_inputs", Guarded(+[](IsaCard& c, long long mask, long long levels) {
                 const auto m = std::uint8_t(InRange(mask, 0, 0xFF, "mask"));
                 const auto l = std::uint8_t(InRange(levels, 0, 0xFF, "levels"));
                 c.model.SetGpioInputs(m, l);
             }),
             py::arg("mask"), py::arg("levels"), "The GPIO lines in `mask` read as `levels` from the world.")
        .def("register", Guarded(+[](IsaCard& c, long long r) {
                 // The limit comes from the model's own register count, so an index past the last
                 // register is refused here and the two cannot disagree if the count changes.
                 const auto index = unsigned(InRange(r, 0, IsaCardModel::kRegisters - 1, "register"));
                 return c.model.Register(index);
             }),
             py::arg("index"), "The byte register `index` (0..27) holds.");
    ReadOnly(
        isa, "running", [](IsaCard& c) { return c.model.Running(); }, "True while an acquisition runs.");
    ReadOnly(
        isa, "acquisitions", [](IsaCard& c) { return c.model.Acquisitions(); },
        "How many acquisitions ended with their data.");
    ReadOnly(
        isa, "sample_length_registers", [](IsaCard& c) { return c.model.SampleLengthRegisters(); },
        "The sample length registers 3-4 as written.");
    ReadOnly(
        isa, "acc_count_registers", [](IsaCard& c) { return c.model.AccCountRegisters(); },
        "The accumulation count registers 5-6 as written.");
    ReadOnly(
        isa, "syn_divider", [](IsaCard& c) { return c.model.SynDivider(); },
        "The sync divider registers 7-9 as written.");
    ReadOnly(
        isa, "leds", [](IsaCard& c) { return c.model.Leds(); }, "The LED register.");
    ReadOnly(
        isa, "gpio_outputs", [](IsaCard& c) { return c.model.GpioOutputs(); }, "The GPIO output register.");

    py::class_<LegacyCard> legacy(
        sim, "LegacyCard", R"doc(The simulated legacy port card: 21 ports, attached to a PortSpace at its
port base. Its memory holds seeded garbage at power-on, to which every
acquisition adds its seeded samples.

LegacyCard(seed=1)
)doc");
    legacy.def(py::init<long long>(), py::arg("seed") = 1);
    Property<long long>(
        legacy, "temperature_raw", [](LegacyCard& c) { return c.temperatureRaw; },
        [](LegacyCard& c, long long raw) {
            // 0x3FF is 1023, the largest value ten bits can hold, so no bit beyond the converter's
            // reading is passed to the model.
            c.temperatureRaw = int(InRange(raw, 0, 0x3FF, "temperature_raw"));
            c.model.SetTemperatureRaw(std::uint16_t(raw));
        },
        "The PT100 converter's 10-bit reading (0 at first).");
    legacy.def("set_temperature", Guarded(+[](LegacyCard& c, double celsius) {
                   // The degrees are checked against the same limits as for the other cards, then
                   // converted by this card's own rule, unlike IsaCard, which borrows the WDM
                   // conversion. The result goes into the copy and the model alike.
                   const std::uint16_t raw = LegacyCardModel::RawForCelsius(Celsius(celsius));
                   c.temperatureRaw = raw;
                   c.model.SetTemperatureRaw(raw);
               }),
               py::arg("celsius"), "Sets temperature_raw to the reading nearest to `celsius`.");
    Property<bool>(
        legacy, "converter_bit7", [](LegacyCard& c) { return c.converterBit7; },
        [](LegacyCard& c, bool on) {
            c.converterBit7 = on;
            c.model.SetConverterBit7(on);
        },
        "Bit 7 of the converter's port, as the world sets it.");
    Property<bool>(
        legacy, "opt", [](LegacyCard& c) { return c.opt; },
        [](LegacyCard& c, bool on) {
            c.opt = on;
            c.model.SetOpt(on);
        },
        "The OPT status bit, as the world sets it.");
    Property<long long>(
        legacy, "status_reads_until_over", [](LegacyCard& c) { return c.statusReads; },
        [](LegacyCard& c, long long reads) {
            c.statusReads = InRange(reads, 0, kWord, "status_reads_until_over");
            c.model.SetStatusReadsUntilOver(std::uint32_t(reads));
        },
        "An acquisition ends at this status read (3 at first), unless a duration is set; "
        "0: only end_acquisition() ends it, whatever the duration.");
    BindTime(legacy, [](LegacyCard& c) -> LegacyCardModel& { return c.model; });
    legacy
        .def("end_acquisition", Guarded(+[](LegacyCard& c) { c.model.EndAcquisition(); }),
             "Ends the running acquisition now, with its data.")
        .def("relay_on", Guarded(+[](LegacyCard& c, long long k) {
                 // Relays are numbered from 1 here, while `relays` packs them from bit 0: relay 3
                 // is bit 2, so with it alone switched on `relays` reads 0x004.
                 const int relay = int(InRange(k, 1, 10, "relay"));
                 return c.model.RelayOn(relay);
             }),
             py::arg("relay"), "True when relay `relay` (1..10) is on.")
        .def("word", Guarded(+[](LegacyCard& c, long long word, long long address) {
                 const int w = int(InRange(word, 0, 1, "word"));
                 // Limited by the model's memory size, not by the length of the last acquisition,
                 // so points that no acquisition has written can be read as well.
                 const auto a =
                     std::uint32_t(InRange(address, 0, LegacyCardModel::kMemoryPoints - 1, "address"));
                 return c.model.Word(w, a);
             }),
             py::arg("word"), py::arg("address"), "Data word `word` (0 or 1) at memory address `address`.");
    ReadOnly(
        legacy, "running", [](LegacyCard& c) { return c.model.Running(); },
        "True while an acquisition runs.");
    ReadOnly(
        legacy, "relays", [](LegacyCard& c) { return c.model.Relays(); },
        "The ten relays latched, relay k as bit k - 1.");
    ReadOnly(
        legacy, "sample_span_register", [](LegacyCard& c) { return c.model.SampleSpanRegister(); },
        "The sample span registers as written.");
    ReadOnly(
        legacy, "times_register", [](LegacyCard& c) { return c.model.TimesRegister(); },
        "The accumulation times registers as written.");
    ReadOnly(
        legacy, "conversions", [](LegacyCard& c) { return c.model.Conversions(); },
        "How many temperature conversions the card made.");

    py::class_<PortSpace, Platform> ports(
        sim, "PortSpace", R"doc(A simulated I/O port space: a platform for adc.Card (adc.ISA, adc.LEGACY).
Port cards attach at their port base; a port no card claims reads 0xFF. The
world side refuses accesses by their number and logs them.

    ports = adc.sim.PortSpace()
    isa = adc.sim.IsaCard(seed=1)
    ports.attach(isa, base=0x240)
    card = adc.Card(adc.ISA, platform=ports)

A WDM Card on a PortSpace finds no card.
)doc");
    ports.def(py::init<>());
    ports
        .def("attach", Guarded(+[](PortSpace& p, IsaCard& c, long long base) {
                 // Checked before narrowing, since a base of 0x10240 would otherwise wrap to 0x240
                 // and attach the card at an address the caller did not ask for.
                 const auto b = std::uint16_t(InRange(base, 0, 0xFFFF, "base"));
                 // The port space is handed a reference to the model inside the Python-owned card,
                 // which is why the binding adds keep_alive: the card must not be collected while
                 // attached. With 28 registers, a base of 0x240 claims ports 0x240 to 0x25B.
                 p.ports.Attach(c.model, b, IsaCardModel::kRegisters);
             }),
             py::arg("card"), py::arg("base") = 0x240, py::keep_alive<1, 2>(),
             "Attaches `card` at port `base`; the port space keeps it alive.")
        .def("attach", Guarded(+[](PortSpace& p, LegacyCard& c, long long base) {
                 const auto b = std::uint16_t(InRange(base, 0, 0xFFFF, "base"));
                 // A second overload under the same name; pybind11 picks one by the type of the
                 // card passed. This card claims 21 ports, so a base of 0x240 reaches up to 0x254.
                 // Detaching does not undo keep_alive: the card lives on until the port space
                 // goes.
                 p.ports.Attach(c.model, b, LegacyCardModel::kPorts);
             }),
             py::arg("card"), py::arg("base") = 0x240, py::keep_alive<1, 2>())
        .def("detach", Guarded(+[](PortSpace& p, IsaCard& c) { p.ports.Detach(c.model); }), py::arg("card"),
             "Takes `card` off the port space.")
        .def("detach", Guarded(+[](PortSpace& p, LegacyCard& c) { p.ports.Detach(c.model); }),
             py::arg("card"))
        .def("refuse_access", Guarded(+[](PortSpace& p, long long n) {
                 // An absolute number, not a distance from now: to refuse the next access pass
                 // access_count, and to refuse the one after it pass access_count + 1. The upper
                 // limit is the largest value the signed argument can carry.
                 const auto number = std::uint64_t(InRange(n, 0, INT64_MAX, "n"));
                 p.ports.RefuseAccess(number);
             }),
             py::arg("n"), R"doc(Refuses the one access of number n; accesses are numbered from 0 in the order
they are made (access_count is the number of the next one).
)doc")
        .def("refuse_from", Guarded(+[](PortSpace& p, long long n) {
                 // Uses the same numbering as refuse_access, so a start of 0 refuses accesses from
                 // the very first, and access_count refuses from the next one on.
                 const auto number = std::uint64_t(InRange(n, 0, INT64_MAX, "n"));
                 p.ports.RefuseFrom(number);
             }),
             py::arg("n"), "Refuses access n and every later one.")
        .def("refuse_none", Guarded(+[](PortSpace& p) { p.ports.RefuseNone(); }), "Takes back every refusal.")
        .def("log", Guarded(+[](PortSpace& p) { return p.ports.Log(); }),
             "The accesses made while logging was on, oldest first.")
        .def("clear_log", Guarded(+[](PortSpace& p) { p.ports.ClearLog(); }), "Empties the access log.");
    // Refused accesses advance this number too, so a number worked out for refuse_access stays
    // right even when earlier accesses were refused.
    ReadOnly(
        ports, "access_count", [](PortSpace& p) { return p.ports.AccessCount(); },
        "The number of accesses made, refused ones included.");
    ReadOnly(
        ports, "refused_count", [](PortSpace& p) { return p.ports.RefusedCount(); },
        "The number of accesses refused.");
    // No copy is kept for this one, as the port space reports the setting itself.
    Property<bool>(
        ports, "logging", [](PortSpace& p) { return p.ports.Logging(); },
        [](PortSpace& p, bool on) { p.ports.SetLogging(on); },
        "Whether accesses go into log (False at first).");
}

}  // namespace

void BindSim(py::module_& sim)
{
    // Has to come before the two calls below: pybind11 refuses to register a class whose C++ base
    // it does not know yet, and importing the module would fail. No constructor is bound, so
    // Python code gets a Platform only through WdmCard or PortSpace.
    py::class_<Platform>(sim, "Platform",
                         R"doc(What adc.Card runs on in place of the system's own card: WdmCard and
PortSpace are platforms.
)doc");
    BindWdmCard(sim);
    BindPortCards(sim);
}

}  // namespace adcpython
