"""What fails how: adc.CardError for the library's status codes, ValueError and
TypeError for arguments, and a refused port window that never takes the
interpreter down."""

import os
import pickle
import subprocess
import sys

import pytest

import adc
from conftest import Rig


def control_code(function):
    return 0x220000 + 4 * function


START, STOP, READ_TEMPERATURE = control_code(0x801), control_code(0x802), control_code(0x810)


def test_card_error_carries_code_name_and_operation():
    error = adc.CardError(adc.START_FAILED)
    assert isinstance(error, Exception)
    assert (error.code, error.name, error.operation) == (103, "configuring or starting the card failed", None)
    assert str(error) == "configuring or starting the card failed (status 103)"
    raised = None
    try:
        Rig("wdm", seed=1).card.read()
    except adc.CardError as e:
        raised = e
    assert (raised.code, raised.name, raised.operation) == (adc.NO_BACKEND, adc.status_name(106), "read")
    assert str(raised) == "read: no card selected (no backend object) (status 106)"
    again = pickle.loads(pickle.dumps(raised))
    assert (again.code, again.name, again.operation) == (raised.code, raised.name, raised.operation)


# Every operation that needs a backend, on a card neither configured nor started.
NEEDS_BACKEND = {
    "is_over": lambda c: c.is_over(),
    "wait": lambda c: c.wait(1),
    "read": lambda c: c.read(),
    "stop": lambda c: c.stop(),
    "stop_all": lambda c: c.stop_all(),
    "temperature": lambda c: c.temperature(adc.PT100),
    "switch_ready": lambda c: c.switch_ready,
    "switch_success": lambda c: c.switch_success(),
    "switch": lambda c: c.switch,
    "led =": lambda c: setattr(c, "led", 1),
}


@pytest.mark.parametrize("operation", NEEDS_BACKEND)
def test_a_fresh_card_answers_no_backend(rig, operation):
    with pytest.raises(adc.CardError) as caught:
        NEEDS_BACKEND[operation](rig.card)
    assert caught.value.code == adc.NO_BACKEND
    assert (rig.card.length, rig.card.accumulations, rig.card.trigger, rig.card.bits) == (0, 0, 0, 12)


# (call on a configured WDM card, exception) for arguments out of range or of the wrong type.
BAD_ARGUMENTS = [
    (lambda c, p: adc.Card(card_type=999, platform=p), ValueError),
    (lambda c, p: adc.Card(card_type=0, platform=p), ValueError),
    (lambda c, p: adc.Card(platform=42), TypeError),
    (lambda c, p: adc.Card(platform=adc.sim.IsaCard()), TypeError),  # a port card is no platform
    (lambda c, p: adc.Card(card_type="wdm", platform=p), TypeError),
    (lambda c, p: c.configure(trigger=256), ValueError),
    (lambda c, p: c.configure(trigger=-1), ValueError),
    (lambda c, p: c.configure(port=0x10000), ValueError),
    (lambda c, p: c.start(0, 1), ValueError),
    (lambda c, p: c.start(10, 0), ValueError),
    (lambda c, p: c.start(2**31, 1), ValueError),
    (lambda c, p: c.start(10, -5), ValueError),
    (lambda c, p: c.start(10.5, 1), TypeError),
    (lambda c, p: c.start("10", 1), TypeError),
    (lambda c, p: c.start(10, 1, port=-1), ValueError),
    (lambda c, p: c.temperature(204), ValueError),
    (lambda c, p: c.wait(-1), ValueError),
    (lambda c, p: c.wait(float("nan")), ValueError),
    (lambda c, p: c.wait("soon"), TypeError),
    (lambda c, p: setattr(c, "switch", 256), ValueError),
    (lambda c, p: setattr(c, "key", -1), ValueError),
    (lambda c, p: setattr(c, "power_monitor", 0x100), ValueError),
    (lambda c, p: setattr(c, "led", 0x10000), ValueError),
    (lambda c, p: setattr(c, "relay", 2**32), ValueError),
    (lambda c, p: setattr(c, "relay", None), TypeError),
    (lambda c, p: setattr(c, "length", 5), AttributeError),  # read-only
]


@pytest.mark.parametrize("case", range(len(BAD_ARGUMENTS)))
def test_bad_arguments_raise_before_the_card_is_touched(case):
    call, exception = BAD_ARGUMENTS[case]
    rig = Rig("wdm")
    rig.card.configure()
    rig.wdm.clear_log()
    with pytest.raises(exception):
        call(rig.card, rig.wdm)
    assert [str(r) for r in rig.wdm.log()] == []


