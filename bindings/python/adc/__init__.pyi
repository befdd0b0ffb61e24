# Type stubs of the package adc, for editors and type checkers.
from typing import Final, Optional

import numpy
import numpy.typing

from . import sim as sim

__version__: Final[str]

WDM: Final[int]
ISA: Final[int]
LEGACY: Final[int]
PT100: Final[int]
ANALOG: Final[int]
TSIC: Final[int]

OK: Final[int]
NOT_RUNNING: Final[int]
NO_TEMPERATURE: Final[int]
START_FAILED: Final[int]
READ_FAILED: Final[int]
STOP_FAILED: Final[int]
NO_BACKEND: Final[int]
NO_READ_BUFFER: Final[int]
NO_DEVICE: Final[int]
DATA_READ_FAILED: Final[int]
REQUEST_FAILED: Final[int]

def status_name(code: int) -> str: ...

class CardError(Exception):
    code: int
    name: str
    operation: Optional[str]
    def __init__(self, code: int, name: Optional[str] = None, operation: Optional[str] = None) -> None: ...

class Card:
    def __init__(self, card_type: int = 303, platform: Optional[sim.Platform] = None) -> None: ...
    def configure(self, trigger: int = 0, port: int = 0x240) -> None: ...
    def start(self, length: int, accumulations: int, trigger: int = 0, port: int = 0x240) -> None: ...
    def is_over(self) -> bool: ...
    def wait(self, timeout: Optional[float] = None) -> None: ...
    def read(self) -> numpy.typing.NDArray[numpy.uint32]: ...
    def stop(self) -> None: ...
    def stop_all(self) -> None: ...
    def temperature(self, sensor: int = 201) -> float: ...
    def switch_success(self, require_position: bool = False) -> bool: ...
    @property
    def switch_ready(self) -> bool: ...
    @property
    def card_type(self) -> int: ...
    @property
    def platform(self) -> Optional[sim.Platform]: ...
    @property
    def length(self) -> int: ...
    @property
    def accumulations(self) -> int: ...
    @property
    def trigger(self) -> int: ...
    @property
    def bits(self) -> int: ...
    switch: int
    key: int
    power_monitor: int
    led: int
    relay: int
