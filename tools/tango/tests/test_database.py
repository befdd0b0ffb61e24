"""adc-tango-server with a TANGO database of the tests' own: devices and
properties registered there, memorized settings, events through it, and the
database's absence at start and while serving."""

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
    with pytest.raises(tango.DevFailed, match="range 128 to 16300"):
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
        assert server.process.wait(timeout=30) != 0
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
