"""adc.CardError, the exception of every failing status code."""


class CardError(Exception):
    """A status code of the card library other than success.

    CardError(code, name=None, operation=None)

    code is the library's status code (adc.START_FAILED, adc.NOT_RUNNING, ...),
    name its text as the library gives it (adc.status_name(code) when left out),
    operation the Card method or property that failed, when the binding raised it.
    """

    def __init__(self, code, name=None, operation=None):
        if name is None:
            from ._adc import status_name
            name = status_name(code)
        super().__init__(code, name, operation)
        self.code = code
        self.name = name
        self.operation = operation

    def __str__(self):
        where = f"{self.operation}: " if self.operation else ""
        return f"{where}{self.name} (status {self.code})"