# (how the simulated WDM card fails, the call that meets it, the code it raises)
WDM_FAILURES = [
    ("start refused", lambda w: w.refuse_code(START), lambda c: c.start(256, 2), adc.START_FAILED),
    ("stop refused", lambda w: w.refuse_code(STOP), lambda c: c.stop(), adc.STOP_FAILED),
    ("reads refused", lambda w: w.refuse_reads(), lambda c: c.read(), adc.READ_FAILED),
    ("temperature refused", lambda w: w.refuse_code(READ_TEMPERATURE), lambda c: c.temperature(), adc.NO_TEMPERATURE),
    ("next request refused", lambda w: w.refuse_request(1), lambda c: c.led, adc.STOP_FAILED),
    ("configure refused", lambda w: w.refuse_request(1), lambda c: c.configure(), adc.START_FAILED),
]


@pytest.mark.parametrize("what, fault, call, code", WDM_FAILURES, ids=[f[0] for f in WDM_FAILURES])
def test_failing_requests_raise_the_operations_code(what, fault, call, code):
    rig = Rig("wdm")
    rig.hold()
    rig.card.configure()
    rig.card.start(256, 2)
    fault(rig.wdm)
    with pytest.raises(adc.CardError) as caught:
        call(rig.card)
    assert caught.value.code == code


def test_an_absent_wdm_card_fails_configure_and_start_and_is_never_over():
    wdm = adc.sim.WdmCard()
    wdm.present = False
    card = adc.Card(platform=wdm)
    for call in (card.configure, lambda: card.start(256, 2)):
        with pytest.raises(adc.CardError) as caught:
            call()
        assert caught.value.code == adc.START_FAILED
    assert card.is_over() is False
    with pytest.raises(TimeoutError):
        card.wait(0.01)
    # A WDM card on a port space finds no card either.
    with pytest.raises(adc.CardError) as caught:
        adc.Card(adc.WDM, platform=adc.sim.PortSpace()).configure()
    assert caught.value.code == adc.START_FAILED


# (port card, the operation whose first port access is refused, the code it raises)
PORT_FAILURES = [
    ("isa", "configure", adc.START_FAILED),
    ("isa", "start", adc.START_FAILED),
    ("isa", "read", adc.READ_FAILED),
    ("isa", "temperature", adc.NO_TEMPERATURE),
    ("isa", "stop", adc.STOP_FAILED),
    ("legacy", "configure", adc.START_FAILED),
    ("legacy", "start", adc.START_FAILED),
    ("legacy", "read", adc.READ_FAILED),
    ("legacy", "temperature", adc.NO_TEMPERATURE),
]
PORT_CALLS = {
    "configure": lambda c: c.configure(),
    "start": lambda c: c.start(256, 2),
    "read": lambda c: c.read(),
    "temperature": lambda c: c.temperature(adc.PT100),
    "stop": lambda c: c.stop(),
}


@pytest.mark.parametrize("kind, operation, code", PORT_FAILURES)
def test_a_refused_port_access_raises_and_leaves_the_card_usable(kind, operation, code):
    rig = Rig(kind)
    rig.hold()
    rig.card.configure()
    rig.card.start(256, 2)
    rig.fire()
    rig.card.wait(timeout=10)
    rig.ports.refuse_from(rig.ports.access_count)
    with pytest.raises(adc.CardError) as caught:
        PORT_CALLS[operation](rig.card)
    assert caught.value.code == code
    assert rig.ports.refused_count == 1  # the operation ended at the refused access
    rig.ports.refuse_none()
    rig.release()
    assert rig.acquire(length=256, accumulations=2).shape == (2, 256)


SYSTEM_PORT_CARD = """
import adc
for card_type in (adc.ISA, adc.LEGACY):
    card = adc.Card(card_type)
    for call in (card.configure, lambda: card.start(256, 2)):
        try:
            call()
        except adc.CardError as e:
            assert e.code == adc.START_FAILED, e
        else:
            raise SystemExit("no CardError")
print("refused as CardError")
"""


def test_a_refused_port_window_of_the_system_raises_card_error():
    # The system's own ports, without the right to use them: the kernel refuses
    # the window before any access reaches a port.
    command = [sys.executable, "-c", SYSTEM_PORT_CARD]
    with open("/proc/self/status") as f:
        effective = int(next(l for l in f if l.startswith("CapEff:")).split()[1], 16)
    if effective & (1 << 17):  # CAP_SYS_RAWIO
        command = ["setpriv", "--inh-caps=-sys_rawio", "--bounding-set=-sys_rawio"] + command
    done = subprocess.run(command, capture_output=True, text=True, env=os.environ)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "refused as CardError"
