"""adc.Card, the cards the system serves."""

import collections
import operator
import warnings

from . import _adc
from ._codes import CardType, Sensor

CardInfo = collections.namedtuple("CardInfo", ["number", "path"])
CardInfo.__doc__ = "One card the system serves: its number (as adcctl list shows it) and its device's path."


def list_cards():
    """The WDM cards the system's drivers serve, as adcctl list shows them: a
    list of CardInfo(number, path), empty when no driver serves one. Raises
    adc.CardError (with .reason and .path) when the search itself fails, for
    a folder this program may not read, say."""
    return [CardInfo(number, path) for number, path in _adc._list_cards()]


_NEVER_INITIALISED = "this adc.Card was never initialised (made by __new__ alone)"


class _Unset:
    """What a Card made by __new__ alone holds in place of its card."""

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)
        raise ValueError(_NEVER_INITIALISED)

    def __repr__(self):
        return "<no card>"

    closed = True


_LINE = {name: index for index, name in enumerate(_adc.LINES)}


def _line(name, doc):
    index = _LINE[name]

    def read(self):
        return self._core.read_line(index)

    def write(self, value):
        self._core.write_line(index, value)

    read.__doc__ = write.__doc__ = doc
    return property(read, write, doc=doc)


class Card:
    """One acquisition card, driven through the card library.

    Card(card_type=adc.WDM, platform=None, *, port=0x240, trigger=0)

    card_type is adc.WDM (the card behind its kernel driver), adc.ISA (the ISA
    register card) or adc.LEGACY (the legacy port card); both port cards are
    reached by port I/O at `port`. platform is None for the system's own card,
    or a simulator of adc.sim (WdmCard, PortSpace), which the Card keeps alive.

    Constructing a Card selects the card (as configure(trigger, port) does),
    so temperature() and the peripheral lines work at once; a card that cannot
    be found or opened raises adc.CardError there, with .reason saying why.
    Use it as a context manager, or call close(), to let the card go:

        with adc.Card(platform=adc.sim.WdmCard(seed=1)) as card:
            data = card.acquire(length=1024, accumulations=16, timeout=5.0)
            print(data.shape, card.temperature(adc.PT100))

    The data are the card's raw accumulated converter counts (no physical
    unit): each point is the sum of `accumulations` readings of the 12-bit
    (legacy card: 8-bit) converter.

    Every status code the library answers other than success, and every value
    the card cannot vouch for, raises adc.CardError; arguments out of range
    raise ValueError naming the argument and its range, and of the wrong type
    TypeError, before the card is touched. A timeout is a number of seconds
    from 0 to threading.TIMEOUT_MAX, or None for no limit; a longer one raises
    OverflowError, as Python's own waits do. No call holds the interpreter
    lock while it talks to the card, and calls on one Card from several threads run one at a time, in order. On
    the system's platform every call can be ended by Ctrl-C, and wait(timeout)
    and read(timeout) keep their limit even when the driver stops answering
    (the request then stays with the driver until it answers; later calls on
    the same Card wait behind it).

    A Card owns its card: it cannot be copied or pickled, nor initialised a
    second time. One garbage-collected without close() is closed then, and
    one that still ran an acquisition stops it and warns (ResourceWarning).
    """

    _core = _Unset()

    def __init__(self, card_type=CardType.WDM, platform=None, *, port=0x240, trigger=0):
        if "_core" in vars(self):
            raise TypeError("adc.Card.__init__ was already called: this Card holds its card (open another "
                            "adc.Card for another)")
        core = _adc.CardCore(card_type, platform)
        try:
            core.configure(trigger, port)
        except BaseException:
            core.close()
            raise
        self._core = core

    # -- the card's life ------------------------------------------------------

    def close(self):
        """Stops an acquisition this Card started and left running, and lets the
        card go (its device is closed). Every later call raises ValueError
        (closed, repr() and the settings last used stay readable); closing
        again does nothing."""
        self._core.close()

    def __del__(self):
        core = vars(self).get("_core")
        if core is None or core.closed:
            return
        if core.running:
            warnings.warn(f"{self!r} was garbage-collected while its acquisition ran: stopped and closed "
                          "(close it, or use it in a with block)", ResourceWarning, source=self)
        core.close()

    def _refuse_copy(self, *args):
        raise TypeError("an adc.Card cannot be copied or pickled: it owns its card (open another adc.Card on "
                        "the same platform instead)")

    __copy__ = __deepcopy__ = __reduce_ex__ = __reduce__ = _refuse_copy

    @property
    def closed(self):
        """True once close() ran."""
        return self._core.closed

    def __enter__(self):
        if self._core.closed:
            raise ValueError("the Card is closed")
        return self

    def __exit__(self, *exc):
        self.close()

    def __repr__(self):
        core = self._core
        if isinstance(core, _Unset):
            return "<adc.Card (never initialised)>"
        name = CardType(core.card_type).name
        if core.closed:
            return f"<adc.Card {name} closed>"
        state = "running" if core.running else "idle"
        size = f" {core.length}\u00d7{core.accumulations}" if core.length else ""
        where = ""
        if core.platform is not None:
            kind = type(core.platform)
            where = f" on {kind.__module__}.{kind.__qualname__}"
        return f"<adc.Card {name} {state}{size}{where}>"

    # -- acquisitions ---------------------------------------------------------

    def configure(self, trigger=0, port=None):
        """Selects the card and its trigger mode again, and on the WDM and ISA
        cards switches the temperature measurement on. Starts nothing.

        trigger (0..255) is handed to the card's trigger selection as it is;
        port (0..0xFFFF, the Card's port unless told) is the port card's I/O
        port base, which the WDM card ignores. Raises adc.CardError
        (adc.START_FAILED, with .reason) when the card does not answer or the
        system refuses its ports."""
        self._core.configure(trigger, self._core.port if port is None else port)

    def start(self, length, accumulations, trigger=0, port=None):
        """Starts one acquisition of `length` points, each accumulated over
        `accumulations` acquisitions; returns at once.

        The card takes what lies in its ranges (WDM and ISA cards: 128 to 16300
        points, 1 to 65535 accumulations; legacy card: 1 to 32000 points) and
        clamps the rest; `length` and `accumulations` then report what it runs.
        Both must be at least 1. Raises adc.CardError (adc.START_FAILED) when
        the card refuses."""
        self._core.start(length, accumulations, trigger, self._core.port if port is None else port)

    def is_over(self):
        """True when the card reports the acquisition over (a WDM card that does
        not answer reports it not over)."""
        return self._core.is_over()

    def wait(self, timeout=None):
        """Waits until the acquisition is over, for at most `timeout` seconds
        (None: no limit). Raises TimeoutError when the time is up, leaving the
        acquisition running. Other threads run meanwhile; Ctrl-C
        (KeyboardInterrupt) ends it."""
        self._core.wait(timeout)

    def read(self, timeout=None, out=None):
        """The data of the acquisition: a numpy.ndarray of shape (2, n), dtype
        uint32, row 0 the first and row 1 the second word of each point.

        An acquisition this Card started is never read before it is over:
        read() first waits for its end, for at most `timeout` seconds (None: no
        limit), and raises TimeoutError when the time is up. n is `length`,
        except on the legacy card, which delivers as many points as it holds.

        out, when given, is a (2, m) uint32 array with m at least `length`,
        filled in place (no array is made per acquisition); read() then
        returns out, or the view of it that holds the n points delivered.
        Without out each read makes a new array, which owns its memory.

        Raises adc.CardError: adc.NOT_RUNNING before a start or after a stop,
        adc.READ_FAILED when the data cannot be read or every word of a port
        card reads all ones (nothing answers at its port)."""
        return self._core.read(timeout, out)

    def acquire(self, length, accumulations, timeout=None, *, out=None, trigger=0):
        """start(), then read(timeout, out): one acquisition in one call."""
        core = self._core
        _adc._timeout(timeout)  # a bad timeout starts nothing
        core.start(length, accumulations, trigger, core.port)
        return core.read(timeout, out)

    def acquisitions(self, length, accumulations, count=None, timeout=None, *, trigger=0):
        """An iterator of acquisitions: each item is one acquisition's data (a new
        array, as read() gives), the next acquisition started as soon as the
        previous one's data are read. count is how many (None: no end);
        timeout bounds each acquisition's wait. Leaving the loop early stops
        the acquisition started for the next item. A closed Card raises
        ValueError here, at the call, whatever the count."""
        if self._core.closed:
            raise ValueError(_NEVER_INITIALISED if isinstance(self._core, _Unset) else
                             "acquisitions: the Card is closed")
        if count is not None:
            count = operator.index(count)
            if count < 0:
                raise ValueError(f"count must be None or from 0 on, not {count}")
        _adc._timeout(timeout)
        return self._acquisitions(length, accumulations, count, timeout, trigger)

    def _acquisitions(self, length, accumulations, count, timeout, trigger):
        core = self._core
        if count == 0:
            return
        core.start(length, accumulations, trigger, core.port)
        done = 0
        try:
            while True:
                data = core.read(timeout, None)
                done += 1
                if count is not None and done >= count:
                    return (yield data)
                core.start(length, accumulations, trigger, core.port)
                yield data
        finally:
            if core.running and not core.closed and core.card_type != CardType.LEGACY:
                core.stop()

    def stop(self):
        """Stops a running acquisition (on the legacy card: does nothing, and
        the acquisition runs to its end)."""
        self._core.stop()

    def stop_all(self):
        """Stops a running acquisition and switches the temperature measurement
        off: temperature() then raises until configure()."""
        self._core.stop_all()

    def temperature(self, sensor=Sensor.PT100):
        """The instrument's temperature in degrees Celsius from sensor adc.PT100,
        adc.ANALOG or adc.TSIC (a float holding the library's single-precision
        value).

        Raises adc.CardError (adc.NO_TEMPERATURE) when the card serves no such
        sensor (the legacy card has a PT100 only), the measurement is switched
        off (after stop_all(), until configure()), the reading fails, the
        digital chip's parity is wrong, or the reading lies at or beyond the
        end of the range the card's converter tells apart for that sensor (a
        saturated or unconnected sensor, and a port card where nothing answers,
        whose bus reads all ones)."""
        return self._core.temperature(sensor)

    # -- the card's settings --------------------------------------------------

    @property
    def card_type(self):
        """The card type: adc.WDM, adc.ISA or adc.LEGACY (an adc.CardType)."""
        return CardType(self._core.card_type)

    @property
    def platform(self):
        """The simulator the card runs on, or None for the system's platform."""
        return self._core.platform

    @property
    def port(self):
        """The port base the card was last selected at (the port cards' I/O ports)."""
        return self._core.port

    @property
    def length(self):
        """Points of the last start's acquisition as the card delivers them
        (clamped into the card's range); 0 before any start."""
        return self._core.length

    @property
    def accumulations(self):
        """Accumulations per point of the last start as the card runs them
        (clamped into the card's range); 0 before any start."""
        return self._core.accumulations

    @property
    def trigger(self):
        """The trigger mode (0..255) as the card library stored it: by start(),
        and by configure() on the legacy card only."""
        return self._core.trigger

    @property
    def bits(self):
        """The converter's resolution in bits: 8 on the legacy card, 12 on the others."""
        return self._core.bits

    @property
    def running(self):
        """True from a start() of this Card until its data were read or it was
        stopped, as far as this Card knows (another program's calls it cannot see)."""
        return self._core.running

    # -- the peripheral lines (WDM card) --------------------------------------

    @property
    def switch_ready(self):
        """True when the optical switch reports ready (bit 6 of its status clear).
        Always False on the ISA and legacy cards."""
        return self._core.switch_ready()

    def switch_success(self, require_position=False):
        """True when the optical switch reports success: bit 7 of its status clear
        and, with require_position, bit 5 set. Always False on the ISA and legacy cards."""
        return self._core.switch_success(require_position)

    @property
    def switch_status(self):
        """The optical switch's status byte (read only: set_switch_position() moves it)."""
        return self._core.read_line(_LINE["switch_status"])

    def set_switch_position(self, position):
        """Sends the optical switch to `position` (0..255). The card does not read
        the position back: switch_status and switch_success() tell where it is."""
        self._core.write_line(_LINE["switch_position"], position)

    key = _line("key", "The key lines, one byte (0..255): written as set, read as the lines are.")
    power_monitor = _line("power_monitor", "The power-monitor lines, one byte (0..255).")
    led = _line("led", "The LEDs, 16 bits (0..0xFFFF).")

    @property
    def relays(self):
        """The 24 relays as the card reads them back (read only: set_relays()
        sets them)."""
        return self._core.read_line(_LINE["relay"])

    def set_relays(self, value):
        """Sets the 24 relays, one bit each (0..0xFFFFFF); relays reads them back.
        A larger value raises ValueError."""
        self._core.write_line(_LINE["relay"], value)

    @property
    def switch(self):
        """Deprecated: reads switch_status but writes the position; use
        switch_status and set_switch_position()."""
        warnings.warn("Card.switch is deprecated: use switch_status and set_switch_position()",
                      DeprecationWarning, stacklevel=2)
        return self.switch_status

    @switch.setter
    def switch(self, position):
        warnings.warn("Card.switch is deprecated: use switch_status and set_switch_position()",
                      DeprecationWarning, stacklevel=2)
        self.set_switch_position(position)

    @property
    def relay(self):
        """Deprecated: use set_relays() and relays."""
        warnings.warn("Card.relay is deprecated: use set_relays() and relays", DeprecationWarning, stacklevel=2)
        return self.relays

    @relay.setter
    def relay(self, value):
        warnings.warn("Card.relay is deprecated: use set_relays() and relays", DeprecationWarning, stacklevel=2)
        self.set_relays(value)


__all__ = ["Card", "CardInfo", "list_cards"]
