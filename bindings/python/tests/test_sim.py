"""adc.sim: what the world side of each simulated card sets is what a Card sees,
and what a Card did is what the world side reads back."""

import gc
import time
import weakref

import numpy as np
import pytest

import adc
from conftest import KINDS, Rig, reference_read


# (class, constructor, property, value set): the world side reads back what was set.
SETTINGS = [
    (adc.sim.WdmCard, "sensor", adc.TSIC),
    (adc.sim.WdmCard, "temperature", -12.25),
    (adc.sim.WdmCard, "raw_temperature", 0xDEADBEEF),
    (adc.sim.WdmCard, "corrupt_parity", True),
    (adc.sim.WdmCard, "switch_status", 0x80),
    (adc.sim.WdmCard, "key", 0x12),
    (adc.sim.WdmCard, "power_monitor", 0x34),
    (adc.sim.WdmCard, "present", False),
    (adc.sim.WdmCard, "keep_log", False),
    (adc.sim.WdmCard, "duration", 0.25),
    (adc.sim.IsaCard, "duration", 4294.967295),
    (adc.sim.LegacyCard, "duration", 0.000001),
    (adc.sim.IsaCard, "temperature_word", 0x87FF),
    (adc.sim.IsaCard, "state_reads_until_over", 0),
    (adc.sim.IsaCard, "running_state", 0x42),
    (adc.sim.LegacyCard, "temperature_raw", 0x3FF),
    (adc.sim.LegacyCard, "converter_bit7", True),
    (adc.sim.LegacyCard, "opt", True),
    (adc.sim.LegacyCard, "status_reads_until_over", 7),
    (adc.sim.PortSpace, "logging", True),
]


@pytest.mark.parametrize("cls, name, value", SETTINGS, ids=[f"{c.__name__}.{n}" for c, n, _ in SETTINGS])
def test_a_world_side_setting_reads_back(cls, name, value):
    simulator = cls()
    setattr(simulator, name, value)
    assert getattr(simulator, name) == value


@pytest.mark.parametrize("cls, name, value", [
    (adc.sim.WdmCard, "sensor", 204),
    (adc.sim.WdmCard, "temperature", float("nan")),
    (adc.sim.WdmCard, "switch_status", 0x100),
    (adc.sim.WdmCard, "raw_temperature", -1),
    (adc.sim.IsaCard, "temperature_word", 0x10000),
    (adc.sim.IsaCard, "running_state", 0),
    (adc.sim.LegacyCard, "temperature_raw", 0x400),
    (adc.sim.WdmCard, "duration", -0.000001),
    (adc.sim.IsaCard, "duration", float("nan")),
    (adc.sim.LegacyCard, "duration", 4295),
])
def test_a_world_side_setting_out_of_range_is_refused(cls, name, value):
    simulator = cls()
    before = getattr(simulator, name)
    with pytest.raises(ValueError):
        setattr(simulator, name, value)
    assert getattr(simulator, name) == before


def test_the_wdm_cards_inputs_reach_the_card():
    rig = Rig("wdm")
    rig.card.configure()
    rig.wdm.sensor = adc.TSIC
    rig.wdm.temperature = 40.0
    assert rig.card.temperature(adc.TSIC) == pytest.approx(40.0, abs=0.02)
    rig.wdm.corrupt_parity = True
    with pytest.raises(adc.CardError):
        rig.card.temperature(adc.TSIC)
    rig.wdm.key = 0x12
    rig.wdm.power_monitor = 0x34
    assert (rig.card.key, rig.card.power_monitor) == (0x12, 0x34)


def test_the_request_log_tells_what_the_driver_received():
    rig = Rig("wdm")
    rig.wdm.clear_log()  # what selecting the card at construction sent
    rig.card.configure(trigger=1)
    rig.card.start(256, 4)
    rig.card.wait(timeout=10)
    rig.card.read()
    log = rig.wdm.log()
    described = [str(r) for r in log]
    assert described[:4] == ["trigger set", "refresh time 200", "temperature on", "sync divider 1"]
    assert described[4:8] == ["trigger clear", "sample length 256", "accumulation count 3", "start"]
    refresh, read = log[1], log[-1]
    assert (refresh.read, refresh.code, refresh.data, refresh.refused) == (False, 0x222034, b"\xc8", False)
    assert (read.read, read.code, read.out_capacity) == (True, 0, 256 * 8)
    assert repr(read) == f"<adc.sim.Request '{described[-1]}'>"
    rig.wdm.clear_log()
    assert rig.wdm.log() == []


