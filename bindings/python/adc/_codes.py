"""The card library's codes as IntEnums: card types, sensors, status codes, and
the device layer's reasons for a card it could not reach."""

import enum

from . import _adc


class CardType(enum.IntEnum):
    """The card type codes; each is the int the card library takes."""

    LEGACY = _adc.LEGACY  #: the legacy port card
    ISA = _adc.ISA  #: the ISA register card
    WDM = _adc.WDM  #: the card behind its kernel driver


class Sensor(enum.IntEnum):
    """The temperature sensors."""

    PT100 = _adc.PT100  #: the PT100 resistance sensor (every card)
    ANALOG = _adc.ANALOG  #: the analog temperature chip (ISA and WDM cards)
    TSIC = _adc.TSIC  #: the digital chip (ISA and WDM cards)


class Status(enum.IntEnum):
    """The card library's status codes (adc.status_name gives their text)."""

    OK = _adc.OK
    NOT_RUNNING = _adc.NOT_RUNNING
    NO_TEMPERATURE = _adc.NO_TEMPERATURE
    START_FAILED = _adc.START_FAILED
    READ_FAILED = _adc.READ_FAILED
    STOP_FAILED = _adc.STOP_FAILED
    NO_BACKEND = _adc.NO_BACKEND
    NO_READ_BUFFER = _adc.NO_READ_BUFFER
    NO_DEVICE = _adc.NO_DEVICE
    DATA_READ_FAILED = _adc.DATA_READ_FAILED
    REQUEST_FAILED = _adc.REQUEST_FAILED


class Reason(enum.IntEnum):
    """Why the card could not be found or opened, as the device layer says it."""

    NOT_FOUND = 1  #: no driver serves a card where the library looks
    BUSY = 2  #: another program holds the card (CardError.holder: its process id)
    DENIED = 3  #: this program may not open the card's device
    OTHER = 4  #: any other failure (CardError.system_error: the system's code)
    REMOVED = 5  #: the card went away while it was open
    NOT_A_CARD = 6  #: the device found answers no card's requests: it is some other file


def known(enum_type, value):
    """value as a member of enum_type, or value itself where it names none (a
    code a newer library gives that this module does not know)."""
    try:
        return enum_type(value)
    except ValueError:
        return value
