"""Simulated cards to run adc.Card on without the hardware.

Each is a platform for adc.Card, with a world side that sets what the
instrument presents and reads back what the card was told:

- WdmCard: the WDM card and its driver (adc.WDM);
- PortSpace: an I/O port space, to which IsaCard (adc.ISA) and LegacyCard
  (adc.LEGACY) attach at their port base.

    wdm = adc.sim.WdmCard(seed=1)
    wdm.temperature = 31.5
    wdm.hold()                      # acquisitions run until wdm.fire()
    card = adc.Card(platform=wdm)

    ports = adc.sim.PortSpace()
    ports.attach(adc.sim.LegacyCard(), base=0x280)
    card = adc.Card(adc.LEGACY, platform=ports)

The data are seeded: a simulated card gives the same points for the same seed
as the card library reads from it in C++.
"""

from ._adc import sim as _sim

Platform = _sim.Platform
WdmCard = _sim.WdmCard
Request = _sim.Request
PortSpace = _sim.PortSpace
Access = _sim.Access
IsaCard = _sim.IsaCard
LegacyCard = _sim.LegacyCard

__all__ = ["Platform", "WdmCard", "Request", "PortSpace", "Access", "IsaCard", "LegacyCard"]
