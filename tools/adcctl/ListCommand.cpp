/*
 * Lists the cards of one device interface by asking for index 0, 1, 2 and so on until a lookup
 * fails, as text lines or one JSON object. Finding none counts as success unless the lookup failed
 * for another reason than absence, which gives the card-error code.
 */
#include <string>
#include <vector>

#include "CADIO.h"
#include "CardOpening.h"
#include "Commands.h"
#include "ToolPlatform.h"

namespace adctools {

int List(const Options& o, std::ostream& out, std::ostream& err, Run& run)
{
    run.Enter(Run::kOnTheCard);
    const Target t = MakeTarget(o);
    DeviceAccess& devices = t.platform->Device();
    char path[4096];
    std::vector<JsonObject> cards;
    unsigned long found = 0;
    // After the loop `found` is also the number of cards, as the index that failed is not counted.
    for (; devices.FindDevice(kAdcCardInterface, found, path, sizeof path); ++found) {
        const std::string kind = DeviceKind(path);
        if (o.json)
            cards.push_back(JsonObject()
                                .Add("index", found)
                                .Add("device", path)
                                .Add("card", "wdm")
                                .Add("served_by", kind));
        else
            out << found << "  " << path << "  wdm card, " << kind << '\n';
    }
    run.Enter(Run::kWriting);
    // No card is an answer too; a folder that cannot be looked in is not.
    const DeviceAccess::Failure why = devices.LastFailure();
    if (found == 0 && why.reason != DeviceAccess::Failure::kNotFound &&
        why.reason != DeviceAccess::Failure::kNone) {
        ExplainNoCard(err, why);
        return kExitCardError;
    }
    if (o.json)
        out << JsonObject().Add("cards", cards).Text() << '\n';
    else if (found == 0)
        out << "no card found\n";
    // Goes to the error stream, so that with JSON the output holds just the object with its empty
    // array.
    if (found == 0) ExplainNoCard(err, why);
    return kExitOk;
}

}  // namespace adctools
