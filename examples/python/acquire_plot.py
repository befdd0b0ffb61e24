#!/usr/bin/env python3
"""Acquires on the simulated WDM card and plots both words of every point.

usage: acquire_plot.py [--length N] [--accumulations N] [--seed N] [--system] [--output FILE]

With a display the plot opens in a window (and is saved as well when --output
names a file); without one it is saved as a PNG: acquire_plot.png in the current
folder unless --output names another. --system acquires on the system's own card
instead of the simulated one.
"""

import argparse
import os

import matplotlib


def has_display():
    return bool(os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--length", type=int, default=2000, help="sample points (default 2000)")
    parser.add_argument("--accumulations", type=int, default=16, help="accumulations per point (default 16)")
    parser.add_argument("--seed", type=int, default=1, help="the simulated card's seed (default 1)")
    parser.add_argument("--system", action="store_true", help="use the system's card, not the simulated one")
    parser.add_argument("--output", help="save the plot to this file (PNG by its name)")
    args = parser.parse_args()

    # Without a display matplotlib draws into files only.
    if not has_display() and "MPLBACKEND" not in os.environ:
        matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    import adc

    try:
        with adc.Card(adc.WDM, platform=None if args.system else adc.sim.WdmCard(seed=args.seed)) as card:
            data = card.acquire(args.length, args.accumulations, timeout=10.0)
            celsius = card.temperature(adc.PT100)
    except adc.CardError as e:
        raise SystemExit(f"acquire_plot: {e}")
    except TimeoutError as e:
        raise SystemExit(f"acquire_plot: {e}")
    points = data.shape[1]
    print(f"acquired {points} points x {card.accumulations} accumulations, {celsius:.2f} degrees Celsius")

    figure, axes = plt.subplots(figsize=(10, 5))
    axes.plot(data[0], label="word 1", color="#1f77b4", linewidth=0.8)
    axes.plot(data[1], label="word 2", color="#d62728", linewidth=0.8)
    axes.set_title(f"{points} points, {card.accumulations} accumulations")
    axes.set_xlabel("point")
    axes.set_ylabel("accumulated value")
    axes.legend(loc="upper right")
    figure.tight_layout()

    interactive = has_display() and matplotlib.get_backend().lower() != "agg"
    output = args.output or (None if interactive else "acquire_plot.png")
    if output:
        figure.savefig(output, dpi=100)
        print(f"plot: {output}")
    if interactive:
        plt.show()


if __name__ == "__main__":
    main()