def test_a_refused_request_is_logged_as_refused():
    rig = Rig("wdm")
    rig.wdm.clear_log()
    rig.wdm.refuse_request(2)
    with pytest.raises(adc.CardError):
        rig.card.configure()
    assert [r.refused for r in rig.wdm.log()] == [False, True]


def test_an_absent_card_is_not_found_but_an_open_one_keeps_working():
    wdm = adc.sim.WdmCard()
    opened = adc.Card(platform=wdm)
    wdm.present = False
    with pytest.raises(adc.CardError):
        adc.Card(platform=wdm)
    opened.start(256, 2)
    opened.wait(timeout=10)
    assert opened.read().shape == (2, 256)


def test_a_port_card_answers_at_the_base_it_is_attached_to():
    rig = Rig("legacy", seed=5, base=0x280)
    rig.card.configure(port=0x280)
    rig.card.start(300, 2, port=0x280)
    rig.card.wait(timeout=10)
    np.testing.assert_array_equal(rig.card.read(), reference_read("legacy", 5, 300, 2))
    # Once the card is gone, nothing answers there: an empty bus reads all ones,
    # which is no card's data.
    rig.ports.detach(rig.model)
    rig.card.start(300, 2, port=0x280)
    rig.card.wait(timeout=10)
    with pytest.raises(adc.CardError, match="nothing answers at port 0x280"):
        rig.card.read()


def test_the_port_log_records_the_cards_accesses():
    rig = Rig("isa")
    rig.ports.logging = True
    rig.ports.clear_log()
    count = rig.ports.access_count
    rig.card.configure(port=0x240)
    log = rig.ports.log()
    assert len(log) == rig.ports.access_count - count > 0
    assert all(0x240 <= a.port < 0x240 + 28 and not a.refused for a in log)
    assert any(a.write for a in log)
    rig.ports.refuse_access(rig.ports.access_count)
    with pytest.raises(adc.CardError):
        rig.card.configure()
    assert rig.ports.log()[-1].refused and rig.ports.refused_count == 1
    assert "refused" in repr(rig.ports.log()[-1])


def test_a_port_space_keeps_its_cards_alive():
    ports = adc.sim.PortSpace()
    isa = adc.sim.IsaCard()
    watched = weakref.ref(isa)
    ports.attach(isa)
    del isa
    gc.collect()
    assert watched() is not None
    del ports
    gc.collect()
    assert watched() is None


@pytest.mark.parametrize("kind", KINDS)
def test_a_card_with_a_duration_ends_that_long_after_its_start(kind):
    # The card's moments are on time.monotonic()'s clock, in whole microseconds.
    rig = Rig(kind)
    model = rig.wdm or rig.model
    model.duration = 0.05
    assert model.ended_at is None
    rig.card.configure()
    before = time.monotonic()
    rig.card.start(256, 2)
    after = time.monotonic()
    rig.card.wait(timeout=60)
    seen = time.monotonic()
    assert before + 0.05 - 1e-6 <= model.ended_at <= after + 0.05
    assert model.ended_at <= seen
    assert rig.card.read().shape == (2, 256)


@pytest.mark.parametrize("kind", KINDS)
def test_a_hold_outlasts_the_duration(kind):
    rig = Rig(kind)
    model = rig.wdm or rig.model
    model.duration = 0.001
    rig.hold()
    rig.card.configure()
    rig.card.start(256, 2)
    with pytest.raises(TimeoutError):
        rig.card.wait(timeout=0.05)
    fired = time.monotonic()
    rig.fire()
    rig.card.wait(timeout=10)
    assert model.ended_at >= fired - 1e-6
