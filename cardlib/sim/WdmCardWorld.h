#pragma once
// The world side of a WDM card served as a driver: the text commands a person or
// a test writes to the driver's control file (on Linux) or control device (on
// Windows), and the state and log it reads back. One parser for every host, so a
// command means the same wherever the card is served. Freestanding like the card
// model: no C++ library, no exceptions, no allocation.
//
// Besides the card itself, the world side holds what only a host of the card has:
// whether the card's entry is there at all ("absent", "present"), requests to be
// held unanswered ("stall"), and the count of the device's opens. The host reads
// these and acts on them; it calls Opened and Closed for every open and close.

#include <stddef.h>
#include <stdint.h>

#include "AdcSimApi.h"
#include "TextSink.h"
#include "WdmCardCore.h"

namespace adccard {

class ADC_SIM_API WdmCardWorld {
public:
    explicit WdmCardWorld(WdmCardCore& card) : card_(&card) {}

    // Carries out world-side commands, one per line (blank lines and lines
    // starting with '#' are skipped), and appends their answers to `reply`: each
    // command's output, then "ok". All lines or none take effect: at the first
    // line not understood nothing is carried out, the reply is "error: WHY: LINE"
    // (the line with bytes outside printable ASCII escaped and cut after 80) and
    // the result false. A temperature outside what any sensor presents is not
    // understood.
    bool Command(const char* text, size_t length, TextSink& reply);

    // The world-side commands, one per line with what each does.
    static void Help(TextSink& out);

    // The card's world-side state, one "name value" a line.
    void Status(TextSink& out) const;

    // An absent card is not found and cannot be opened; handles already open keep
    // working, as with a card whose entry has gone.
    bool Present() const { return present_; }

    void Opened() { ++opens_; }
    void Closed() { ++closes_; }
    unsigned Opens() const { return opens_; }
    unsigned OpenNow() const { return opens_ - closes_; }
    // The process id of the program the host granted the card to, for the status
    // ("holder N"); 0 when the card is free or the host does not know.
    void SetHolder(int64_t pid) { holder_ = pid; }

    // True once for each request the world side asked to be held unanswered; the
    // status report counts the requests held so far ("held N"), so a test knows
    // when one is waiting.
    bool TakeStall();

    // The card and the world side as the driver started them; the opens still
    // open are counted as the only ones so far.
    void Reset();

    WdmCardCore& Card() { return *card_; }

private:
    struct WorldCommand;
    static const WorldCommand* Commands(size_t& count);
    // Reads one line into its command and arguments.
    struct Parser;

    WdmCardCore* card_;
    bool present_ = true;
    unsigned stalls_ = 0;
    unsigned held_ = 0;
    unsigned opens_ = 0;
    unsigned closes_ = 0;
    int64_t holder_ = 0;
};

}  // namespace adccard
