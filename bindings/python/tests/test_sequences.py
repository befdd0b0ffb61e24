"""Call sequences on the simulated cards, in any order and with any arguments,
from one thread or two at once, against the card's truth: no crash, no hang
past a time limit, and no value returned without an exception that differs
from what the simulated card really holds.

Seeded (derandomized): every run tries the same sequences. A failing one is
shrunk, printed with the blob that replays it (@reproduce_failure), and
`pytest --hypothesis-seed=N` tries others."""

import threading

import hypothesis.strategies as st
import numpy as np
import pytest
from hypothesis import HealthCheck, settings
from hypothesis.stateful import RuleBasedStateMachine, initialize, invariant, precondition, rule

import adc
from conftest import Rig

pytest.importorskip("hypothesis")

SETTINGS = settings(max_examples=60, stateful_step_count=25, deadline=None, derandomize=True, print_blob=True,
                    suppress_health_check=[HealthCheck.too_slow])
LIMIT = 10  # seconds any one call may take before it counts as a hang

lengths = st.one_of(st.integers(1, 20000), st.sampled_from([1, 127, 128, 16300, 16301, 2**31 - 1]))
accumulations = st.one_of(st.integers(1, 70000), st.sampled_from([1, 65535, 65536]))
celsius = st.floats(-16.0, 250.0, allow_nan=False)
SENSORS = [adc.PT100, adc.ANALOG, adc.TSIC]
LINE_VALUES = {"key": 0xFF, "power_monitor": 0xFF, "led": 0xFFFF}


def in_time(calls):
    """Runs each call in a thread of its own, all at once; their outcomes (a
    value or the exception raised). A call still running after LIMIT fails."""
    results = [None] * len(calls)

    def run(i):
        try:
            results[i] = ("value", calls[i]())
        except (adc.CardError, TimeoutError, ValueError) as e:
            results[i] = ("error", e)

    threads = [threading.Thread(target=run, args=(i,), daemon=True) for i in range(len(calls))]
    for t in threads:
        t.start()
    for t in threads:
        t.join(LIMIT)
        assert not t.is_alive(), "a call hung"
    return results


class CardSequences(RuleBasedStateMachine):
    """One Card on one simulated card, and what the card truly holds."""

    kind = "wdm"

    @initialize(seed=st.integers(0, 2**32 - 1))
    def make(self, seed):
        self.rig = Rig(self.kind, seed=seed)
        self.card = self.rig.card
        self.sensor = adc.PT100
        self.celsius = 25.0
        self.set_temperature(adc.PT100, 25.0)
        self.measuring = True
        self.closed = False
        self.lines = {}

    # -- the card's truth -----------------------------------------------------

    def set_temperature(self, sensor, value):
        if self.rig.wdm:
            self.rig.wdm.sensor = sensor
            self.rig.wdm.temperature = value
        else:
            self.rig.model.set_temperature(value, sensor)
        self.sensor, self.celsius = sensor, value

    def expected(self, points):
        truth = self.rig.wdm or self.rig.model
        return truth.expected_data(points, self.card.accumulations)

    def check(self, what, outcome):
        kind, value = outcome
        if kind == "error":
            if self.closed:
                assert isinstance(value, ValueError) and "closed" in str(value)
            return
        assert not self.closed, f"{what} answered on a closed card"
        if what == "read":
            assert value.dtype == np.uint32 and value.shape == (2, self.card.length)
            np.testing.assert_array_equal(value, self.expected(value.shape[1]))
        elif what == "temperature":
            assert self.measuring, "a temperature while the measurement is off"
            assert abs(value - self.celsius) < 0.1, (value, self.celsius)
        elif what in LINE_VALUES and what in self.lines:
            assert value == self.lines[what]

    def call(self, what):
        calls = {
            "read": lambda: self.card.read(timeout=0.05),
            "temperature": lambda: self.card.temperature(self.sensor),
            "is_over": self.card.is_over,
            "wait": lambda: self.card.wait(timeout=0.05),
        }
        calls.update({name: (lambda name=name: getattr(self.card, name)) for name in LINE_VALUES})
        return calls[what]

    # -- the user's side -------------------------------------------------------

    @rule(length=lengths, accumulations=accumulations)
    def start(self, length, accumulations):
        (kind, value), = in_time([lambda: self.card.start(length, accumulations)])
        assert kind == "error" or not self.closed

    @rule()
    def configure(self):
        (kind, _), = in_time([self.card.configure])
        if kind == "value":
            self.measuring = True

    @rule(what=st.sampled_from(["read", "temperature", "is_over", "wait"] + list(LINE_VALUES)))
    def ask(self, what):
        self.check(what, in_time([self.call(what)])[0])

    @rule(first=st.sampled_from(["read", "temperature", "wait"] + list(LINE_VALUES)),
          second=st.sampled_from(["read", "temperature", "is_over", "wait"]))
    def ask_from_two_threads(self, first, second):
        outcomes = in_time([self.call(first), self.call(second)])
        self.check(first, outcomes[0])
        self.check(second, outcomes[1])

    @rule()
    def stop(self):
        in_time([self.card.stop])

    @rule()
    def stop_all(self):
        (kind, _), = in_time([self.card.stop_all])
        if kind == "value":
            self.measuring = False

    @rule(name=st.sampled_from(sorted(LINE_VALUES)), value=st.integers(0, 0xFFFF))
    def write_line(self, name, value):
        value &= LINE_VALUES[name]
        (kind, _), = in_time([lambda: setattr(self.card, name, value)])
        if kind == "value":
            self.lines[name] = value

    @precondition(lambda self: not self.closed)
    @rule()
    def close(self):
        self.card.close()
        self.closed = True

    # -- the card's world -----------------------------------------------------

    @rule()
    def hold(self):
        self.rig.hold()

    @rule()
    def release(self):
        self.rig.release()

    @rule()
    def fire(self):
        self.rig.fire()

    @rule(sensor=st.sampled_from(SENSORS), value=celsius)
    def temperature_changes(self, sensor, value):
        if self.kind == "wdm" or sensor != adc.ANALOG or value > -50:
            self.set_temperature(sensor, value)

    @precondition(lambda self: self.rig.wdm is not None)
    @rule(n=st.integers(1, 4))
    def refuse_a_request(self, n):
        self.rig.wdm.refuse_request(n)

    @invariant()
    def repr_never_fails(self):
        if hasattr(self, "card"):
            assert repr(self.card).startswith("<adc.Card ")

    def teardown(self):
        if hasattr(self, "rig"):
            self.rig.release()
            self.card.close()


class IsaSequences(CardSequences):
    kind = "isa"


TestWdmSequences = CardSequences.TestCase
TestWdmSequences.settings = SETTINGS
TestIsaSequences = IsaSequences.TestCase
TestIsaSequences.settings = SETTINGS
