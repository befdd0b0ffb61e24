"""adc.Card on every card kind: acquisitions, the stored settings, temperature,
peripheral lines, and what lives how long."""

import gc
import weakref

import numpy as np
import pytest

import adc
from conftest import KINDS, Rig, reference_read


def test_an_acquisition_arrives_as_two_uint32_rows(rig):
    data = rig.acquire(length=1000, accumulations=4)
    assert data.shape == (2, 1000)
    assert data.dtype == np.uint32
    assert data.flags.c_contiguous and data.flags.owndata
    # Two different signals, neither of them empty.
    assert data[0].any() and data[1].any()
    assert not np.array_equal(data[0], data[1])


@pytest.mark.parametrize("kind, seed, length, accumulations, points", [
    ("wdm", 1, 1024, 16, 1024),
    ("wdm", 7, 20000, 3, 16300),   # clamped to the card's most
    ("wdm", 2, 100, 1, 128),       # and to its least
    ("isa", 3, 500, 5, 500),
    ("isa", 4, 16300, 2, 16300),
    ("legacy", 5, 300, 2, 300),
    ("legacy", 6, 33000, 1, 32000),  # the card delivers fewer than asked for
])
def test_data_are_what_the_cxx_library_reads_for_the_same_seed(kind, seed, length, accumulations, points):
    data = Rig(kind, seed=seed).acquire(length, accumulations)
    expected = reference_read(kind, seed, length, accumulations)
    assert data.shape == (2, points)
    assert data.flags.c_contiguous
    np.testing.assert_array_equal(data, expected)


@pytest.mark.parametrize("kind, length, accumulations, stored_length, stored_accumulations", [
    ("wdm", 100, 1, 128, 1),
    ("wdm", 20000, 70000, 16300, 65535),
    ("isa", 100, 1, 128, 1),
    ("isa", 20000, 70000, 16300, 65535),
    ("legacy", 40000, 70000, 32000, 65536),  # what the legacy card runs, not what it was told
])
def test_length_and_accumulations_report_what_the_card_runs(kind, length, accumulations, stored_length,
                                                              stored_accumulations):
    rig = Rig(kind)
    assert (rig.card.length, rig.card.accumulations) == (0, 0)
    rig.card.start(length, accumulations)
    assert (rig.card.length, rig.card.accumulations) == (stored_length, stored_accumulations)
    if rig.wdm:
        # The WDM card is told one accumulation less than it runs.
        assert (rig.wdm.sample_length, rig.wdm.acc_count) == (stored_length, stored_accumulations - 1)


@pytest.mark.parametrize("kind, bits, configure_sets_trigger", [
    ("wdm", 12, False),
    ("isa", 12, False),
    ("legacy", 8, True),
])
def test_bits_and_trigger_follow_the_selected_card(kind, bits, configure_sets_trigger):
    card = Rig(kind).card
    assert card.card_type == {"wdm": adc.WDM, "isa": adc.ISA, "legacy": adc.LEGACY}[kind]
    assert card.bits == bits  # the Card selected it at construction
    card.configure(trigger=5)
    assert card.bits == bits
    assert card.trigger == (5 if configure_sets_trigger else 0)
    card.start(256, 2, trigger=200)
    assert card.trigger == 200


@pytest.mark.parametrize("kind, read_after_stop", [("wdm", False), ("isa", False), ("legacy", True)])
def test_a_stopped_acquisition_can_be_read_on_the_legacy_card_only(kind, read_after_stop):
    rig = Rig(kind)
    first = rig.acquire(length=256, accumulations=2)
    rig.card.stop()
    if read_after_stop:
        np.testing.assert_array_equal(rig.card.read(), first)
    else:
        with pytest.raises(adc.CardError) as caught:
            rig.card.read()
        assert caught.value.code == adc.NOT_RUNNING


