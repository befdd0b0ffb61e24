/*
 * Writes five option values to the wdm card's peripheral lines, reads each one back straight after
 * its write, and reports both as text or as one JSON object. A table row per line supplies the
 * calls, the print width and the mask for the comparison, so one loop serves them all. The card is
 * configured before the first write, and the first call that fails ends the command with the
 * card-error code. Text rows printed by then remain, while the JSON is printed only once
 * everything has been read.
 */
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "CADC.h"
#include "CardOpening.h"
#include "Commands.h"

namespace adctools {

namespace {

// `digits` is a minimum, padded with zeros and not counting the 0x: 0x1F with 4 digits gives
// 0x001F.
std::string Hex(unsigned long v, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*lX", digits, v);
    return text;
}

// One peripheral line: its write and read members, and why it may read back
// other than what was written.
struct PeripheralLine {
    const char* name;
    const char* key;  // its name in --json
    const char* writer;
    const char* reader;
    int digits;
    unsigned long kept;   // the bits a read gives back
    const char* differs;  // why a read may give other bits than were written
    int (*write)(CADC& adc, unsigned long value);
    int (*read)(CADC& adc, unsigned long& value);
};

// The member is a template argument, so each instantiation is a plain function that fits the
// table's pointer type whatever integer the member takes. The cast drops the bits T cannot hold:
// 0x12345 reaches a 16-bit line as 0x2345.
template <class T, int (CADC::*Write)(T)>
int WriteLine(CADC& adc, unsigned long value)
{
    return (adc.*Write)(static_cast<T>(value));
}

// Reads into a T of its own because the member takes a T by reference, which an unsigned long
// could not bind to.
template <class T, int (CADC::*Read)(T&)>
int ReadLine(CADC& adc, unsigned long& value)
{
    T read = 0;
    const int status = (adc.*Read)(read);
    value = static_cast<unsigned long>(read);
    return status;
}

const PeripheralLine kLines[] = {
    {"LEDs", "leds", "WriteLED", "ReadLED", 4, 0xFFFF, "the card answered another pattern than it was given",
     WriteLine<unsigned short, &CADC::WriteLED>, ReadLine<unsigned short, &CADC::ReadLED>},
    {"relays (24 bit)", "relays", "WriteRelay", "ReadRelay", 8, 0xFFFFFF,
     "the card answered another pattern than it was given", WriteLine<adc_ulong, &CADC::WriteRelay>,
     ReadLine<adc_ulong, &CADC::ReadRelay>},
    {"key", "key", "WriteKey", "ReadKey", 2, 0xFF, "the instrument drives the key lines too",
     WriteLine<unsigned char, &CADC::WriteKey>, ReadLine<unsigned char, &CADC::ReadKey>},
    {"power monitor", "power_monitor", "WritePwrMon", "ReadPwrMon", 2, 0xFF,
     "the instrument drives the power-monitor lines too", WriteLine<unsigned char, &CADC::WritePwrMon>,
     ReadLine<unsigned char, &CADC::ReadPwrMon>},
    {"optical switch", "optical_switch", "WriteLSwitch", "ReadLSwitch", 2, 0xFF,
     "the switch reads back its status, not the position written",
     WriteLine<unsigned char, &CADC::WriteLSwitch>, ReadLine<unsigned char, &CADC::ReadLSwitch>},
};

}  // namespace

int Io(const Options& o, std::ostream& out, std::ostream& err, Run& run)
{
    // The facade would only answer "stopping failed" (105) for each line.
    if (!KindOf(o).peripheralLines)
        throw UsageError{"the " + o.card + " card has no peripheral lines; they are the wdm card's"};
    run.Enter(Run::kOnTheCard);
    Target t = MakeTarget(o);
    // Declared after the target, so it is destroyed before the platform it was built on.
    CADC adc(*t.platform);
    if (ConfigFailed(err, t, adc.ADConfig(0, int(o.port), t.code))) return kExitCardError;

    // Paired with the rows of kLines by index: a row added or moved there needs the same change
    // here.
    const long long written[] = {o.leds, o.relays, o.key, o.pwrmon, o.lswitch};
    JsonObject json = CardJson(o);
    for (std::size_t i = 0; i < std::size(kLines); ++i) {
        const PeripheralLine& line = kLines[i];
        const auto wrote = static_cast<unsigned long>(written[i]);
        unsigned long read = 0;
        if (Failed(err, line.writer, line.write(adc, wrote))) return kExitCardError;
        if (Failed(err, line.reader, line.read(adc, read))) return kExitCardError;
        // Bits the line cannot give back are no difference: relays written as 0x1000001 and read
        // as 0x000001 agree under the 24-bit mask.
        const bool differs = read != (wrote & line.kept);
        if (o.json) {
            JsonObject reading = JsonObject().Add("wrote", wrote).Add("read", read);
            if (differs) reading.Add("why_read_differs", line.differs);
            json.Add(line.key, reading);
            continue;
        }
        // The subtraction is unsigned, so a name may have 16 characters at most; "relays (24 bit)"
        // has 15 and gets one space.
        out << line.name << std::string(16 - std::strlen(line.name), ' ') << "wrote "
            << Hex(wrote, line.digits) << "  read " << Hex(read, line.digits);
        if (differs) out << "  (" << line.differs << ')';
        out << '\n';
    }
    const bool ready = adc.IsLSwitchReady() == 1, success = adc.IsLSwitchSuccess(1) == 1;
    if (o.json)
        out << json.Add("switch_ready", ready).Add("switch_success", success).Text() << '\n';
    else
        out << "optical switch ready: " << (ready ? "yes" : "no") << ", success: " << (success ? "yes" : "no")
            << '\n';
    return kExitOk;
}

}  // namespace adctools
