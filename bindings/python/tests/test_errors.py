"""What fails how: adc.CardError for the library's status codes, ValueError and
TypeError for arguments, and a refused port window that never takes the
interpreter down."""

import errno
import os
import pickle
import subprocess
import sys

import numpy as np
import pytest

import adc
from conftest import CARD_TYPES, Rig


def control_code(function):
    return 0x220000 + 4 * function


START, STOP, READ_TEMPERATURE = control_code(0x801), control_code(0x802), control_code(0x810)


def test_card_error_carries_code_name_operation_and_the_devices_reason():
    error = adc.CardError(adc.START_FAILED)
    assert isinstance(error, Exception)
    assert (error.code, error.name, error.operation, error.reason) == (
        103, "configuring or starting the card failed", None, None)
    assert str(error) == "configuring or starting the card failed (status 103)"
    with pytest.raises(adc.CardError) as caught:
        Rig("wdm", seed=1).card.read()
    raised = caught.value
    assert (raised.code, raised.name, raised.operation) == (adc.NOT_RUNNING, adc.status_name(101), "read")
    assert raised.code is adc.Status.NOT_RUNNING
    assert str(raised) == "read: no acquisition is running (status 101)"
    with pytest.raises(adc.CardError) as caught:
        adc.Card(adc.WDM, platform=adc.sim.PortSpace())
    found = caught.value
    assert (found.code, found.operation, found.reason) == (adc.START_FAILED, "configure", adc.Reason.NOT_FOUND)
    assert str(found).startswith("configure: no card found")
    for error in (raised, found):
        again = pickle.loads(pickle.dumps(error))
        assert again.args == error.args
        assert (again.code, again.reason, str(again)) == (error.code, error.reason, str(error))


# Every status code the card library names, and every reason its device layer
# gives for a card it could not reach: the module must name each of them.
LIBRARY_CODES = [code for code in range(-1000, 1000) if adc.status_name(code) != "unknown status"]
DEVICE_REASONS = adc._adc._reasons()


@pytest.mark.parametrize("code", LIBRARY_CODES)
def test_every_status_code_of_the_library_reaches_python_by_its_name(code):
    assert adc.Status(code).value == code
    error = adc._adc._card_error(code, "read", 0, "", 0, 0)
    assert type(error) is adc.CardError
    assert error.code is adc.Status(code) and error.name == adc.status_name(code)
    assert str(error) == f"read: {adc.status_name(code)} (status {code})"


@pytest.mark.parametrize("value, name", DEVICE_REASONS, ids=[name for _, name in DEVICE_REASONS])
def test_every_reason_of_the_device_layer_reaches_python_by_its_name(value, name):
    error = adc._adc._card_error(adc.START_FAILED, "configure", value, "/dev/adc/card/0", 4321, errno.EIO)
    assert type(error) is adc.CardError
    assert error.reason is adc.Reason(value) and error.reason.name == name
    assert (error.code, error.path, error.holder, error.system_error) == (
        adc.START_FAILED, "/dev/adc/card/0", 4321, errno.EIO)
    # In words, naming where, beyond what the status code alone says.
    assert error.detail and "/dev/adc/card/0" in error.detail
    again = pickle.loads(pickle.dumps(error))
    assert (again.reason, str(again)) == (error.reason, str(error))


def test_the_module_names_no_code_and_no_reason_the_library_lacks():
    assert LIBRARY_CODES and DEVICE_REASONS
    assert sorted(adc.Status) == LIBRARY_CODES
    assert sorted(adc.Reason) == sorted(value for value, _ in DEVICE_REASONS)
    # A value a newer library may give, which this module does not know, is kept as it came.
    error = adc.CardError(999, reason=99)
    assert (error.code, error.reason) == (999, 99)


