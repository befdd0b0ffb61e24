"""What the tests of the module share: a card on each simulated platform, and the
C++ side of the data comparison."""

import os
import subprocess

import numpy as np
import pytest

import adc

KINDS = ["wdm", "isa", "legacy"]
CARD_TYPES = {"wdm": adc.WDM, "isa": adc.ISA, "legacy": adc.LEGACY}


class Rig:
    """A Card on a simulated platform, with that platform's world side."""

    def __init__(self, kind, seed=1, base=0x240):
        self.kind = kind
        self.wdm = self.ports = self.model = None
        if kind == "wdm":
            self.wdm = adc.sim.WdmCard(seed=seed)
            self.card = adc.Card(adc.WDM, platform=self.wdm)
            return
        self.ports = adc.sim.PortSpace()
        self.model = adc.sim.IsaCard(seed=seed) if kind == "isa" else adc.sim.LegacyCard(seed=seed)
        self.ports.attach(self.model, base=base)
        self.card = adc.Card(CARD_TYPES[kind], platform=self.ports, port=base)

    def hold(self):
        """Acquisitions from now on run until fire()."""
        if self.wdm:
            self.wdm.hold()
        elif self.kind == "isa":
            self.model.state_reads_until_over = 0
        else:
            self.model.status_reads_until_over = 0

    def release(self):
        """Acquisitions from now on end after a few polls again."""
        if self.wdm:
            self.wdm.complete_after(3)
        elif self.kind == "isa":
            self.model.state_reads_until_over = 3
        else:
            self.model.status_reads_until_over = 3

    def fire(self):
        if self.wdm:
            self.wdm.fire()
        else:
            self.model.end_acquisition()

    def acquire(self, length=1000, accumulations=4):
        self.card.configure()
        self.card.start(length, accumulations)
        self.card.wait(timeout=10)
        return self.card.read()


@pytest.fixture(params=KINDS)
def rig(request):
    return Rig(request.param)


def reference_read(kind, seed, length, accumulations):
    """What a C++ program reads through CADC from the same simulated card."""
    out = subprocess.run([os.environ["ADC_REFERENCE_READ"], kind, str(seed), str(length), str(accumulations)],
                         check=True, capture_output=True).stdout
    words = np.frombuffer(out, dtype="<u4")
    n = int(words[0])
    assert len(words) == 1 + 2 * n
    return words[1:].reshape(2, n)