def test_stop_all_stops_and_switches_the_temperature_measurement_off():
    rig = Rig("wdm")
    rig.hold()
    rig.card.configure()
    rig.card.start(256, 2)
    assert rig.wdm.running and rig.wdm.temperature_on
    rig.card.stop_all()
    assert not rig.wdm.running and not rig.wdm.temperature_on
    with pytest.raises(adc.CardError) as caught:
        rig.card.read()
    assert caught.value.code == adc.NOT_RUNNING


# Raw readings and the single-precision temperatures the card library makes of them.
@pytest.mark.parametrize("sensor, raw, celsius", [
    (adc.PT100, 0x0000, "saturated"),  # the converter's end codes are no temperatures
    (adc.PT100, 0x0020, -16.626455),
    (adc.PT100, 0xFFC0, 252.33298),
    (adc.PT100, 0xFFFF, "saturated"),
    (adc.ANALOG, 0x0001, -49.938965),
    (adc.ANALOG, 0xFFFF, "saturated"),
    (adc.TSIC, 0x4001, -9.965803),
    (adc.TSIC, 0x87FF, "saturated"),
    (adc.TSIC, 0x0001, "parity"),  # low parity wrong
    (adc.TSIC, 0x07FF, "parity"),  # high parity wrong
])
def test_temperature_converts_the_raw_reading_by_sensor(sensor, raw, celsius):
    rig = Rig("wdm")
    rig.card.configure()
    rig.wdm.raw_temperature = raw
    if isinstance(celsius, str):
        with pytest.raises(adc.CardError) as caught:
            rig.card.temperature(sensor)
        assert caught.value.code == adc.NO_TEMPERATURE
        assert ("saturated" in str(caught.value)) == (celsius == "saturated")
    else:
        assert np.float32(rig.card.temperature(sensor)) == np.float32(celsius)


def test_temperature_on_the_port_cards():
    isa = Rig("isa")
    isa.card.configure()
    isa.model.set_temperature(31.5, adc.TSIC)
    assert isa.card.temperature(adc.TSIC) == pytest.approx(31.5, abs=0.04)
    legacy = Rig("legacy")
    legacy.card.configure()
    legacy.model.set_temperature(31.5)
    assert legacy.card.temperature(adc.PT100) == pytest.approx(31.5, abs=0.14)
    with pytest.raises(adc.CardError) as caught:
        legacy.card.temperature(adc.ANALOG)  # the legacy card has a PT100 only
    assert caught.value.code == adc.NO_TEMPERATURE


# (how a value is written, the value, what the simulated card was told, the
# property that reads the line, what it reads back)
LINES = [
    ("set_switch_position", 0x5A, "switch_setting", "switch_status", 0x20),  # the status, not the position
    ("key", 0x33, "key", "key", 0x33),
    ("power_monitor", 0xC4, "power_monitor", "power_monitor", 0xC4),
    ("led", 0xBEEF, "leds", "led", 0xBEEF),
    ("set_relays", 0x123456, "relays", "relays", 0x123456),
    ("set_relays", 0xFFFFFF, "relays", "relays", 0xFFFFFF),  # all 24 relays
]


def write(card, writer, value):
    if writer.startswith("set_"):
        getattr(card, writer)(value)
    else:
        setattr(card, writer, value)


@pytest.mark.parametrize("writer, value, told, reader, read_back", LINES)
def test_peripheral_lines_reach_the_wdm_card(writer, value, told, reader, read_back):
    rig = Rig("wdm")
    write(rig.card, writer, value)
    assert getattr(rig.wdm, told) == value
    assert getattr(rig.card, reader) == read_back


@pytest.mark.parametrize("old, new, value, read_back", [("switch", "switch_status", 0x5A, 0x20),
                                                       ("relay", "relays", 0x123456, 0x123456)])
def test_the_old_line_names_still_work_and_warn(old, new, value, read_back):
    rig = Rig("wdm")
    with pytest.warns(DeprecationWarning, match=new):
        setattr(rig.card, old, value)
    with pytest.warns(DeprecationWarning, match=new):
        assert getattr(rig.card, old) == read_back