# Every operation of a Card, on a closed one.
OPERATIONS = {
    "configure": lambda c: c.configure(),
    "start": lambda c: c.start(256, 2),
    "is_over": lambda c: c.is_over(),
    "wait": lambda c: c.wait(1),
    "read": lambda c: c.read(),
    "acquire": lambda c: c.acquire(256, 2),
    "acquisitions": lambda c: next(c.acquisitions(256, 2)),
    "acquisitions (not yet iterated)": lambda c: c.acquisitions(256, 2),
    "acquisitions(count=0)": lambda c: c.acquisitions(256, 2, count=0),
    "stop": lambda c: c.stop(),
    "stop_all": lambda c: c.stop_all(),
    "temperature": lambda c: c.temperature(adc.PT100),
    "switch_ready": lambda c: c.switch_ready,
    "switch_success": lambda c: c.switch_success(),
    "switch_status": lambda c: c.switch_status,
    "set_switch_position": lambda c: c.set_switch_position(1),
    "led =": lambda c: setattr(c, "led", 1),
    "key": lambda c: c.key,
    "power_monitor =": lambda c: setattr(c, "power_monitor", 1),
    "relays": lambda c: c.relays,
    "set_relays": lambda c: c.set_relays(1),
    "with": lambda c: c.__enter__(),
}


@pytest.mark.parametrize("operation", OPERATIONS)
def test_a_closed_card_raises_value_error_and_says_so(rig, operation):
    rig.card.close()
    rig.card.close()  # closing again does nothing
    with pytest.raises(ValueError, match="closed"):
        OPERATIONS[operation](rig.card)
    assert rig.card.closed and "closed" in repr(rig.card)
    # What the Card last used stays readable, as a closed file's name does.
    assert (rig.card.card_type, rig.card.port, rig.card.running) == (CARD_TYPES[rig.kind], 0x240, False)


def overlapping_rows(row_stride):
    """A writable (2, 256) uint32 array whose row 1 starts `row_stride` words
    after row 0: the rows share memory when that is less than 256."""
    buffer = np.zeros(1024, np.uint32)[300:]  # room before it for a row that runs backwards
    return np.lib.stride_tricks.as_strided(buffer, shape=(2, 256), strides=(4 * row_stride, 4))


