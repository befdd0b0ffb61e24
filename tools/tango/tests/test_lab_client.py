"""The lab client against cards that behave as TANGO servers can: its events
arrive, are lost, or the card never ends. The subscription's first value is an
earlier acquisition's and must never be shown as this run's."""

import os
import sys
import threading
import types

import numpy as np
import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "examples", "tango"))
import lab_acquire  # noqa: E402

STALE = np.full((2, 4), 7, dtype=np.uint32)
FRESH = np.full((2, 4), 40, dtype=np.uint32)


class FakeCard:
    """A device whose Start ends an acquisition (or not) and pushes its event (or not)."""

    def __init__(self, name, ends, pushes):
        self.name, self.ends, self.pushes = name, ends, pushes
        self.count, self.data, self.callback = 3, STALE, None

    def set_timeout_millis(self, ms):
        pass

    def write_attribute(self, name, value):
        pass

    def command_inout(self, name):
        if name == "Start" and self.ends:
            self.count, self.data = self.count + 1, FRESH
            if self.pushes:
                threading.Timer(0.05, self.callback, [event(FRESH)]).start()

    def subscribe_event(self, attribute, kind, callback):
        self.callback = callback
        callback(event(self.data))  # as TANGO does: the value as it is now
        return 1

    def unsubscribe_event(self, ident):
        pass

    def read_attribute(self, name):
        return types.SimpleNamespace(value={"AcquisitionCount": self.count, "Data": self.data}[name])


def event(value):
    return types.SimpleNamespace(err=False, errors=[], attr_value=types.SimpleNamespace(value=value))


@pytest.mark.parametrize("ends, pushes, status, shown", [
    (True, True, 0, "4 points, word 1 mean 40.0"),      # the event brings the data
    (True, False, 0, "4 points, word 1 mean 40.0"),     # event lost: read once the count moved
    (False, False, 1, "failed: no data within 2.0 s"),  # never ends: no stale value as data
])
def test_each_card_shows_this_runs_data_or_fails(monkeypatch, capsys, ends, pushes, status, shown):
    monkeypatch.setattr(lab_acquire.tango, "DeviceProxy", lambda name: FakeCard(name, ends, pushes))
    assert lab_acquire.main(["--no-plot", "--timeout", "2", "lab/adc/1"]) == status
    out = capsys.readouterr()
    assert shown in out.out + out.err
    assert "mean 7.0" not in out.out + out.err
