# Type stubs of the package adc, for editors and type checkers.
import enum
from typing import Final, Iterator, List, NamedTuple, Optional, Type
from types import TracebackType

import numpy
import numpy.typing

from . import sim as sim

__version__: Final[str]

Data = numpy.typing.NDArray[numpy.uint32]

class CardType(enum.IntEnum):
    LEGACY = 301
    ISA = 302
    WDM = 303

class Sensor(enum.IntEnum):
    PT100 = 201
    ANALOG = 202
    TSIC = 203

class Status(enum.IntEnum):
    OK = 0
    NOT_RUNNING = 101
    NO_TEMPERATURE = 102
    START_FAILED = 103
    READ_FAILED = 104
    STOP_FAILED = 105
    NO_BACKEND = 106
    NO_READ_BUFFER = 201
    NO_DEVICE = 202
    DATA_READ_FAILED = 203
    REQUEST_FAILED = 204

class Reason(enum.IntEnum):
    NOT_FOUND = 1
    BUSY = 2
    DENIED = 3
    OTHER = 4
    REMOVED = 5
    NOT_A_CARD = 6

WDM: Final = CardType.WDM
ISA: Final = CardType.ISA
LEGACY: Final = CardType.LEGACY
PT100: Final = Sensor.PT100
ANALOG: Final = Sensor.ANALOG
TSIC: Final = Sensor.TSIC

OK: Final = Status.OK
NOT_RUNNING: Final = Status.NOT_RUNNING
NO_TEMPERATURE: Final = Status.NO_TEMPERATURE
START_FAILED: Final = Status.START_FAILED
READ_FAILED: Final = Status.READ_FAILED
STOP_FAILED: Final = Status.STOP_FAILED
NO_BACKEND: Final = Status.NO_BACKEND
NO_READ_BUFFER: Final = Status.NO_READ_BUFFER
NO_DEVICE: Final = Status.NO_DEVICE
DATA_READ_FAILED: Final = Status.DATA_READ_FAILED
REQUEST_FAILED: Final = Status.REQUEST_FAILED

def status_name(code: int) -> str: ...

class CardInfo(NamedTuple):
    number: int
    path: str

def list_cards() -> List[CardInfo]: ...

class CardError(Exception):
    code: Status
    name: str
    operation: Optional[str]
    detail: Optional[str]
    reason: Optional[Reason]
    path: Optional[str]
    holder: Optional[int]
    system_error: Optional[int]
    def __init__(self, code: int, name: Optional[str] = None, operation: Optional[str] = None,
                 detail: Optional[str] = None, *, reason: Optional[int] = None, path: Optional[str] = None,
                 holder: Optional[int] = None, system_error: Optional[int] = None) -> None: ...

class Card:
    def __init__(self, card_type: int = 303, platform: Optional[sim.Platform] = None, *, port: int = 0x240,
                 trigger: int = 0) -> None: ...
    def close(self) -> None: ...
    @property
    def closed(self) -> bool: ...
    def __enter__(self) -> "Card": ...
    def __exit__(self, exc_type: Optional[Type[BaseException]], exc: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None: ...
    def configure(self, trigger: int = 0, port: Optional[int] = None) -> None: ...
    def start(self, length: int, accumulations: int, trigger: int = 0, port: Optional[int] = None) -> None: ...
    def is_over(self) -> bool: ...
    def wait(self, timeout: Optional[float] = None) -> None: ...
    def read(self, timeout: Optional[float] = None, out: Optional[Data] = None) -> Data: ...
    def acquire(self, length: int, accumulations: int, timeout: Optional[float] = None, *,
                out: Optional[Data] = None, trigger: int = 0) -> Data: ...
    def acquisitions(self, length: int, accumulations: int, count: Optional[int] = None,
                     timeout: Optional[float] = None, *, trigger: int = 0) -> Iterator[Data]: ...
    def stop(self) -> None: ...
    def stop_all(self) -> None: ...
    def temperature(self, sensor: int = 201) -> float: ...
    @property
    def card_type(self) -> CardType: ...
    @property
    def platform(self) -> Optional[sim.Platform]: ...
    @property
    def port(self) -> int: ...
    @property
    def length(self) -> int: ...
    @property
    def accumulations(self) -> int: ...
    @property
    def trigger(self) -> int: ...
    @property
    def bits(self) -> int: ...
    @property
    def running(self) -> bool: ...
    @property
    def switch_ready(self) -> bool: ...
    def switch_success(self, require_position: bool = False) -> bool: ...
    @property
    def switch_status(self) -> int: ...
    def set_switch_position(self, position: int) -> None: ...
    key: int
    power_monitor: int
    led: int
    @property
    def relays(self) -> int: ...
    def set_relays(self, value: int) -> None: ...
    switch: int
    relay: int