# (call on a configured WDM card, exception, what its message says) for arguments
# out of range or of the wrong type.
BAD_ARGUMENTS = [
    (lambda c, p: adc.Card(card_type=999, platform=p), ValueError, "card_type must be adc.WDM"),
    (lambda c, p: adc.Card(card_type=0, platform=p), ValueError, None),
    (lambda c, p: adc.Card(card_type=2**64, platform=p), ValueError, "card_type must be adc.WDM"),
    (lambda c, p: adc.Card(platform=42), TypeError, None),
    (lambda c, p: adc.Card(platform=adc.sim.IsaCard()), TypeError, None),  # a port card is no platform
    (lambda c, p: adc.Card(card_type="wdm", platform=p), TypeError, "card_type must be an integer"),
    (lambda c, p: c.configure(trigger=256), ValueError, r"trigger must be from 0 to 255, not 256"),
    (lambda c, p: c.configure(trigger=-1), ValueError, None),
    (lambda c, p: c.configure(port=0x10000), ValueError, "port must be from 0 to 65535"),
    (lambda c, p: c.configure(port=2**70), ValueError, f"port must be from 0 to 65535, not {2**70}"),
    (lambda c, p: c.start(0, 1), ValueError, "length must be from 1 to 2147483647, not 0"),
    (lambda c, p: c.start(10, 0), ValueError, None),
    (lambda c, p: c.start(2**31, 1), ValueError, None),
    (lambda c, p: c.start(2**63, 1), ValueError, f"length must be from 1 to 2147483647, not {2**63}"),
    (lambda c, p: c.start(-2**63 - 1, 1), ValueError, "length must be from 1 to 2147483647"),
    (lambda c, p: c.start(10, 2**64), ValueError, "accumulations must be from 1 to 2147483647"),
    (lambda c, p: c.start(10, 1, trigger=2**63), ValueError, "trigger must be from 0 to 255"),
    (lambda c, p: c.acquire(2**63, 1), ValueError, "length must be from 1"),
    (lambda c, p: c.start(10, -5), ValueError, None),
    (lambda c, p: c.start(10.5, 1), TypeError, "length must be an integer, not float"),
    (lambda c, p: c.start("10", 1), TypeError, None),
    (lambda c, p: c.start(10, 1, port=-1), ValueError, None),
    (lambda c, p: c.temperature(204), ValueError, None),
    (lambda c, p: c.temperature(2**63), ValueError, "sensor must be adc.PT100"),
    (lambda c, p: c.wait(-1), ValueError, None),
    (lambda c, p: c.wait(float("nan")), ValueError, None),
    (lambda c, p: c.wait("soon"), TypeError, None),
    # Beyond what Python's own waits take (threading.TIMEOUT_MAX), refused as they refuse it.
    (lambda c, p: c.wait(1e10), OverflowError, "TIMEOUT_MAX"),
    (lambda c, p: c.wait(float("inf")), OverflowError, None),
    (lambda c, p: c.wait(2**1100), OverflowError, None),
    (lambda c, p: c.read(timeout=1e10), OverflowError, "TIMEOUT_MAX"),
    (lambda c, p: c.acquire(256, 2, timeout=1e10), OverflowError, None),
    (lambda c, p: next(c.acquisitions(256, 2, timeout=1e10)), OverflowError, None),
    (lambda c, p: c.read(timeout=-1), ValueError, None),
    (lambda c, p: c.read(out=np.zeros((2, 256), np.int32)), TypeError, None),
    (lambda c, p: c.read(out=np.zeros((2, 255), np.uint32)), ValueError, None),  # fewer than the card delivers
    (lambda c, p: c.read(out=np.zeros((3, 256), np.uint32)), ValueError, None),
    (lambda c, p: c.read(out=np.zeros((2, 512), np.uint32)[:, ::2]), ValueError, None),
    (lambda c, p: c.read(out=np.broadcast_to(np.zeros(256, np.uint32), (2, 256))), ValueError, None),  # read-only
    (lambda c, p: c.read(out=overlapping_rows(0)), ValueError, "rows must not overlap"),  # one row, twice
    (lambda c, p: c.read(out=overlapping_rows(255)), ValueError, "rows must not overlap"),
    (lambda c, p: c.read(out=overlapping_rows(-10)), ValueError, "rows must not overlap"),
    (lambda c, p: c.read(out=[[0] * 256] * 2), TypeError, None),
    (lambda c, p: c.acquisitions(256, 2, count=-1), ValueError, None),
    (lambda c, p: c.acquisitions(256, 2, count=2.5), TypeError, None),
    (lambda c, p: c.set_switch_position(256), ValueError, "position must be from 0 to 0xFF"),
    (lambda c, p: setattr(c, "key", -1), ValueError, None),
    (lambda c, p: setattr(c, "power_monitor", 0x100), ValueError, None),
    (lambda c, p: setattr(c, "led", 0x10000), ValueError, "led must be from 0 to 0xFFFF"),
    (lambda c, p: setattr(c, "led", 2**64), ValueError, "led must be from 0 to 0xFFFF"),
    # The card keeps 24 relay bits, as adcctl and the TANGO server hold them.
    (lambda c, p: c.set_relays(0x1000000), ValueError, r"relays must be from 0 to 0xFFFFFF \(24 bits\)"),
    (lambda c, p: c.set_relays(2**32), ValueError, None),
    (lambda c, p: c.set_relays(None), TypeError, None),
    (lambda c, p: setattr(c, "relays", 1), AttributeError, None),  # read-only: set_relays() writes
    (lambda c, p: setattr(c, "switch_status", 1), AttributeError, None),
    (lambda c, p: setattr(c, "length", 5), AttributeError, None),  # read-only
]


@pytest.mark.parametrize("case", range(len(BAD_ARGUMENTS)))
def test_bad_arguments_raise_before_the_card_is_touched(case):
    call, exception, message = BAD_ARGUMENTS[case]
    rig = Rig("wdm")
    rig.card.start(256, 2)
    rig.card.wait(10)
    rig.wdm.clear_log()
    with pytest.raises(exception, match=message) as caught:
        call(rig.card, rig.wdm)
    assert "CardCore" not in str(caught.value)  # never the extension's own names
    assert [str(r) for r in rig.wdm.log()] == []


