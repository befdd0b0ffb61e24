"""adc-tango-server with a TANGO database of the tests' own: devices and
properties registered there, Init and DevRestart after properties change,
memorized settings, events through it, and the database's absence at start
and while serving."""

import os
import time

import pytest

import tangolab

SERVER = os.environ.get("ADC_TANGO_SERVER", str(tangolab.ROOT / "build/dev/bin/adc-tango-server"))

import tango  # noqa: E402  (after tangolab set the client's transport)


@pytest.fixture(scope="module")
def database():
    db = tangolab.Database()
    yield db
    db.stop()


@pytest.fixture
def served(database, request):
    """One server with device test/db/N on the simulated card; the device's proxy."""
    instance = request.node.name.replace("[", "_").replace("]", "").replace("-", "_")[:40]
    device = f"test/db/{abs(hash(instance)) % 100000}"
    tangolab.register(database, f"adc-tango-server/{instance}", {device: {"Simulated": 3, "Sensor": "tsic"}})
    server = tangolab.Server(SERVER, instance, [], env=database.environment())
    assert server.ready(), server.text()
    os.environ["TANGO_HOST"] = database.host
    proxy = tango.DeviceProxy(f"tango://{database.host}/{device}")
    proxy.set_timeout_millis(3000 * tangolab.SLOWDOWN)
    yield server, proxy, device
    server.stop()


def test_properties_come_from_the_database(served):
    server, card, _ = served
    assert card.state() == tango.DevState.ON, card.status()
    assert "simulated" in card.status()
    assert card.Sensor == "tsic"
    assert 0 < card.Temperature < 60


def test_memorized_settings_survive_a_restart(served, database):
    server, card, device = served
    card.Length = 2000
    card.Accumulations = 7
    with pytest.raises(tango.DevFailed, match="API_WAttrOutsideLimit"):
        card.Length = 16301
    server.stop()
    assert server.start(), server.text()
    assert tangolab.wait_until(lambda: _answers(card), 5)
    assert card.Length == 2000
    assert card.Accumulations == 7
    data = card.Acquire(5.0 * tangolab.SLOWDOWN)
    assert len(data) == 2 * 2000


def _answers(card):
    try:
        card.ping()
        return True
    except tango.DevFailed:
        return False


def test_data_ready_events_through_the_database(served):
    _, card, _ = served
    card.Length = 256
    seen = []
    ident = card.subscribe_event("Data", tango.EventType.DATA_READY_EVENT, lambda e: seen.append(e.ctr))
    try:
        for _ in range(3):
            card.Start()
            assert tangolab.wait_until(lambda: card.state() == tango.DevState.ON, 5)
        assert tangolab.wait_until(lambda: len(seen) >= 3, 5)
        assert seen == [1, 2, 3]
        assert card.Data.shape == (2, 256)
    finally:
        card.unsubscribe_event(ident)


def test_the_database_down_at_start_ends_the_server(database):
    env = dict(os.environ, TANGO_HOST=f"127.0.0.1:{tangolab.free_port()}")
    server = tangolab.Server(SERVER, "nodatabase", [], env=env, timeout=30)
    try:
        assert not server.ready()
        # TANGO ends it itself, with the status its docs give that case.
        assert server.process.wait(timeout=30) == 255
        assert "database" in server.text().lower(), server.text()
    finally:
        server.stop()


def test_a_running_server_serves_on_without_its_database():
    db = tangolab.Database()
    server = None
    try:
        tangolab.register(db, "adc-tango-server/dbgoes", {"test/gone/1": {"Simulated": 1}})
        server = tangolab.Server(SERVER, "dbgoes", [], env=db.environment())
        assert server.ready(), server.text()
        os.environ["TANGO_HOST"] = db.host
        card = tango.DeviceProxy(f"tango://{db.host}/test/gone/1")
        card.set_timeout_millis(3000 * tangolab.SLOWDOWN)
        assert card.state() == tango.DevState.ON
        db.stop()
        # The proxy holds the device's address from the database's answer.
        assert len(card.Acquire(5.0 * tangolab.SLOWDOWN)) == 2 * 1024
        assert card.AcquisitionCount == 1
        assert server.process.poll() is None
    finally:
        if server:
            server.stop()
        db.stop()


