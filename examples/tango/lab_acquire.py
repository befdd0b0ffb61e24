#!/usr/bin/env python3
"""Runs one acquisition on every card of a lab served on TANGO (adc-tango-server)
and plots the cards' data side by side.

usage: lab_acquire.py [--length N] [--accumulations N] [--timeout S] [--output PNG] DEVICE...

DEVICE is a TANGO name: "lab/adc/1" through the database TANGO_HOST names, or
"tango://HOST:PORT/lab/adc/1#dbase=no" for a server without a database. Every
card is configured first, then all are started together; each card's data
arrive through its change events on Data. A subscription made a moment before
the push can miss it (the event channel connects in the background), so a card
whose event has not come within a second is asked for its AcquisitionCount, and
read once that has moved past the count before the start. The plot goes
to --output (a PNG; default lab.png). Exit status: 0 every card's data came,
1 a card failed or did not deliver within --timeout, 2 bad command line.
"""

import argparse
import sys
import threading
import time

import tango


class Card:
    """One card: its proxy and the data its next acquisition's event brings."""

    def __init__(self, name, timeout):
        self.name = name
        self.proxy = tango.DeviceProxy(name)
        self.proxy.set_timeout_millis(int(timeout * 1000))
        self.arrived = threading.Event()
        self.data = None
        self.error = None
        self.armed = False
        self.subscription = None
        self.count_before = None

    def on_data(self, event):
        # The subscription itself brings the value Data holds now: not this run's.
        if not self.armed:
            return
        if event.err:
            self.error = event.errors[0].desc if event.errors else "event error"
        else:
            self.data = event.attr_value.value
        self.arrived.set()


def catch_up(card):
    """Reads the card's data itself once its acquisition has ended without an event."""
    try:
        if card.proxy.read_attribute("AcquisitionCount").value > card.count_before:
            card.data = card.proxy.read_attribute("Data").value
            card.arrived.set()
    except tango.DevFailed as e:
        card.error = reason(e)
        card.arrived.set()


def reason(failed):
    """Every level of a DevFailed, in one line."""
    return "; ".join(" ".join(e.desc.split()) for e in failed.args) or str(failed)


def main(argv=None):
    p = argparse.ArgumentParser(description="One acquisition on every card of a lab, plotted side by side.")
    p.add_argument("devices", nargs="+", metavar="DEVICE")
    p.add_argument("--length", type=int, default=1024, help="points of each acquisition (default 1024)")
    p.add_argument("--accumulations", type=int, default=16, help="accumulations per point (default 16)")
    p.add_argument("--timeout", type=float, default=10.0, help="seconds to wait for each card (default 10)")
    p.add_argument("--output", default="lab.png", help="the plot's PNG file (default lab.png)")
    p.add_argument("--no-plot", action="store_true", help="only collect the data")
    args = p.parse_args(argv)

    # A card that fails is told with its name; the others go on.
    cards = []
    for name in args.devices:
        card = Card(name, args.timeout)
        cards.append(card)
        try:
            card.proxy.write_attribute("Length", args.length)
            card.proxy.write_attribute("Accumulations", args.accumulations)
            card.proxy.command_inout("Configure")
            card.subscription = card.proxy.subscribe_event("Data", tango.EventType.CHANGE_EVENT, card.on_data)
        except tango.DevFailed as e:
            card.error = reason(e)
    live = [card for card in cards if card.error is None]
    for card in live:
        try:
            card.count_before = card.proxy.read_attribute("AcquisitionCount").value
        except tango.DevFailed as e:
            card.error = reason(e)
    live = [card for card in live if card.error is None]
    for card in live:
        card.armed = True
    started = time.monotonic()
    for card in live:
        try:
            card.proxy.command_inout("Start")
        except tango.DevFailed as e:
            card.error = reason(e)
    deadline = started + args.timeout
    waiting = [card for card in live if card.error is None]
    while waiting and time.monotonic() < deadline:
        for card in waiting:
            card.arrived.wait(max(0.0, min(1.0, deadline - time.monotonic())))
        waiting = [card for card in waiting if not card.arrived.is_set()]
        for card in waiting:
            catch_up(card)
        waiting = [card for card in waiting if not card.arrived.is_set()]
    elapsed = time.monotonic() - started
    for card in cards:
        if card.subscription is not None:
            try:
                card.proxy.unsubscribe_event(card.subscription)
            except tango.DevFailed:
                pass

    failed = False
    for card in cards:
        if card.data is None:
            why = card.error or f"no data within {args.timeout} s"
            print(f"{card.name}: failed: {why}", file=sys.stderr)
            failed = True
        else:
            print(f"{card.name}: {card.data.shape[1]} points, word 1 mean {card.data[0].mean():.1f}, "
                  f"word 2 mean {card.data[1].mean():.1f}")
    if failed:
        return 1
    print(f"all {len(cards)} cards delivered in {elapsed:.3f} s")
    if args.no_plot:
        return 0

    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, axes = plt.subplots(1, len(cards), figsize=(5 * len(cards), 4), squeeze=False, sharey=True)
    for ax, card in zip(axes[0], cards):
        ax.plot(card.data[0], label="word 1", linewidth=0.7)
        ax.plot(card.data[1], label="word 2", linewidth=0.7)
        ax.set_title(card.name)
        ax.set_xlabel("point")
        ax.legend(loc="upper right")
    axes[0][0].set_ylabel("counts")
    fig.tight_layout()
    fig.savefig(args.output, dpi=80)
    print(f"plot: {args.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
