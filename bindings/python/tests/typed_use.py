"""A program over the module as a user writes it, checked with mypy --strict
against the package's stubs (and run, on the simulated cards)."""

from typing import List, Optional

import numpy
import numpy.typing

import adc
import adc.sim


def mean_of(data: numpy.typing.NDArray[numpy.uint32]) -> float:
    return float(data.mean())


def measure(card: adc.Card, runs: int) -> List[float]:
    out = numpy.zeros((2, 16300), dtype=numpy.uint32)
    means = [mean_of(card.acquire(1024, 16, timeout=5.0, out=out))]
    for data in card.acquisitions(1024, 16, count=runs, timeout=5.0):
        means.append(mean_of(data))
    card.start(512, 4, trigger=1)
    card.wait(timeout=1.0)
    means.append(mean_of(card.read(timeout=None)))
    return means


def temperature(card: adc.Card) -> Optional[float]:
    try:
        return card.temperature(adc.Sensor.TSIC) + card.temperature(adc.PT100)
    except adc.CardError as e:
        reason: Optional[adc.Reason] = e.reason
        code: adc.Status = e.code
        print(code, e.name, e.operation, e.detail, reason, e.path, e.holder, e.system_error)
        return None


def first_point(wdm: adc.sim.WdmCard) -> int:
    # The block closes the card whatever happens, and returns from inside it.
    with adc.Card(adc.WDM, platform=wdm) as card:
        return int(card.acquire(256, 2, timeout=5.0)[0][0])


def main() -> None:
    wdm = adc.sim.WdmCard(seed=3)
    wdm.temperature = 31.5
    wdm.complete_after(2)
    expected: numpy.typing.NDArray[numpy.uint32] = wdm.expected_data(1024, 16)
    ports = adc.sim.PortSpace()
    ports.attach(adc.sim.IsaCard(seed=2), base=0x280)
    cards: List[adc.CardInfo] = adc.list_cards()
    print([(c.number, c.path) for c in cards], expected.shape)
    with adc.Card(adc.WDM, platform=wdm) as card:
        print(measure(card, 3), temperature(card), card.card_type.name, card.length, card.running)
        card.led = 0x12
        card.set_relays(0xFF0001)
        card.set_switch_position(3)
        status: int = card.switch_status + card.relays
        print(status, card.switch_ready, card.switch_success(require_position=True), repr(card))
    print(first_point(wdm))
    with adc.Card(adc.CardType.ISA, platform=ports, port=0x280) as isa:
        isa.stop_all()
        print(isa.port, isa.bits, isa.closed, adc.status_name(adc.Status.NOT_RUNNING))


if __name__ == "__main__":
    main()