# A property as Jive's user mistypes it, and what the device then says.
BAD_PROPERTIES = [
    ("Sensor", "nosuch", 'Sensor "nosuch" is no sensor'),
    ("CardType", "999", "CardType 999 is no card type"),
    ("CardType", "abc", 'CardType "abc" is not a whole number'),
    ("CardType", "302.7", 'CardType "302.7" is not a whole number'),
    ("PortBase", "-3", "PortBase -3 is outside"),
    ("Simulated", "maybe", 'Simulated "maybe" is neither a seed'),
]


def _put_back(db, device, name, original):
    if original:
        db.put_device_property(device, {name: original})
    else:
        db.delete_device_property(device, [name])


def _refusal(call):
    try:
        call()
    except tango.DevFailed as e:
        return " ".join(f"{err.reason}: {err.desc}" for err in e.args)
    return ""


def test_init_after_a_bad_property_leaves_the_device_fault_and_the_server_whole(served, database):
    server, card, device = served
    db = tango.Database(database.address, database.port)
    for name, value, says in BAD_PROPERTIES:
        original = db.get_device_property(device, [name])[name]
        db.put_device_property(device, {name: [value]})
        assert says in _refusal(card.Init), name
        assert card.state() == tango.DevState.FAULT, name
        assert says in card.status() and "Init" in card.status(), card.status()
        # Every call is refused with the reason, and the server serves on. Read
        # from the device itself: the polled Temperature's cache may still hold
        # the reading taken before Init, with that reading's own time.
        card.set_source(tango.DevSource.DEV)
        for attribute in ("Data", "Length", "Temperature", "AcquisitionCount", "Sensor"):
            assert says in _refusal(lambda: card.read_attribute(attribute)), attribute
        assert "not allowed when the device is in FAULT state" in _refusal(card.Start)
        assert says in _refusal(card.Configure)
        assert server.process.poll() is None, server.text()
        _put_back(db, device, name, original)
        card.Init()
        assert card.state() == tango.DevState.ON, card.status()
        assert len(card.Acquire(5.0 * tangolab.SLOWDOWN)) == 2 * 1024
    assert card.Sensor == "tsic"


def test_a_restart_through_the_admin_device_after_a_bad_property(served, database):
    server, card, device = served
    db = tango.Database(database.address, database.port)
    admin = tango.DeviceProxy(card.adm_name())
    db.put_device_property(device, {"CardType": ["305"]})
    admin.DevRestart(device)
    assert tangolab.wait_until(lambda: _answers(card), 5)
    assert card.state() == tango.DevState.FAULT
    assert "CardType 305 is no card type" in card.status()
    assert server.process.poll() is None, server.text()
    db.delete_device_property(device, ["CardType"])
    admin.DevRestart(device)
    assert tangolab.wait_until(lambda: _answers(card) and card.state() == tango.DevState.ON, 5), card.status()


def test_a_memorized_write_the_database_refuses_is_not_applied():
    db = tangolab.Database()
    server = None
    try:
        tangolab.register(db, "adc-tango-server/nomemory", {"test/nomemory/1": {"Simulated": 1}})
        server = tangolab.Server(SERVER, "nomemory", [], env=db.environment())
        assert server.ready(), server.text()
        card = tango.DeviceProxy(f"tango://{db.host}/test/nomemory/1")
        card.set_timeout_millis(3000 * tangolab.SLOWDOWN)
        card.Length = 1500
        card.Sensor = "tsic"
        db.down()
        assert "is not applied" in _refusal(lambda: setattr(card, "Length", 2000))
        assert "is not applied" in _refusal(lambda: setattr(card, "Sensor", "analog"))
        assert card.Length == 1500
        assert card.Sensor == "tsic"
        assert len(card.Acquire(5.0 * tangolab.SLOWDOWN)) == 2 * 1500
        # The folder tango-up.sh made comes back with what it held.
        db.up()
        server.stop()
        assert server.start(), server.text()
        assert tangolab.wait_until(lambda: _answers(card), 5)
        assert card.Length == 1500
        assert card.Sensor == "tsic"
        card.Length = 2000
        assert card.Length == 2000
    finally:
        if server:
            server.stop()
        db.stop()
