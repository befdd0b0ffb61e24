#pragma once
/// \file
/// Which card a session opens, as one text every program takes alike:
///
///     sim:KIND[?key=value&...]   a simulated card, KIND wdm, isa or legacy, with the
///                                world it presents: seed, polls (the state poll the
///                                acquisition ends at), hold (0|1: until fired),
///                                temperature (degC), sensor (pt100|analog|tsic), port
///                                (the port cards' base, 0x.. or decimal), duration
///                                (us: the card ends that long after its start)
///     system                     the WDM card the platform finds first (under
///                                ADC_DEVICE_ROOT where that is set)
///     wdm:N                      the Nth WDM card the platform finds, as `adcctl list`
///                                numbers them
///     isa:PORT  legacy:PORT      a port card at a real port base (0x300, 768)
///     dir:PATH                   the first WDM card in device folder PATH (the rest of
///                                the text is the path)
///     wdm | isa | legacy         a bare kind: the simulated card or the system's, as
///                                the program says (BareKind)
///
/// e.g. "sim:isa?port=0x300&seed=7". A text that does not read throws SessionError
/// kBadSpec with one message naming what is wrong.

#include <cstdint>
#include <string>
#include <string_view>

#include "AdcCodes.h"
#include "CardKind.h"
#include "SessionApi.h"
#include "SessionError.h"

namespace adccard {

/// Where a spec's card is.
enum class CardSource {
    kSimulated,  ///< sim:KIND: in this process
    kSystem,     ///< system, wdm:N: the platform's WDM cards
    kFolder,     ///< dir:PATH: the WDM card in a device folder
    kPort,       ///< isa:PORT, legacy:PORT: a port card at a real port base
    kPlatform,   ///< a platform the program owns (no text names it)
};

/// What a bare kind ("wdm", "isa", "legacy") means to the program reading it.
enum class BareKind {
    kSimulated,  ///< the simulated card of that kind
    kSystem,     ///< the system's card of that kind (the port cards at the default base)
};

/// The world a simulated card presents.
struct SimulatedWorld {
    std::uint32_t seed = 1;      ///< the seed of its data
    unsigned polls = 3;          ///< an acquisition ends at this state poll (port cards: at least 1)
    bool hold = false;           ///< acquisitions run until fired (or stopped)
    double temperature = 25.0;   ///< what the sensor sees, degC (-50 to 1950)
    int sensor = kAdcPt100;      ///< the sensor fitted: kAdcPt100, kAdcAnalogChip, kAdcTsic
    std::uint32_t duration = 0;  ///< us from its start an acquisition ends; 0: by polls

    /// Whether both present the same world.
    bool operator==(const SimulatedWorld& o) const
    {
        return seed == o.seed && polls == o.polls && hold == o.hold && temperature == o.temperature &&
               sensor == o.sensor && duration == o.duration;
    }
};

/// The port base port cards take where none is given.
inline constexpr int kDefaultPortBase = 0x240;

/// A card to open.
struct CardSpec {
    CardSource source = CardSource::kSimulated;       ///< where the card is
    const CardKind* kind = &CardKindOf(kAdcWdmCard);  ///< its kind
    int port = kDefaultPortBase;                      ///< the port cards' base (0 to 0xFFFF)
    unsigned index = 0;                               ///< kSystem: the Nth card the platform finds
    std::string folder;                               ///< kFolder: the device folder
    SimulatedWorld world;                             ///< kSimulated: what the card presents

    /// The canonical text: what ParseCardSpec reads back into this spec, with
    /// only the settings that differ from their defaults, in the order of the
    /// grammar above. A kPlatform spec reads "platform:KIND", which no text parses.
    std::string Text() const
    {
        std::string t;
        TextInto(t);
        return t;
    }

    /// Whether both name the same card with the same world.
    bool operator==(const CardSpec& o) const
    {
        return source == o.source && kind == o.kind && port == o.port && index == o.index &&
               folder == o.folder && world == o.world;
    }

private:
    ADC_SESSION_API void TextInto(std::string& text) const;
};

/// Reads `text` into the spec it names; a bare kind means what `bare` says.
ADC_SESSION_API bool ParseCardSpec(std::string_view text, BareKind bare, CardSpec& spec,
                                   SessionFault& fault) noexcept;

/// Reads `text` into the spec it names; throws SessionError kBadSpec, whose
/// message starts with `card "TEXT": ` and names what is wrong.
inline CardSpec ParseCardSpec(std::string_view text, BareKind bare = BareKind::kSimulated)
{
    CardSpec spec;
    SessionFault fault;
    ParseCardSpec(text, bare, spec, fault);
    fault.ThrowIfAny();
    return spec;
}

}  // namespace adccard
