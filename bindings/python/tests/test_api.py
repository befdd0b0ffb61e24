"""adc.Card as a user reaches for it: a context manager, one-call and repeated
acquisitions, reads into the caller's array, the codes as IntEnums."""

import copy
import gc
import pickle
import warnings

import numpy as np
import pytest

import adc
from conftest import KINDS, Rig


def test_a_with_block_releases_the_card_even_with_its_traceback_kept():
    wdm = adc.sim.WdmCard()
    wdm.hold()
    kept = None
    try:
        with adc.Card(platform=wdm) as card:
            card.start(1024, 4)
            raise RuntimeError("while running")
    except RuntimeError as e:
        kept = e  # keeps the frame, and with it the Card, alive
    assert kept.__traceback__ is not None
    assert card.closed and wdm.open_handles == 0
    assert not wdm.running  # the acquisition it left running was stopped
    wdm.complete_after(3)
    with adc.Card(platform=wdm) as again:
        assert again.acquire(256, 2, timeout=10).shape == (2, 256)


def test_close_stops_only_what_this_card_left_running():
    wdm = adc.sim.WdmCard()
    card = adc.Card(platform=wdm)
    data = card.acquire(256, 2, timeout=10)
    wdm.clear_log()
    card.close()
    assert [str(r) for r in wdm.log()] == []  # nothing left to stop
    assert data.shape == (2, 256) and wdm.open_handles == 0


def test_a_card_selects_its_card_at_construction():
    wdm = adc.sim.WdmCard()
    wdm.temperature = 40.0
    card = adc.Card(platform=wdm)
    assert wdm.temperature_on and card.temperature() == pytest.approx(40.0, abs=0.1)
    card.led = 0x1234
    assert wdm.leds == 0x1234
    rig = Rig("legacy", base=0x300)
    assert rig.card.port == 0x300 and rig.card.acquire(128, 1, timeout=10).shape == (2, 128)


@pytest.mark.parametrize("kind", KINDS)
def test_read_fills_the_callers_array_in_place(kind):
    rig = Rig(kind, seed=3)
    out = np.full((2, 20000), 7, dtype=np.uint32)
    got = rig.card.acquire(500, 2, timeout=10, out=out)
    assert np.shares_memory(got, out) and got.shape == (2, 500)
    np.testing.assert_array_equal(got, Rig(kind, seed=3).card.acquire(500, 2, timeout=10))
    assert (out[:, 500:] == 7).all()  # nothing beyond what the card delivered
    exact = np.zeros((2, 500), np.uint32)
    assert rig.card.acquire(500, 2, timeout=10, out=exact) is exact
    swapped = np.zeros((2, 500), np.uint32)[::-1]  # rows apart, in memory the other way round
    np.testing.assert_array_equal(rig.card.acquire(500, 2, timeout=10, out=swapped), exact)


def test_acquisitions_starts_each_as_soon_as_the_last_is_read():
    wdm = adc.sim.WdmCard(seed=5)
    card = adc.Card(platform=wdm)
    expected = wdm.expected_data(256, 3)
    seen = []
    for data in card.acquisitions(256, 3, count=4, timeout=10):
        seen.append(data)
        assert wdm.running == (len(seen) < 4)  # the next one is already under way
    assert len(seen) == 4 and all((d == expected).all() for d in seen)
    assert wdm.acquisitions == 4
    # Leaving early stops the acquisition started for the next item.
    for data in card.acquisitions(256, 3, timeout=10):
        break
    gc.collect()
    assert not wdm.running and not card.running
    assert list(card.acquisitions(256, 3, count=0)) == []


def test_the_codes_are_int_enums_that_still_compare_as_ints():
    assert adc.WDM is adc.CardType.WDM and adc.WDM == 303 and isinstance(adc.WDM, int)
    assert adc.Sensor(201) is adc.PT100 and adc.Status(103) is adc.START_FAILED
    card = adc.Card(303, platform=adc.sim.WdmCard())
    assert card.card_type is adc.CardType.WDM
    assert card.temperature(201) == card.temperature(adc.PT100)
    with pytest.raises(adc.CardError) as caught:
        card.stop_all()
        card.read()
    assert caught.value.code is adc.Status.NOT_RUNNING
    assert adc.CardError(999).code == 999  # a code the library never answers stays an int


@pytest.mark.parametrize("copier", [copy.copy, copy.deepcopy, pickle.dumps, lambda c: pickle.dumps(c, protocol=0)],
                         ids=["copy", "deepcopy", "pickle", "pickle protocol 0"])
def test_a_card_cannot_be_copied_since_it_owns_its_card(copier):
    wdm = adc.sim.WdmCard()
    card = adc.Card(platform=wdm)
    with pytest.raises(TypeError, match="adc.Card cannot be copied"):
        copier(card)
    assert wdm.open_handles == 1 and not card.closed
    assert card.acquire(256, 2, timeout=10).shape == (2, 256)


def test_a_second_init_is_refused_and_the_card_kept():
    wdm = adc.sim.WdmCard()
    wdm.hold()
    card = adc.Card(platform=wdm)
    card.start(256, 2)
    with pytest.raises(TypeError, match="already"):
        card.__init__(platform=adc.sim.WdmCard())
    assert card.platform is wdm and card.running and wdm.open_handles == 1
    wdm.fire()
    assert card.read(timeout=10).shape == (2, 256)
    card.close()
    with pytest.raises(TypeError, match="already"):
        card.__init__(platform=wdm)
    assert card.closed and wdm.open_handles == 0


@pytest.mark.parametrize("running", [True, False])
def test_a_card_garbage_collected_is_closed_and_warns_when_it_was_running(running):
    wdm = adc.sim.WdmCard()
    wdm.hold()
    card = adc.Card(platform=wdm)
    if running:
        card.start(256, 2)
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        del card
        gc.collect()
    assert not wdm.running and wdm.open_handles == 0
    warned = [w for w in seen if issubclass(w.category, ResourceWarning)]
    assert len(warned) == int(running)
    if running:
        assert "running" in str(warned[0].message) and "stopped" in str(warned[0].message)
