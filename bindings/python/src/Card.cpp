#include "Card.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>

#include "AdcCodes.h"
#include "AdcPlatform.h"
#include "Arguments.h"
#include "CardError.h"

namespace py = pybind11;

namespace adcpython {

static_assert(std::is_same_v<adc_ulong, std::uint32_t>, "the arrays are numpy's uint32");

namespace {

char Trigmode(long long trigger) { return static_cast<char>(InRange(trigger, 0, 255, "trigger")); }
int Port(long long port) { return static_cast<int>(InRange(port, 0, 0xFFFF, "port")); }

const char* CardName(int type)
{
    return type == kAdcLegacyCard ? "LEGACY" : type == kAdcIsaCard ? "ISA" : "WDM";
}

}  // namespace

Card::Card(long long cardType, py::object platform) : platform_(std::move(platform))
{
    if (cardType != kAdcWdmCard && cardType != kAdcIsaCard && cardType != kAdcLegacyCard)
        throw py::value_error("card_type must be adc.WDM (303), adc.ISA (302) or adc.LEGACY (301), not " +
                              std::to_string(cardType));
    type_ = static_cast<int>(cardType);
    if (platform_.is_none()) {
        lock_ = &own_;
        adc_ = std::make_unique<CADC>(AdcPlatform::System(), type_);
        return;
    }
    if (!py::isinstance<Platform>(platform_))
        throw py::type_error("platform must be an adc.sim.WdmCard, an adc.sim.PortSpace or None, not " +
                             py::str(py::type::handle_of(platform_).attr("__name__")).cast<std::string>());
    lock_ = &SimLock();
    adc_ = std::make_unique<CADC>(platform_.cast<Platform&>().Get(), type_);
}

Card::~Card()
{
    // Closing the device talks to the platform, which a waiting Card may be polling.
    const auto held = Lock();
    adc_.reset();
}

bool Card::YesNo(int answer, const char* operation)
{
    if (answer != 0 && answer != 1) Check(answer, operation);
    return answer == 1;
}

void Card::Configure(long long trigger, long long port)
{
    const char mode = Trigmode(trigger);
    const int base = Port(port);
    Check(Locked([&](CADC& adc) { return adc.ADConfig(mode, base, type_); }), "configure");
}

void Card::Start(long long length, long long accumulations, long long trigger, long long port)
{
    const auto points = static_cast<adc_long>(InRange(length, 1, INT32_MAX, "length"));
    const auto times = static_cast<adc_long>(InRange(accumulations, 1, INT32_MAX, "accumulations"));
    const char mode = Trigmode(trigger);
    const int base = Port(port);
    Check(Locked([&](CADC& adc) { return adc.ADStart(mode, points, times, base, type_); }), "start");
}

bool Card::IsOver()
{
    return YesNo(Locked([](CADC& adc) { return adc.IsAcqOver(); }), "is_over");
}

void Card::Wait(std::optional<double> timeout)
{
    if (timeout && !(*timeout >= 0.0))
        throw py::value_error("timeout must be a number of seconds from 0 on, or None");
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // Short pauses first, so that a quick acquisition is seen at once; a long one
    // costs a poll every few milliseconds.
    std::chrono::duration<double> pause = std::chrono::microseconds(50);
    const std::chrono::duration<double> longest = std::chrono::milliseconds(2);
    for (;;) {
        int over;
        bool late = false;
        {
            py::gil_scoped_release released;
            over = Locked([](CADC& adc) { return adc.IsAcqOver(); });
            if (over == 0) {
                const double left =
                    timeout ? *timeout - std::chrono::duration<double>(Clock::now() - start).count()
                            : pause.count();
                if (left <= 0)
                    late = true;
                else
                    std::this_thread::sleep_for(std::min(pause, std::chrono::duration<double>(left)));
            }
        }
        if (YesNo(over, "wait")) return;
        // Ctrl-C (and any other signal handler's exception) ends the wait.
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        if (late) {
            char text[96];
            std::snprintf(text, sizeof text, "the acquisition did not end within %g s", *timeout);
            RaiseTimeout(text);
        }
        pause = std::min(pause * 2, longest);
    }
}

py::array_t<std::uint32_t> Card::Read()
{
    // Both arrays must hold the stored length (one word at least). The array is
    // made without the card's lock, which no call into Python may hold; should
    // another thread start another length meanwhile, it is made again.
    const auto room = [](CADC& adc) { return py::ssize_t{std::max<adc_long>(adc.GetAdAcqlen(), 1)}; };
    py::array_t<std::uint32_t> data;
    py::ssize_t delivered = -1;
    int status = 0;
    while (delivered < 0) {
        const py::ssize_t points = Locked(room);
        data = py::array_t<std::uint32_t>({py::ssize_t{2}, points});
        Locked([&](CADC& adc) {
            if (room(adc) != points) return;
            status = adc.DataRead(data.mutable_data(0, 0), data.mutable_data(1, 0));
            // The legacy card delivers as many points as it holds, and says how many.
            delivered =
                type_ == kAdcLegacyCard ? std::clamp<py::ssize_t>(adc.GetRealAcqNum(), 0, points) : points;
        });
    }
    Check(status, "read");
    if (delivered == data.shape(1)) return data;
    py::array_t<std::uint32_t> fewer({py::ssize_t{2}, delivered});
    for (py::ssize_t row = 0; row < 2; ++row)
        std::memcpy(fewer.mutable_data(row, 0), data.data(row, 0),
                    std::size_t(delivered) * sizeof(std::uint32_t));
    return fewer;
}

void Card::Stop()
{
    Check(Locked([](CADC& adc) { return adc.ADStop(); }), "stop");
}

void Card::StopAll()
{
    Check(Locked([](CADC& adc) { return adc.ADStopAll(); }), "stop_all");
}

double Card::Temperature(long long sensor)
{
    if (sensor != kAdcPt100 && sensor != kAdcAnalogChip && sensor != kAdcTsic)
        throw py::value_error("sensor must be adc.PT100 (201), adc.ANALOG (202) or adc.TSIC (203), not " +
                              std::to_string(sensor));
    float celsius = 0;
    Check(Locked([&](CADC& adc) { return adc.ReadTem(celsius, static_cast<int>(sensor)); }), "temperature");
    return celsius;
}

bool Card::SwitchReady()
{
    return YesNo(Locked([](CADC& adc) { return adc.IsLSwitchReady(); }), "switch_ready");
}

bool Card::SwitchSuccess(bool requireBit5)
{
    return YesNo(Locked([&](CADC& adc) { return adc.IsLSwitchSuccess(requireBit5 ? 1 : 0); }),
                 "switch_success");
}

adc_long Card::Length()
{
    return Locked([](CADC& adc) { return adc.GetAdAcqlen(); });
}

adc_long Card::Accumulations()
{
    // The WDM card is told the count less one (it runs one more than it is told);
    // a start that stored anything stored a length too.
    return Locked([this](CADC& adc) {
        if (type_ != kAdcWdmCard) return adc.GetAdAcqnum();
        return adc.GetAdAcqlen() > 0 ? adc.GetAdAcqnum() + 1 : 0;
    });
}

int Card::Trigger()
{
    return Locked([](CADC& adc) { return int(static_cast<unsigned char>(adc.GetAdTrigmode())); });
}

int Card::Bits()
{
    return Locked([](CADC& adc) { return adc.GetADCBit(); });
}

namespace {

// A peripheral line as a read-write property: CADC's read and write members, and
// the largest value the line takes.
template <class T>
void Line(py::class_<Card>& cls, const char* name, int (CADC::*read)(T&), int (CADC::*write)(T),
          unsigned long long max, const char* doc)
{
    const std::string operation = name;
    cls.def_property(
        name, [read, operation](Card& c) { return c.ReadLine(read, operation.c_str()); },
        [write, operation, max](Card& c, long long value) {
            InRange(value, 0, static_cast<long long>(max), operation.c_str());
            c.WriteLine(write, static_cast<T>(value), operation.c_str());
        },
        doc);
}

std::string Repr(const Card& c)
{
    std::string on = "the system's platform";
    if (!c.PlatformObject().is_none()) {
        const py::handle type = py::type::handle_of(c.PlatformObject());
        on = py::str(type.attr("__module__")).cast<std::string>() + "." +
             py::str(type.attr("__qualname__")).cast<std::string>();
    }
    return std::string("<adc.Card ") + CardName(c.CardType()) + " (" + std::to_string(c.CardType()) +
           ") on " + on + ">";
}

}  // namespace

void BindCard(py::module_& m)
{
    py::class_<Card> card(m, "Card",
                          R"doc(One acquisition card, driven through the card library's CADC facade.

Card(card_type=adc.WDM, platform=None)

card_type is adc.WDM (303, the card behind its kernel driver), adc.ISA (302,
the ISA register card) or adc.LEGACY (301, the legacy port card); both port
cards are reached by direct port I/O at a port base (0x240 unless told).
platform is None for the system's own card, or a simulator of adc.sim
(WdmCard, PortSpace), which the Card keeps alive.

Call configure() or start() first: until then every operation raises
adc.CardError with code adc.NO_BACKEND (106). A typical acquisition:

    card = adc.Card(platform=adc.sim.WdmCard(seed=1))
    card.configure()
    card.start(length=1024, accumulations=16)
    card.wait(timeout=5.0)
    data = card.read()      # numpy.ndarray, shape (2, 1024), dtype uint32
    card.stop()

Every status code the library answers other than success raises
adc.CardError (.code, .name); arguments out of range raise ValueError, and
of the wrong type TypeError, before the card is touched. One Card is for one
thread at a time; wait() lets other threads run while it polls.
)doc");
    card.def(py::init<long long, py::object>(), py::arg("card_type") = kAdcWdmCard,
             py::arg("platform") = py::none())
        .def("configure", &Card::Configure, py::arg("trigger") = 0, py::arg("port") = 0x240,
             R"doc(Selects the card and its trigger mode, and on the WDM and ISA cards switches
the temperature measurement on. Starts nothing.

trigger (0..255) is handed to the card's trigger selection as it is; port
(0..0xFFFF) is the port card's I/O port base, which the WDM card ignores.
Raises adc.CardError (adc.START_FAILED) when the card does not answer or the
system refuses its ports.
)doc")
        .def("start", &Card::Start, py::arg("length"), py::arg("accumulations"), py::arg("trigger") = 0,
             py::arg("port") = 0x240,
             R"doc(Configures and starts one acquisition of `length` points, each accumulated
over `accumulations` acquisitions.

The WDM and ISA cards take 128 to 16300 points and 1 to 65535 accumulations
and clamp what lies outside; the legacy card applies its own limits (1 to
32000 points). length and accumulations must be at least 1. Raises
adc.CardError (adc.START_FAILED) when the card refuses.
)doc")
        .def("is_over", &Card::IsOver,
             R"doc(True when the card reports the acquisition over (a WDM card that does not
answer reports it not over).
)doc")
        .def("wait", &Card::Wait, py::arg("timeout") = py::none(),
             R"doc(Polls the card until the acquisition is over, for at most `timeout` seconds
(None: no limit). Raises TimeoutError when the time is up; the acquisition is
left running. Other Python threads run while it waits, and Ctrl-C
(KeyboardInterrupt) ends it.
)doc")
        .def("read", &Card::Read,
             R"doc(The acquisition's data: a new numpy.ndarray of shape (2, n) and dtype uint32,
row 0 the first word and row 1 the second word of each of the n points
delivered. n is `length`, except on the legacy card, which delivers as many
points as it holds. The card library fills the array in place; it owns its
memory and stays valid after the Card is gone.

Raises adc.CardError: adc.NOT_RUNNING (101) before a start or after a stop,
adc.READ_FAILED (104) when the card's data cannot be read.
)doc")
        .def("stop", &Card::Stop, "Stops a running acquisition (on the legacy card: does nothing).")
        .def("stop_all", &Card::StopAll,
             R"doc(Switches the temperature measurement off and stops a running acquisition.
)doc")
        .def("temperature", &Card::Temperature, py::arg("sensor") = kAdcPt100,
             R"doc(The instrument's temperature in degrees Celsius from sensor adc.PT100 (201),
adc.ANALOG (202, the analog chip) or adc.TSIC (203, the digital chip), as a
float holding the library's single-precision value. configure() switches the
measurement on. Raises adc.CardError (adc.NO_TEMPERATURE) when the card
serves no such sensor (the legacy card has a PT100 only), the reading fails
or the digital chip's parity is wrong.
)doc")
        .def_property_readonly("switch_ready", &Card::SwitchReady,
                               R"doc(True when the optical switch reports ready (bit 6 of its status clear).
Always False on the ISA and legacy cards.
)doc")
        .def("switch_success", &Card::SwitchSuccess, py::arg("require_position") = false,
             R"doc(True when the optical switch reports success: bit 7 of its status clear and,
with require_position, bit 5 set. Always False on the ISA and legacy cards.
)doc")
        .def_property_readonly("card_type", &Card::CardType,
                               "The card type code: adc.WDM, adc.ISA or adc.LEGACY.")
        .def_property_readonly("platform", &Card::PlatformObject,
                               "The simulator the card runs on, or None for the system's platform.")
        .def_property_readonly(
            "length", &Card::Length,
            R"doc(Points per acquisition as the last start stored it (clamped on the WDM and
ISA cards); 0 before any start.
)doc")
        .def_property_readonly("accumulations", &Card::Accumulations,
                               R"doc(Accumulations per point of the last start (clamped on the WDM and ISA
cards); 0 before any start. On the WDM card this is one more than the
library's GetAdAcqnum(), which reports the count the card is told.
)doc")
        .def_property_readonly("trigger", &Card::Trigger,
                               R"doc(The trigger mode as the card library stored it: by start(), and by
configure() on the legacy card only.
)doc")
        .def_property_readonly(
            "bits", &Card::Bits,
            R"doc(The converter's resolution in bits: 8 on the legacy card, 12 on the others.
The card is selected by configure() or start(); until then this answers 12.
)doc")
        .def("__repr__", &Repr);

    Line<unsigned char>(card, "switch", &CADC::ReadLSwitch, &CADC::WriteLSwitch, 0xFF,
                        R"doc(The optical switch (WDM card): reading gives its status byte, writing sets
its position (0..255). Raises adc.CardError (adc.STOP_FAILED) on the ISA and
legacy cards, which have no peripheral lines, and when the request fails.
)doc");
    Line<unsigned char>(card, "key", &CADC::ReadKey, &CADC::WriteKey, 0xFF,
                        "The key lines (WDM card), one byte (0..255).");
    Line<unsigned char>(card, "power_monitor", &CADC::ReadPwrMon, &CADC::WritePwrMon, 0xFF,
                        "The power-monitor lines (WDM card), one byte (0..255).");
    Line<unsigned short>(card, "led", &CADC::ReadLED, &CADC::WriteLED, 0xFFFF,
                         "The LEDs (WDM card), 16 bits (0..0xFFFF).");
    Line<adc_ulong>(card, "relay", &CADC::ReadRelay, &CADC::WriteRelay, 0xFFFFFFFF,
                    R"doc(The relays (WDM card): 32 bits are written (0..0xFFFFFFFF), the low 24 bits
are read back.
)doc");
}

}  // namespace adcpython