@pytest.mark.parametrize("kind", ["isa", "legacy"])
@pytest.mark.parametrize("writer, reader", [(line[0], line[3]) for line in LINES])
def test_port_cards_have_no_peripheral_lines(kind, writer, reader):
    card = Rig(kind).card
    with pytest.raises(adc.CardError, match="has no peripheral lines") as caught:
        getattr(card, reader)
    assert caught.value.code == adc.STOP_FAILED
    with pytest.raises(adc.CardError, match="has no peripheral lines") as caught:
        write(card, writer, 1)
    assert caught.value.code == adc.STOP_FAILED
    assert not card.switch_ready and not card.switch_success()


@pytest.mark.parametrize("status, ready, success, success_in_position", [
    (0x20, True, True, True),
    (0x00, True, True, False),
    (0xA0, True, False, False),
    (0x40, False, True, False),
])
def test_the_optical_switch_questions(status, ready, success, success_in_position):
    rig = Rig("wdm")
    rig.card.configure()
    rig.wdm.switch_status = status
    assert rig.card.switch_status == status
    assert rig.card.switch_ready is ready
    assert rig.card.switch_success() is success
    assert rig.card.switch_success(require_position=True) is success_in_position


def test_an_array_owns_its_memory_after_card_and_platform_are_gone():
    rig = Rig("wdm")
    data = rig.acquire(length=2048, accumulations=8)
    kept = data.copy()
    platform = weakref.ref(rig.wdm)
    del rig
    gc.collect()
    assert platform() is None
    # Memory freed by the card would be handed out again here.
    for seed in range(2, 6):
        Rig("wdm", seed=seed).acquire(length=2048, accumulations=8)
    assert data.base is None and data.flags.owndata
    np.testing.assert_array_equal(data, kept)


def test_every_read_is_a_new_array():
    rig = Rig("wdm")
    first = rig.acquire(length=512, accumulations=2)
    kept = first.copy()
    second = rig.acquire(length=512, accumulations=9)
    assert not np.shares_memory(first, second)
    np.testing.assert_array_equal(first, kept)
    assert not np.array_equal(first, second)


@pytest.mark.parametrize("kind", KINDS)
def test_a_card_keeps_its_platform_alive_as_long_as_it_lives(kind):
    rig = Rig(kind, seed=3)
    platform = rig.wdm or rig.ports
    card = rig.card
    watched = [weakref.ref(platform)] + ([weakref.ref(rig.model)] if rig.model else [])
    del rig, platform
    gc.collect()
    assert all(w() is not None for w in watched)
    card.configure()
    card.start(300, 2)
    card.wait(timeout=10)
    np.testing.assert_array_equal(card.read(), reference_read(kind, 3, 300, 2))
    del card
    gc.collect()
    assert all(w() is None for w in watched)


def test_a_card_closes_its_device_when_it_goes():
    wdm = adc.sim.WdmCard()
    card = adc.Card(platform=wdm)
    card.configure()
    other = adc.Card(platform=wdm)
    other.configure()
    assert wdm.open_handles == 2
    del card
    gc.collect()
    assert wdm.open_handles == 1


def test_repr_shows_the_card_its_state_and_its_platform():
    rig = Rig("isa")
    assert repr(rig.card) == "<adc.Card ISA idle on adc.sim.PortSpace>"
    rig.hold()
    rig.card.start(1024, 4)
    assert repr(rig.card) == "<adc.Card ISA running 1024\u00d74 on adc.sim.PortSpace>"
    rig.fire()
    rig.card.read()
    assert repr(rig.card) == "<adc.Card ISA idle 1024\u00d74 on adc.sim.PortSpace>"
    rig.card.close()
    assert repr(rig.card) == "<adc.Card ISA closed>"
    assert repr(adc.Card.__new__(adc.Card)) == "<adc.Card (never initialised)>"
