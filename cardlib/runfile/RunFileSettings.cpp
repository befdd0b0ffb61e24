/*
 * Builds the settings that a run file records and an appended run is compared with, holding asked
 * and effective values side by side.
 */
#include "Hdf5RunFile.h"

namespace adccard {

RunFileSettings RunFileSettings::Of(const CardKind& kind, const AcquisitionSettings& asked, int port,
                                    const SensorKind* sensor, const std::string& source)
{
    RunFileSettings s;
    s.cardType = kind.code;
    s.cardName = kind.name;
    s.lengthAsked = asked.length;
    s.points = PointsDelivered(kind, asked.length);
    s.accumulationsAsked = asked.accumulations;
    s.accumulationsRun = AccumulationsRun(kind, asked.accumulations);
    s.trigger = asked.trigger;
    // 0 without a port card, so that an unused `port` never makes two runs differ.
    s.port = kind.portCard ? port : 0;
    s.sensor = sensor && SensorOn(kind, sensor->code) ? sensor->name : "";
    s.cardSource = source;
    return s;
}

}  // namespace adccard
