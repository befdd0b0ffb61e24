"""What a lab's TANGO tools read of an AdcCard device, checked from PyTango:
the attributes' configuration (units, formats, limits, display levels, event
thresholds), the class's information, the commands' argument descriptions,
Jive's property wizard, the change and archive events an archiver
subscribes to, and subscriptions that go on across an Init. The server runs
without a database (its devices from a file)."""

import os
import threading

import pytest

import tangolab

SERVER = os.environ.get("ADC_TANGO_SERVER", str(tangolab.ROOT / "build/dev/bin/adc-tango-server"))

import tango  # noqa: E402  (after tangolab set the client's transport)

WDM, LEGACY = "test/conv/1", "test/conv/2"
OPERATOR, EXPERT = tango.DispLevel.OPERATOR, tango.DispLevel.EXPERT
NONE = "Not specified"


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    path = tangolab.device_file(tmp_path_factory.mktemp("conventions"), "conv",
                                {WDM: {"Simulated": 4}, LEGACY: {"Simulated": 4, "CardType": 301}})
    s = tangolab.Server(SERVER, "conv", [f"-file={path}"])
    assert s.ready(), s.text()
    yield s
    s.stop()


def proxy(server, device=WDM):
    card = tango.DeviceProxy(f"tango://127.0.0.1:{server.port}/{device}#dbase=no")
    card.set_timeout_millis(3000 * tangolab.SLOWDOWN)
    return card


# name: unit, format, display level, min, max
ATTRIBUTES = {
    "Length": ("", "%d", OPERATOR, "128", "16300"),
    "Accumulations": ("", "%d", OPERATOR, "1", "65535"),
    "Trigger": ("", "%d", EXPERT, "0", "255"),
    "Sensor": ("", "%s", EXPERT, NONE, NONE),
    "Temperature": ("degC", "%.2f", OPERATOR, NONE, NONE),
    "Data": ("count", "%d", OPERATOR, NONE, NONE),
    "AcquisitionCount": ("", "%d", OPERATOR, NONE, NONE),
    "LastStatus": ("", "%d", EXPERT, NONE, NONE),
    "LastStatusName": ("", "%s", EXPERT, NONE, NONE),
    "Relay": ("", "0x%06X", EXPERT, "0", "16777215"),
    "LED": ("", "0x%04X", EXPERT, NONE, NONE),
    "Key": ("", "0x%02X", EXPERT, NONE, NONE),
    "PowerMonitor": ("", "0x%02X", EXPERT, NONE, NONE),
    "Switch": ("", "0x%02X", EXPERT, NONE, NONE),
    "SwitchReady": ("", NONE, EXPERT, NONE, NONE),
}


def test_every_attribute_is_configured(server):
    card = proxy(server)
    assert sorted(a for a in card.get_attribute_list() if a not in ("State", "Status")) == sorted(ATTRIBUTES)
    for name, (unit, fmt, level, low, high) in ATTRIBUTES.items():
        config = card.get_attribute_config_ex(name)[0]
        seen = (config.unit, config.format, config.disp_level, config.min_value, config.max_value)
        assert seen == (unit, fmt, level, low, high), name
        assert config.description and config.description != "No description", name


def test_the_limits_are_the_devices_own_card_kinds(server):
    legacy = proxy(server, LEGACY)
    assert (legacy.get_attribute_config("Length").min_value, legacy.get_attribute_config("Length").max_value) \
        == ("1", "32000")
    assert legacy.get_attribute_config("Accumulations").max_value == "65536"


def test_the_class_describes_itself(server):
    card = proxy(server)
    info = card.info()
    assert info.dev_class == "AdcCard"
    assert info.dev_type == "ADC acquisition card"
    assert info.doc_url.endswith("/share/doc/adc-tango/tango.md"), info.doc_url
    assert "acquisition card" in card.description()


def test_every_command_describes_its_argument_and_answer(server):
    commands = {c.cmd_name: c for c in proxy(server).command_list_query()}
    assert set(commands) == {"Init", "State", "Status", "Configure", "Start", "Stop", "StopAll", "Acquire"}
    for name, command in commands.items():
        assert "Uninitialised" not in (command.in_type_desc, command.out_type_desc), name
    assert commands["Configure"].disp_level == EXPERT
    assert commands["Start"].disp_level == OPERATOR
    assert "seconds" in commands["Acquire"].in_type_desc


def test_the_wizard_knows_every_property(server):
    admin = tango.DeviceProxy(f"tango://127.0.0.1:{server.port}/dserver/adc-tango-server/conv#dbase=no")
    answer = admin.QueryWizardDevProperty("AdcCard")
    wizard = {answer[i]: (answer[i + 1], answer[i + 2]) for i in range(0, len(answer), 3)}
    assert set(wizard) == {"CardType", "PortBase", "DeviceRoot", "Simulated", "Sensor"}
    assert wizard["CardType"][1] == "303"
    assert wizard["Simulated"][1] == "no"
    assert all(description for description, _ in wizard.values())


def test_temperature_is_polled_for_the_archivers(server):
    card = proxy(server)
    assert card.is_attribute_polled("Temperature")
    assert card.get_attribute_poll_period("Temperature") == 3000
    events = card.get_attribute_config_ex("Temperature")[0].events
    assert events.ch_event.abs_change == "0.1"
    assert events.arch_event.archive_abs_change == "0.5"
    assert events.arch_event.archive_period == "600000"


class Events:
    def __init__(self):
        self.lock = threading.Lock()
        self.seen = []

    def push_event(self, event):
        with self.lock:
            if not event.err:
                self.seen.append((event.attr_name.split("#")[0].rsplit("/", 1)[-1].lower(), event.attr_value.value))

    def values(self, name):
        with self.lock:
            return [v for n, v in self.seen if n == name]


def test_archive_events_come_at_each_change(server):
    card = proxy(server)
    events = Events()
    ids = [card.subscribe_event(name, tango.EventType.ARCHIVE_EVENT, events)
           for name in ("State", "AcquisitionCount", "Length", "Temperature")]
    try:
        # A subscription brings the value as it is.
        assert tangolab.wait_until(lambda: all(events.values(n) for n in ("state", "acquisitioncount", "length",
                                                                           "temperature")), 5)
        before = card.AcquisitionCount
        card.Length = 300
        card.Start()
        assert tangolab.wait_until(lambda: before + 1 in events.values("acquisitioncount"), 5), events.seen
        assert tangolab.wait_until(lambda: 300 in events.values("length"), 5), events.seen
        assert tango.DevState.RUNNING in events.values("state")
        assert events.values("state")[-1] == tango.DevState.ON
    finally:
        for i in ids:
            card.unsubscribe_event(i)


def test_subscriptions_go_on_across_init(server):
    # A panel subscribed while someone presses Init in Jive keeps receiving,
    # and the numbers go on from the server's start.
    card = proxy(server, LEGACY)
    seen = []
    ident = card.subscribe_event("Data", tango.EventType.DATA_READY_EVENT, lambda e: seen.append(e.ctr))
    try:
        first = card.AcquisitionCount
        for step in ("acquire", "acquire", "init", "acquire", "acquire"):
            if step == "init":
                card.Init()
                continue
            card.Start()
            assert tangolab.wait_until(lambda: card.state() == tango.DevState.ON, 5), card.status()
        assert tangolab.wait_until(lambda: len(seen) >= 4, 5), seen
        assert seen == [first + 1, first + 2, first + 3, first + 4]
        assert card.AcquisitionCount == first + 4
    finally:
        card.unsubscribe_event(ident)
