"""What once went wrong in the module, each on its own: threads that deadlock or
abort, values handed out that the card cannot vouch for, an interpreter taken
down by Python code."""

import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

import adc
from conftest import CARD_TYPES, Rig


def python(script, timeout=60):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(script)], capture_output=True, text=True,
                          timeout=timeout)


FIRST_READS = """
import threading
import adc
cards = [adc.Card(platform=adc.sim.WdmCard(seed=s)) for s in (1, 2)]
for card in cards:
    card.start(256, 2)
    card.wait(10)
start = threading.Barrier(2)
def first_read(card):
    start.wait()
    card.read()
threads = [threading.Thread(target=first_read, args=(c,), daemon=True) for c in cards]
for t in threads:
    t.start()
for t in threads:
    t.join(10)
print("hung" if any(t.is_alive() for t in threads) else "read")
"""


def test_the_first_reads_of_a_process_in_two_threads_do_not_deadlock():
    runs = [subprocess.Popen([sys.executable, "-c", FIRST_READS], stdout=subprocess.PIPE, text=True)
            for _ in range(6)]
    assert [r.communicate(timeout=60)[0].strip() for r in runs] == ["read"] * 6


def test_a_daemon_thread_waiting_at_exit_does_not_abort_the_interpreter():
    done = python("""
        import threading, time
        import adc
        wdm = adc.sim.WdmCard()
        wdm.hold()
        card = adc.Card(platform=wdm)
        card.start(256, 2)
        threading.Thread(target=card.wait, daemon=True).start()
        threading.Thread(target=card.read, daemon=True).start()
        other = adc.Card(platform=adc.sim.WdmCard(seed=2))
        running = other.acquisitions(256, 2, timeout=5)
        next(running)  # left open: closed at exit, stopping what it started
        time.sleep(0.2)
        print("leaving")
        """)
    assert (done.returncode, done.stdout.strip()) == (0, "leaving"), done.stderr
    assert "terminate" not in done.stderr


@pytest.mark.parametrize("kind", CARD_TYPES)
def test_read_waits_for_the_end_of_a_running_acquisition(kind):
    rig = Rig(kind, seed=4)
    rig.hold()
    rig.card.start(300, 3)
    with pytest.raises(TimeoutError, match="read: the acquisition did not end within 0.05 s"):
        rig.card.read(timeout=0.05)
    threading.Timer(0.1, rig.fire).start()
    data = rig.card.read(timeout=10)
    if rig.wdm:
        np.testing.assert_array_equal(data, rig.wdm.expected_data(300, 3))
    elif kind == "isa":
        np.testing.assert_array_equal(data, rig.model.expected_data(300, 3))
    assert data.shape == (2, 300)


def test_temperature_is_refused_while_the_measurement_is_off():
    rig = Rig("wdm")
    rig.wdm.temperature = 31.5
    assert rig.card.temperature() == pytest.approx(31.5, abs=0.1)
    rig.card.stop_all()
    assert not rig.wdm.temperature_on
    with pytest.raises(adc.CardError, match="measurement is off") as caught:
        rig.card.temperature()
    assert caught.value.code == adc.NO_TEMPERATURE
    rig.card.configure()
    assert rig.card.temperature() == pytest.approx(31.5, abs=0.1)


def test_the_legacy_cards_array_is_sized_by_what_it_delivers():
    rig = Rig("legacy", seed=2)
    rig.card.start(2**31 - 1, 1)
    assert rig.card.length == 32000
    data = rig.card.read(timeout=10)
    assert data.shape == (2, 32000) and data.nbytes == 2 * 32000 * 4


@pytest.mark.parametrize("celsius", [5000.0, -300.0, float("inf"), float("nan")])
def test_the_simulators_take_only_temperatures_the_driver_takes(celsius):
    # The same bounds as the driver's world side, for every simulated card.
    wdm, isa, legacy = adc.sim.WdmCard(), adc.sim.IsaCard(), adc.sim.LegacyCard()
    for set_temperature in (lambda: setattr(wdm, "temperature", celsius), lambda: isa.set_temperature(celsius),
                            lambda: legacy.set_temperature(celsius)):
        with pytest.raises(ValueError, match="temperature must be from -50 to 1950"):
            set_temperature()
    assert wdm.temperature == 25.0


MADE_BY_NEW = """
import adc, adc.sim
for cls in (adc._adc.CardCore, adc.sim.WdmCard, adc.sim.PortSpace, adc.sim.IsaCard, adc.sim.LegacyCard,
            adc.sim.Platform, adc.sim.Request, adc.sim.Access):
    try:
        cls.__new__(cls)
    except TypeError as e:
        assert "cannot be made by __new__ alone" in str(e), e
    else:
        raise SystemExit(f"{cls} made")
bare = adc.Card.__new__(adc.Card)
print(repr(bare))
for call in (bare.read, bare.close, lambda: bare.led, lambda: bare.temperature()):
    try:
        call()
    except ValueError as e:
        assert "never initialised" in str(e)
print("refused")
"""


def test_objects_made_by_new_alone_raise_and_never_crash():
    done = python(MADE_BY_NEW)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split("\n")[:2] == ["<adc.Card (never initialised)>", "refused"]


def test_a_start_that_failed_half_way_never_overruns_the_array():
    # The start is refused after the card was sent its new length: what the
    # library stored and what the Card last started differ.
    rig = Rig("wdm", seed=2)
    rig.card.acquire(256, 2, timeout=10)
    rig.wdm.refuse_code(0x220000 + 4 * 0x801)
    with pytest.raises(adc.CardError):
        rig.card.start(16300, 2)
    try:
        data = rig.card.read(timeout=1)
    except adc.CardError as e:
        assert e.code == adc.NOT_RUNNING
    else:
        np.testing.assert_array_equal(data, rig.wdm.expected_data(data.shape[1], 2))
