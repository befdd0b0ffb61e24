#pragma once
// What the card driver does with each request, apart from how requests reach it:
// checks each control request of the Linux driver contract and hands it to the
// card model, serves the card's records to reads, counts the device's opens, and
// carries out the world side's commands (WdmCardWorld, the parser every host of
// the card shares). The FUSE server calls it from its one thread; nothing here is
// shared between threads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "AdcDriverContract.h"
#include "WdmCardModel.h"
#include "WdmCardWorld.h"

namespace adccard {

class DriverCore {
public:
    explicit DriverCore(std::uint32_t seed = 1);

    // One open of the device file. Every read(2) reads the card from its first
    // record; a read the card's records cannot fill is followed by one read that
    // answers nothing, so that a reader looping until the end stops there, as it
    // would at the end of a file, instead of reading the card again.
    struct Opening {
        bool ended = false;
    };

    // The card is granted to one open file at a time, since acquisition hardware
    // cannot serve two programs' acquisitions: false, and nothing changes, while
    // another open file holds it. `pid` is the opener's process id (0: unknown).
    bool Grant(Opening& opening, long long pid);
    // An open file goes; it gives the card back if it held it.
    void Release(Opening& opening);
    // The holder's process id: 0 when the card is free or the holder unknown.
    long long Holder() const { return holderPid_; }

    // Answers `request` in place (`returned` and `out`). Returns 0, or the errno
    // the client's ioctl fails with: EINVAL for lengths beyond the request's
    // buffers (the card never sees such a request), EIO for one the card refuses.
    int Control(Opening& opening, adc_control_request& request);

    // Serves bytes [offset, offset + size) of one read of the card's records, where
    // offset counts from the start of the read(2) call. Returns 0 with `out` filled
    // (short, or empty, where the card's records end), or an errno: EINVAL for a
    // read that does not cover whole records, EIO when the card refuses the read.
    int Read(Opening& opening, std::uint64_t offset, std::size_t size, std::vector<std::uint8_t>& out);

    // Carries out world-side commands, one per line, and appends their answers to
    // `reply`. Stops at the first line not understood and returns false; the lines
    // before it have taken effect.
    bool Command(std::string_view text, std::string& reply);

    // The world-side commands, one per line with what each does.
    static const char* Help();

    // The card's world-side state, one "name value" a line.
    std::string Status() const;

    // An absent card is not found and cannot be opened; handles already open keep
    // working, as with a card whose entry has gone.
    bool Present() const { return world_.Present(); }

    // True once for each request the world side asked to be held unanswered; the
    // status report counts the requests held so far ("held N"), so a test knows
    // when one is waiting.
    bool TakeStall();

    WdmCardModel& Model() { return model_; }

private:
    WdmCardModel model_;
    WdmCardWorld world_{model_.Core()};
    const Opening* holder_ = nullptr;
    long long holderPid_ = 0;
};

}  // namespace adccard
