/*
 * Reads one temperature from a card and prints it as text or JSON. The card is configured first,
 * then read, and the reading is checked against the span of the sensor on that card before it may
 * be called a temperature. The Run object is told when the command enters the card phase and when
 * it turns to writing.
 */
#include "CADC.h"
#include "CardOpening.h"
#include "Commands.h"

namespace adctools {

int Temperature(const Options& o, std::ostream& out, std::ostream& err, Run& run)
{
    run.Enter(Run::kOnTheCard);
    Target t = MakeTarget(o);
    // The card works through the platform that t owns; t is declared first and so is destroyed
    // after it.
    CADC adc(*t.platform);
    if (ConfigFailed(err, t, adc.ADConfig(0, int(o.port), t.code))) return kExitCardError;
    // The sensor option must already be a known name, since the result is dereferenced here.
    const int code = adccard::FindSensorKind(o.sensor.c_str())->code;
    float celsius = 0;
    if (Failed(err, "ReadTem", adc.ReadTem(celsius, code))) return kExitCardError;
    // The span of this card's converter: the legacy card's ends below the others'.
    const adccard::SensorKind* served = adccard::SensorOn(KindOf(o), code);
    // When the card has no entry of its own for the sensor, the general span of that sensor kind
    // applies.
    const adccard::SensorKind& sensor = served ? *served : *adccard::SensorKindOf(code);
    run.Enter(Run::kWriting);
    if (!adccard::ReadingInRange(sensor, celsius)) {
        // A saturated converter's code: shown as a temperature it would be a wrong value.
        err << "adcctl: the " << o.sensor << " sensor reads " << celsius
            << " °C, at or beyond the end of its range (" << Celsius(sensor.lowest) << " to "
            << Celsius(sensor.highest)
            << " °C): the sensor is saturated, beyond its range or not connected, so this is not a "
               "temperature\n";
        if (o.json)
            out << CardJson(o)
                       .Add("sensor", o.sensor)
                       .AddNull("celsius")
                       .Add("out_of_range", true)
                       .Add("reading", celsius)
                       .Add("lowest", sensor.lowest)
                       .Add("highest", sensor.highest)
                       .Text()
                << '\n';
        return kExitOutOfRange;
    }
    if (o.json)
        out << CardJson(o).Add("sensor", o.sensor).Add("celsius", celsius).Text() << '\n';
    else
        out << "temperature (" << o.sensor << "): " << celsius << " °C\n";
    return kExitOk;
}

}  // namespace adctools
