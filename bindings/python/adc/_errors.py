"""adc.CardError, the exception of every failing status code, and what the
device layer says about a card it could not reach."""

from ._adc import status_name
from ._codes import Reason, Status, known


class CardError(Exception):
    """A status code of the card library other than success, or a value the card
    cannot vouch for (a saturated sensor, a bus where nothing answers).

    CardError(code, name=None, operation=None, detail=None, *, reason=None,
              path=None, holder=None, system_error=None)

    code is the library's status code (an adc.Status: adc.START_FAILED, ...),
    name its text as the library gives it (adc.status_name(code) when left
    out), operation the Card method or property that failed, detail what went
    wrong in words where the code alone does not say it. reason (adc.Reason),
    path (the device or the folder searched), holder (the process holding the
    card) and system_error (errno) are the device layer's account of a card
    that could not be found or opened; None where it gives none. A code or
    reason this module does not know stays the int it was given.
    """

    def __init__(self, code, name=None, operation=None, detail=None, *, reason=None, path=None, holder=None,
                 system_error=None):
        if name is None:
            name = status_name(code)
        super().__init__(code, name, operation, detail, reason, path, holder, system_error)
        self.code = known(Status, code)
        self.name = name
        self.operation = operation
        self.detail = detail
        self.reason = None if reason is None else known(Reason, reason)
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
