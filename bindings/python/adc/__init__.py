"""Drive the acquisition card from Python, with the data as numpy arrays.

    import adc

    with adc.Card(adc.WDM, platform=adc.sim.WdmCard(seed=1)) as card:
        data = card.acquire(length=1024, accumulations=16, timeout=5.0)
        print(data.shape, card.temperature(adc.PT100))   # (2, 1024) ...
        for data in card.acquisitions(1024, 16, count=10, timeout=5.0):
            ...

adc.Card drives one card through the card library: adc.WDM (the card behind
its kernel driver), adc.ISA or adc.LEGACY (the port cards). Without a platform
it uses the system's own card (adc.list_cards() shows which the system
serves); adc.sim holds simulated cards to use instead. A failing status code,
and a value the card cannot vouch for, raises adc.CardError; the codes are
the IntEnums adc.Status, adc.CardType and adc.Sensor, whose members are also
constants here (adc.START_FAILED, adc.WDM, adc.PT100, ...), and
adc.status_name(code) gives a code's text.
"""

from ._adc import __version__, status_name
from ._codes import CardType, Reason, Sensor, Status
from ._errors import CardError
from ._card import Card, CardInfo, list_cards
from . import sim

# Documentation and error messages name the classes where people import them.
for _cls in (Card, CardInfo, CardType, Sensor, Status, CardError, Reason):
    _cls.__module__ = __name__
del _cls

WDM = CardType.WDM
ISA = CardType.ISA
LEGACY = CardType.LEGACY
PT100 = Sensor.PT100
ANALOG = Sensor.ANALOG
TSIC = Sensor.TSIC
OK = Status.OK
NOT_RUNNING = Status.NOT_RUNNING
NO_TEMPERATURE = Status.NO_TEMPERATURE
START_FAILED = Status.START_FAILED
READ_FAILED = Status.READ_FAILED
STOP_FAILED = Status.STOP_FAILED
NO_BACKEND = Status.NO_BACKEND
NO_READ_BUFFER = Status.NO_READ_BUFFER
NO_DEVICE = Status.NO_DEVICE
DATA_READ_FAILED = Status.DATA_READ_FAILED
REQUEST_FAILED = Status.REQUEST_FAILED

__all__ = [
    "Card", "CardError", "CardInfo", "CardType", "Reason", "Sensor", "Status", "list_cards", "status_name", "sim",
    "WDM", "ISA", "LEGACY", "PT100", "ANALOG", "TSIC",
    "OK", "NOT_RUNNING", "NO_TEMPERATURE", "START_FAILED", "READ_FAILED", "STOP_FAILED", "NO_BACKEND",
    "NO_READ_BUFFER", "NO_DEVICE", "DATA_READ_FAILED", "REQUEST_FAILED",
]
