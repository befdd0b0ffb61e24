"""adc.CardError, the exception of every failing status code, and what the
device layer says about a card it could not reach."""

import enum


class Reason(enum.IntEnum):
    """Why the card could not be found or opened, as the device layer says it."""

    NOT_FOUND = 1  #: no driver serves a card where the library looks
    BUSY = 2  #: another program holds the card (CardError.holder: its process id)
    DENIED = 3  #: this program may not open the card's device
    OTHER = 4  #: any other failure (CardError.system_error: the system's code)
    REMOVED = 5  #: the card went away while it was open


class CardError(Exception):
    """A status code of the card library other than success, or a value the card
    cannot vouch for (a saturated sensor, a bus where nothing answers).

    CardError(code, name=None, operation=None, detail=None, *, reason=None,
              path=None, holder=None, system_error=None)

    code is the library's status code (adc.Status.START_FAILED, ...), name its
    text as the library gives it (adc.status_name(code) when left out),
    operation the Card method or property that failed, detail what went wrong
    in words where the code alone does not say it. reason (adc.Reason), path
    (the device or the folder searched), holder (the process holding the card)
    and system_error (errno) are the device layer's account of a card that
    could not be found or opened; None where it gives none.
    """

    def __init__(self, code, name=None, operation=None, detail=None, *, reason=None, path=None, holder=None,
                 system_error=None):
        if name is None:
            from ._adc import status_name
            name = status_name(code)
        super().__init__(code, name, operation, detail, reason, path, holder, system_error)
        try:
            from ._card import Status
            code = Status(code)
        except ValueError:
            pass
        self.code = code
        self.name = name
        self.operation = operation
        self.detail = detail
        self.reason = None if reason is None else Reason(reason)
        self.path = path
        self.holder = holder
        self.system_error = system_error

    def __reduce__(self):
        return (_rebuild, (type(self), self.args))

    def __str__(self):
        where = f"{self.operation}: " if self.operation else ""
        if self.detail:
            return f"{where}{self.detail} ({self.name}, status {int(self.code)})"
        return f"{where}{self.name} (status {int(self.code)})"


def _rebuild(cls, args):
    code, name, operation, detail, reason, path, holder, system_error = args
    return cls(code, name, operation, detail, reason=reason, path=path, holder=holder, system_error=system_error)
