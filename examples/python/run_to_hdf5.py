#!/usr/bin/env python3
"""Runs acquisitions on the simulated WDM card into an HDF5 file, as adcctl --hdf5 does.

usage: run_to_hdf5.py [--count N] [--length N] [--accumulations N] [--interval S]
                      [--compress LEVEL] [--seed N] [--system] [--force] FILE

The file has adcctl's layout: data (acquisitions, 2, points) uint32, one
acquisition per chunk; start_time and end_time (UTC ns since the epoch) and
temperature (degC, NaN when not measured) beside it; the card and its settings
as attributes; the table runs with a row for the run (its first acquisition,
how it ended and why, the card's source, the host, the library version and the
command line), whose end the attributes run_end and run_end_reason repeat. It
is flushed after every acquisition and written in single-writer/multi-reader
mode, so a reader can follow it while it grows:

    f = h5py.File(FILE, "r", libver="latest", swmr=True)
    f["data"].refresh(); print(f["data"].shape)

Ctrl-C ends the run; the file then holds every acquisition read before it.
"""

import argparse
import math
import os
import shlex
import socket
import sys
import time

import h5py
import numpy as np

import adc

NS_UNITS = "ns since 1970-01-01T00:00:00Z"
COMPLETE_ROWS = ("the acquisitions are the rows that data, start_time, end_time and temperature all have: a writer "
                 "killed while it wrote one can leave a column a row longer")
# One row per run, its texts of fixed sizes so that they are written in place.
RUN_ROW = np.dtype([("first_acquisition", "<u8"), ("run_end", "S32"), ("run_end_reason", "S512"),
                    ("card_source", "S16"), ("host", "S256"), ("library_version", "S32"),
                    ("command_line", "S4096")])


def text(value):
    """A fixed-length UTF-8 string, as adcctl writes its attributes."""
    raw = value.encode()
    return np.array(raw, dtype=h5py.string_dtype("utf-8", max(len(raw), 1)))


def fixed(value, size):
    raw = value.encode()[: size - 1]
    return np.array(raw, dtype=h5py.string_dtype("utf-8", size))


def run_row(end, reason, source):
    row = np.zeros((), dtype=RUN_ROW)
    row["run_end"], row["run_end_reason"], row["card_source"] = end.encode(), reason.encode()[:511], source.encode()
    row["host"] = socket.gethostname().encode()
    row["library_version"] = adc.__version__.encode()
    row["command_line"] = shlex.join(sys.argv).encode()[:4095]
    return row


def create(path, card, length, accumulations, points, level, force, source):
    f = h5py.File(path, "w" if force else "x", libver="latest")
    filters = {"shuffle": True, "compression": "gzip", "compression_opts": level} if level > 0 else {}
    data = f.create_dataset("data", shape=(0, 2, points), maxshape=(None, 2, points), dtype="<u4",
                            chunks=(1, 2, points), **filters)
    data.attrs["units"] = text("raw accumulated counts")
    data.attrs["dimensions"] = text("acquisition, word (1 and 2), point")
    for name, dtype, units in (("start_time", "<i8", NS_UNITS), ("end_time", "<i8", NS_UNITS),
                               ("temperature", "<f4", "degC")):
        f.create_dataset(name, shape=(0,), maxshape=(None,), dtype=dtype, chunks=(512,)).attrs["units"] = text(units)
    attrs = {
        "card_type": adc.WDM, "length_asked": length, "points": points, "accumulations_asked": accumulations,
        "accumulations_run": card.accumulations, "trigger": card.trigger, "port": 0, "compression": level,
    }
    for name, value in attrs.items():
        f.attrs.create(name, value, dtype="<i8")
    for name, value in (("card_name", "wdm"), ("card_source", source), ("sensor", "pt100"),
                        ("units", "raw accumulated counts"), ("complete_rows", COMPLETE_ROWS)):
        f.attrs[name] = text(value)
    f.attrs["run_end"] = fixed("running", 32)
    f.attrs["run_end_reason"] = fixed("", 512)
    runs = f.create_dataset("runs", shape=(1,), maxshape=(None,), dtype=RUN_ROW, chunks=(1,))
    runs[0] = run_row("running", "", source)
    f.swmr_mode = True
    return f


def acquire(card, length, accumulations, timeout):
    start = time.time_ns()
    card.start(length, accumulations)
    card.wait(timeout=timeout)
    end = time.time_ns()
    data = card.read()
    card.stop()
    try:
        celsius = card.temperature(adc.PT100)
    except adc.CardError:
        celsius = math.nan
    return start, end, celsius, data


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file", help="the HDF5 file to write")
    parser.add_argument("--count", type=int, default=10, help="acquisitions (0: until Ctrl-C; default 10)")
    parser.add_argument("--length", type=int, default=1024, help="sample points (default 1024)")
    parser.add_argument("--accumulations", type=int, default=16, help="accumulations per point (default 16)")
    parser.add_argument("--interval", type=float, default=0.0, help="least seconds from one start to the next")
    parser.add_argument("--compress", type=int, default=1, choices=range(10), help="deflate level (0: none)")
    parser.add_argument("--timeout", type=float, default=10.0, help="most seconds one acquisition may take")
    parser.add_argument("--seed", type=int, default=1, help="the simulated card's seed (default 1)")
    parser.add_argument("--system", action="store_true", help="use the system's card, not the simulated one")
    parser.add_argument("--force", action="store_true", help="replace an existing file")
    args = parser.parse_args()
    if not args.force and os.path.exists(args.file):
        raise SystemExit(f"run_to_hdf5: {args.file} exists: --force replaces it")

    card = adc.Card(adc.WDM, platform=None if args.system else adc.sim.WdmCard(seed=args.seed))
    try:
        card.configure()
        first = acquire(card, args.length, args.accumulations, args.timeout)
    except (adc.CardError, TimeoutError) as e:
        raise SystemExit(f"run_to_hdf5: {e}")
    points = first[3].shape[1]
    source = "driver" if args.system else "simulated"
    f = create(args.file, card, args.length, args.accumulations, points, args.compress, args.force, source)
    data, series = f["data"], [f["start_time"], f["end_time"], f["temperature"]]
    end, reason, status = "completed", "", 0
    done, pending = 0, first
    try:
        while args.count == 0 or done < args.count:
            if pending is None:
                pending = acquire(card, args.length, args.accumulations, args.timeout)
            start, stop, celsius, words = pending
            pending = None
            for ds in (data, *series):
                ds.resize(done + 1, axis=0)
            data[done] = words
            for ds, value in zip(series, (start, stop, celsius)):
                ds[done] = value
            f.flush()
            done += 1
            wait = start / 1e9 + args.interval - time.time()
            if wait > 0 and (args.count == 0 or done < args.count):
                time.sleep(wait)
    except KeyboardInterrupt:
        end, reason, status = "interrupted", "stopped by SIGINT", 130
    except TimeoutError as e:
        end, reason, status = "timeout", str(e), 3
    except adc.CardError as e:
        end, reason, status = "card failed", str(e), 1
    finally:
        try:
            card.stop()
        except adc.CardError:
            pass
        f["runs"][0] = run_row(end, reason, source)
        f.attrs.modify("run_end", fixed(end, 32))
        f.attrs.modify("run_end_reason", fixed(reason, 512))
        f.close()
    print(f"{args.file}: {done} acquisitions of {points} points x {card.accumulations} accumulations ({end})")
    return status


if __name__ == "__main__":
    sys.exit(main())
