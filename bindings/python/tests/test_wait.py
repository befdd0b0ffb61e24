"""Card.wait(): polls to the end, gives up at its time limit, lets other threads
run while it waits, and gives way to Ctrl-C."""

import os
import signal
import threading
import time

import numpy as np

import pytest

import adc
from conftest import Rig


@pytest.mark.parametrize("polls", [0, 1, 40])
def test_wait_returns_once_the_card_reports_the_end(polls):
    rig = Rig("wdm")
    rig.wdm.complete_after(polls)
    rig.card.configure()
    rig.card.start(256, 2)
    rig.card.wait(timeout=10)
    assert rig.card.is_over()
    assert rig.wdm.acquisitions == 1


@pytest.mark.parametrize("timeout", [0, 0.05])
def test_wait_raises_timeout_error_and_leaves_the_acquisition_running(rig, timeout):
    rig.hold()
    rig.card.configure()
    rig.card.start(256, 2)
    started = time.monotonic()
    with pytest.raises(TimeoutError, match="did not end within"):
        rig.card.wait(timeout)
    assert time.monotonic() - started >= timeout
    assert not rig.card.is_over()
    rig.fire()
    rig.card.wait(timeout=10)
    assert rig.card.read().shape == (2, 256)


def test_other_threads_run_while_a_card_waits(rig):
    # The card's world side is driven from the main thread while another thread
    # waits: with the interpreter lock held throughout the wait, the main thread
    # would get to fire() only after the waiter had timed out.
    rig.hold()
    rig.card.configure()
    rig.card.start(256, 2)
    outcome = []

    def waiter():
        try:
            rig.card.wait(timeout=5)
            outcome.append("over")
        except BaseException as e:  # noqa: B902 - reported below
            outcome.append(repr(e))

    thread = threading.Thread(target=waiter)
    started = time.monotonic()
    thread.start()
    ticks = 0
    while time.monotonic() - started < 0.1:
        ticks += 1
        time.sleep(0.001)
    assert thread.is_alive() and ticks > 10
    rig.fire()
    thread.join(timeout=10)
    assert outcome == ["over"]
    assert time.monotonic() - started < 4


def test_ctrl_c_ends_a_wait_and_the_card_stays_usable():
    rig = Rig("wdm")
    rig.hold()
    rig.card.configure()
    rig.card.start(256, 2)
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    timer = threading.Timer(0.1, os.kill, (os.getpid(), signal.SIGINT))
    started = time.monotonic()
    try:
        timer.start()
        with pytest.raises(KeyboardInterrupt):
            rig.card.wait(timeout=5)
    finally:
        timer.cancel()
        signal.signal(signal.SIGINT, previous)
    assert time.monotonic() - started < 4
    rig.wdm.fire()
    rig.card.wait(timeout=5)
    assert rig.card.read().shape == (2, 256)


# The longest limits Python's own waits take: a deadline that far ahead must
# not overflow into one already passed.
LONGEST = [
    ("wait", lambda c: c.wait(threading.TIMEOUT_MAX)),
    ("read", lambda c: c.read(timeout=threading.TIMEOUT_MAX)),
    ("acquire", lambda c: c.acquire(256, 2, timeout=threading.TIMEOUT_MAX)),
    ("acquisitions", lambda c: next(c.acquisitions(256, 2, timeout=threading.TIMEOUT_MAX))),
]


@pytest.mark.parametrize("name, call", LONGEST, ids=[name for name, _ in LONGEST])
def test_the_longest_timeout_waits_for_the_end(name, call):
    rig = Rig("wdm", seed=2)
    rig.wdm.complete_after(40)  # not over at the first polls
    if name in ("wait", "read"):
        rig.card.start(256, 2)
    result = call(rig.card)
    assert rig.card.is_over()
    if name != "wait":
        np.testing.assert_array_equal(result, rig.wdm.expected_data(256, 2))
