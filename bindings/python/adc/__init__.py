"""Drive the acquisition card from Python, with the data as numpy arrays.

    import adc

    card = adc.Card(adc.WDM, platform=adc.sim.WdmCard(seed=1))
    card.configure()
    card.start(length=1024, accumulations=16)
    card.wait(timeout=5.0)
    data = card.read()            # shape (2, 1024), dtype uint32
    print(card.temperature(adc.PT100))

adc.Card drives one card through the card library: adc.WDM (the card behind
its kernel driver), adc.ISA or adc.LEGACY (the port cards). Without a platform
it uses the system's own card; adc.sim holds simulated cards to use instead.
A failing status code raises adc.CardError; the codes are constants here
(adc.START_FAILED, ...), and adc.status_name(code) gives their text.
"""

from ._errors import CardError
from ._adc import (
    ANALOG,
    DATA_READ_FAILED,
    ISA,
    LEGACY,
    NO_BACKEND,
    NO_DEVICE,
    NO_READ_BUFFER,
    NO_TEMPERATURE,
    NOT_RUNNING,
    OK,
    PT100,
    READ_FAILED,
    REQUEST_FAILED,
    START_FAILED,
    STOP_FAILED,
    TSIC,
    WDM,
    Card,
    __version__,
    status_name,
)
from . import sim

__all__ = [
    "Card", "CardError", "status_name", "sim",
    "WDM", "ISA", "LEGACY", "PT100", "ANALOG", "TSIC",
    "OK", "NOT_RUNNING", "NO_TEMPERATURE", "START_FAILED", "READ_FAILED", "STOP_FAILED", "NO_BACKEND",
    "NO_READ_BUFFER", "NO_DEVICE", "DATA_READ_FAILED", "REQUEST_FAILED",
]