# (how the simulated WDM card fails, the call that meets it, the code it raises,
# the operation its message names)
WDM_FAILURES = [
    ("start refused", lambda w: w.refuse_code(START), lambda c: c.start(256, 2), adc.START_FAILED, "start"),
    ("stop refused", lambda w: w.refuse_code(STOP), lambda c: c.stop(), adc.STOP_FAILED, "stop"),
    ("reads refused", lambda w: (w.refuse_reads(), w.fire()), lambda c: c.read(), adc.READ_FAILED, "read"),
    ("temperature refused", lambda w: w.refuse_code(READ_TEMPERATURE), lambda c: c.temperature(),
     adc.NO_TEMPERATURE, "temperature"),
    ("LED read refused", lambda w: w.refuse_request(1), lambda c: c.led, adc.STOP_FAILED, "led"),
    ("LED write refused", lambda w: w.refuse_request(1), lambda c: setattr(c, "led", 1), adc.STOP_FAILED, "led"),
    ("configure refused", lambda w: w.refuse_request(1), lambda c: c.configure(), adc.START_FAILED, "configure"),
]


@pytest.mark.parametrize("what, fault, call, code, operation", WDM_FAILURES, ids=[f[0] for f in WDM_FAILURES])
def test_failing_requests_raise_the_operations_code(what, fault, call, code, operation):
    rig = Rig("wdm")
    rig.hold()
    rig.card.configure()
    rig.card.start(256, 2)
    fault(rig.wdm)
    with pytest.raises(adc.CardError) as caught:
        call(rig.card)
    assert (caught.value.code, caught.value.operation) == (code, operation)
    assert str(caught.value).startswith(operation + ": ")
    if operation == "led":
        assert "the card did not" in str(caught.value)
        # 105 is named as the line's failure, not as the failed stop it also means.
        assert "line" in caught.value.name and "stopping" not in caught.value.name
    if operation == "stop":
        assert caught.value.name == "stopping failed"


def test_an_absent_wdm_card_fails_at_construction():
    wdm = adc.sim.WdmCard()
    wdm.present = False
    with pytest.raises(adc.CardError) as caught:
        adc.Card(platform=wdm)
    assert (caught.value.code, caught.value.operation) == (adc.START_FAILED, "configure")
    assert wdm.open_handles == 0
    wdm.present = True
    with adc.Card(platform=wdm) as card:
        assert wdm.open_handles == 1
        assert card.temperature() == pytest.approx(25.0, abs=0.5)


@pytest.mark.parametrize("kind", ["isa", "legacy"])
def test_a_port_card_where_nothing_answers_gives_no_data_as_valid(kind):
    # A floating bus reads all ones: no sum of converter readings looks like it.
    ports = adc.sim.PortSpace()
    card = adc.Card(CARD_TYPES[kind], platform=ports)
    card.start(256, 2)
    with pytest.raises((adc.CardError, TimeoutError)) as caught:
        card.read(timeout=0.2)
    if caught.type is adc.CardError:
        assert caught.value.code == adc.READ_FAILED and "nothing answers at port 0x240" in str(caught.value)
    # Its temperature reads all ones too: the converter's highest code.
    with pytest.raises(adc.CardError, match="saturated"):
        card.temperature()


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


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_the_simulators_refuse_pickling_without_taking_the_interpreter_down(protocol):
    # Protocols 0 and 1 once made a bare instance of the extension's base
    # class, which aborted the process.
    done = subprocess.run([sys.executable, "-c", f"""
import pickle
import adc, adc.sim
for obj in (adc.sim.WdmCard(), adc.sim.PortSpace(), adc.sim.IsaCard(), adc.sim.LegacyCard(),
            adc.Card(platform=adc.sim.WdmCard())._core):
    try:
        pickle.dumps(obj, protocol={protocol})
    except TypeError as e:
        assert "cannot be pickled" in str(e) or "cannot be copied" in str(e), e
    else:
        raise SystemExit(f"{{obj!r}} pickled")
print("refused")
"""], capture_output=True, text=True)
    assert (done.returncode, done.stdout.strip()) == (0, "refused"), done.stderr


SYSTEM_PORT_CARD = """
import adc
for card_type in (adc.ISA, adc.LEGACY):
    try:
        adc.Card(card_type)
    except adc.CardError as e:
        assert (e.code, e.operation) == (adc.START_FAILED, "configure"), e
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
