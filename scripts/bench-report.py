#!/usr/bin/env python3
"""Writes the benchmark report from the JSON files of one `make bench` run.

usage: bench-report.py JSON_DIR REPORT.md

JSON_DIR holds one Google Benchmark JSON file per program (NAME.json, as
scripts/bench.sh writes them; the Windows program writes the same form). Every figure is set against the baseline the same
program measured in the same run, and the ratio against its target. Benchmarks
this script has no rule for are listed with their times, so none goes missing.
"""

import datetime
import json
import os
import platform
import sys


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def load(path):
    with open(path) as f:
        return json.load(f)


def plain_runs(doc):
    """Iteration runs by name (no aggregates), errors left out."""
    out = {}
    for b in doc.get("benchmarks", []):
        if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
            continue
        out.setdefault(b.get("run_name", b["name"]), b)
    return out


def aggregate(doc, function, which="median"):
    for b in doc.get("benchmarks", []):
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") == which \
                and b.get("run_name", "").split("/")[0] == function:
            return b
    return None


def ns(b):
    unit = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
    return b["real_time"] * unit


def fmt_time(v):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if v >= scale:
            return f"{v / scale:.3g} {unit}"
    return f"{v:.3g} ns"


def fmt_rate(v):
    return f"{v / 1e6:.1f} M accesses/s"


class Row:
    def __init__(self, program, figure, value, baseline, ratio, target):
        self.program, self.figure, self.value, self.baseline = program, figure, value, baseline
        self.ratio, self.target = ratio, target

    def met(self):
        if self.ratio is None or self.target is None:
            return "-"
        return "yes" if self.ratio <= self.target else "**no**"


def dataread_rows(doc):
    runs = plain_runs(doc)
    read, base = runs.get("DataRead"), runs.get("CopyAndSplit")
    rows = []
    if read and base:
        rows.append(Row("bench-cardlib-dataread", "`DataRead` of 16300 points through the simulated driver",
                        fmt_time(ns(read)), f"copy of 130,400 bytes and split: {fmt_time(ns(base))}",
                        ns(read) / ns(base), 1.2))
        allocs = read.get("allocs/read")
        if allocs is not None:
            rows.append(Row("bench-cardlib-dataread", "allocations per repeated `DataRead`", f"{allocs:g}",
                            "none", None, None))
    return rows, {"DataRead", "CopyAndSplit"}


PORT_FIGURES = {
    "LegacyAcqStart": "legacy card `AcqStart` (clears 32768 addresses)",
    "LegacyDataRead": "legacy card `DataRead`, 16300 points",
    "IsaStartSequence": "ISA card start sequence (eleven accesses in eight calls: it weighs a call, "
                        "not an access, so the access target is not its own)",
    "IsaDataRead": "ISA card `Acc_DataRead`, 16300 points",
}


NO_TARGET = {"IsaStartSequence"}


def ports_rows(doc):
    rows, seen = [], set()
    for name, b in plain_runs(doc).items():
        fn = name.split("/")[0]
        if "ratio" not in b or "accesses_per_s" not in b:
            continue
        seen.add(name)
        n = int(b.get("accesses", 0))
        rows.append(Row("bench-cardlib-ports", f"{PORT_FIGURES.get(fn, '`' + fn + '`')}: {n:,} port accesses",
                        fmt_rate(b["accesses_per_s"]),
                        f"bare loop of the same calls: {fmt_rate(b['bare_accesses_per_s'])}",
                        b["ratio"], None if fn in NO_TARGET else 1.5))
    return rows, seen


def interleaved_rows(doc, program, figure, baseline, keys, target, separate):
    """The median of a program's Interleaved runs (`keys`: its counters for the
    figure and the baseline), then the two separate runs `separate`, untargeted."""
    rows, seen = [], set()
    value_key, base_key = keys
    med = aggregate(doc, "Interleaved")
    if med and "ratio" in med:
        rows.append(Row(program, f"{figure} (median of interleaved runs)", fmt_time(med[value_key]),
                        f"{baseline}: {fmt_time(med[base_key])}", med["ratio"], target))
    for b in doc.get("benchmarks", []):
        if b.get("run_name", b["name"]).split("/")[0] == "Interleaved":
            seen.add(b.get("run_name", b["name"]))
    runs = plain_runs(doc)
    value, base = (runs.get(name) for name in separate) if separate else (None, None)
    if value and base:
        rows.append(Row(program, f"{figure} (separate runs)", fmt_time(ns(value)),
                        f"{baseline.split(' on ')[0]}: {fmt_time(ns(base))}", ns(value) / ns(base), None))
        seen |= set(separate)
    return rows, seen


def ioctl_rows(doc):
    return interleaved_rows(doc, "bench-driver-ioctl", "one control request through `CADIO`",
                            "bare ioctl on the same device file",
                            ("library_ns", "bare_ns"), 1.1, ("LibraryRequest", "BareIoctl"))


def python_rows(doc):
    return interleaved_rows(doc, "bench-python-read", "`read()` of 16300 points through the Python module",
                            "`DataRead` of the same points in C++", ("python_ns", "cxx_ns"), 1.3,
                            ("PythonRead", "CxxDataRead"))


def python_cycle_rows(doc):
    rows, seen = interleaved_rows(doc, "bench-python-cycle",
                                  "configure/start/wait/`read(out=...)` of 1024 points through the Python module",
                                  "`ADConfig`/`ADStart`/`IsAcqOver`/`DataRead` in C++", ("python_ns", "cxx_ns"),
                                  1.2, ())
    out = aggregate(doc, "InterleavedOut")
    if out and "ratio" in out:
        rows.append(Row("bench-python-cycle", "`read(out=...)` of 16300 points into the caller's array "
                        "(median of interleaved runs)", fmt_time(out["python_ns"]),
                        f"`DataRead` of the same points in C++: {fmt_time(out['cxx_ns'])}", out["ratio"], 1.1))
    for b in doc.get("benchmarks", []):
        name = b.get("run_name", b["name"])
        if name.startswith("InterleavedOut"):
            seen.add(name)
        if not name.startswith("WaitEnd/") or b.get("run_type", "iteration") != "iteration":
            continue
        seen.add(name)
        after = name.split("/")[1]
        rows.append(Row("bench-python-cycle", f"`wait()`: from another thread's end of the acquisition, "
                        f"{after} ms into the wait, to its return", fmt_time(b["latency_ns"]),
                        "target 50 us", b["latency_ns"] / 50e3, 1.0))
        rows.append(Row("bench-python-cycle", f"`wait()`: share of a core used while waiting {after} ms",
                        f"{100 * b['cpu_share']:.2f} %", "target 5 %", b["cpu_share"] / 0.05, 1.0))
    return rows, seen


def windows_ioctl_rows(doc):
    return interleaved_rows(doc, "bench-driver-ioctl-windows",
                            "one control request through `CADIO` to the kernel-mode driver under Wine",
                            "bare `DeviceIoControl` on the same handle", ("library_ns", "bare_ns"), 1.1,
                            ("LibraryRequest", "BareDeviceIoControl"))


def readall_rows(doc):
    rows, seen = [], set()
    for b in doc.get("benchmarks", []):
        name = b.get("run_name", b["name"])
        if not name.startswith("Interleaved"):
            continue
        seen.add(name)
        if b.get("run_type") != "aggregate" or b.get("aggregate_name") != "median" or "ratio" not in b:
            continue
        echo = "on" if "echo:1" in name else "off"
        rows.append(Row("bench-panel-readall",
                        f"one Read All pass (15 exchanges) through `adc-panel-host`'s transport and the loaded "
                        f"plug-in, phone's echo {echo} (median of interleaved runs)",
                        fmt_time(b["pass_ns"]), f"the same 15 bare round trips on the same pseudo-terminal "
                                                f"and phone: {fmt_time(b['bare_ns'])}",
                        b["ratio"], 1.1))
    return rows, seen


def median_of(doc, function, arg=None):
    """The median aggregate of `function` (with argument `arg`), or None."""
    for b in doc.get("benchmarks", []):
        name = b.get("run_name", b["name"])
        parts = name.split("/")
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median" and parts[0] == function \
                and (arg is None or (len(parts) > 1 and parts[1] == str(arg))):
            return b
    return None


def named(doc, function):
    return {b.get("run_name", b["name"]) for b in doc.get("benchmarks", [])
            if b.get("run_name", b["name"]).split("/")[0] == function}


def run_rows(doc):
    rows = []
    run = median_of(doc, "RunInterleaved")
    if run and "ratio" in run:
        rows.append(Row("bench-runs", "a run of 1000 acquisitions (128 points, 1 accumulation) through the card "
                        "session's run, in-process (median of interleaved runs)", fmt_time(run["run_ns"]),
                        f"the same `CADIO` calls made bare: {fmt_time(run['bare_ns'])}", run["ratio"], 1.1))
        if "allocs/acquisition" in run:
            rows.append(Row("bench-runs", "allocations per acquisition of a run",
                            f"{run['allocs/acquisition']:g}", "none", None, None))
    for level, target in ((0, 1.3), (1, None)):
        b = median_of(doc, "Hdf5Interleaved", level)
        if b and "ratio" in b:
            how = "uncompressed" if level == 0 else f"shuffle+deflate level {level} (adcctl's default)"
            rows.append(Row("bench-runs", f"HDF5 run file of 50 acquisitions of 16300 points, flushed after "
                            f"each, {how} (median of interleaved runs)", fmt_time(b["hdf5_ns"]),
                            f"`write(2)` of the same bytes: {fmt_time(b['write_ns'])}", b["ratio"], target))
    return rows, named(doc, "RunInterleaved") | named(doc, "Hdf5Interleaved")


def driver_run_rows(doc):
    rows = []
    run = median_of(doc, "RunInterleaved")
    if run and "ratio" in run:
        rows.append(Row("bench-driver-run", "a run of 1000 acquisitions (128 points, 1 accumulation) through the "
                        "card session's run to `adc-card-driverd`, its five calls an acquisition on the session's "
                        "card thread (median of interleaved runs; the hop: bench-card-session-driver's row)",
                        fmt_time(run["run_ns"]), f"the same system calls made bare on the device file: "
                                                 f"{fmt_time(run['bare_ns'])}", run["ratio"], 1.1))
    read = median_of(doc, "ReadInterleaved")
    if read and "ratio" in read:
        rows.append(Row("bench-driver-run", "one read(2) of 16300 points (130,400 bytes) from the driver's device "
                        "file (median of interleaved runs)", fmt_time(read["device_ns"]),
                        f"the same read from a minimal libfuse handler serving memory: "
                        f"{fmt_time(read['minimal_ns'])}", read["ratio"], 1.2))
    return rows, named(doc, "RunInterleaved") | named(doc, "ReadInterleaved")


def tango_rows(doc):
    rows, seen = interleaved_rows(doc, "bench-tango",
                                  "`read_attribute` of `Data` (2 x 16300 words) through `adc-tango-server`",
                                  "a bare TCP round trip of the same bytes on loopback",
                                  ("tango_ns", "bare_ns"), 1.5,
                                  ("ReadAttribute/real_time", "BareRoundTrip/real_time"))
    runs = plain_runs(doc)
    for name, b in runs.items():
        base = name.split("/")[0]
        if base == "EventLatency" and "median_ns" in b:
            seen.add(name)
            rows.append(Row("bench-tango", "the data event's latency, from `Start`'s return to the change "
                            "event on `Data` (median; p99 as baseline)", fmt_time(b["median_ns"]),
                            f"p99: {fmt_time(b['p99_ns'])}", None, None))
        if base == "LabScaling" and "ratio" in b:
            seen.add(name)
            rows.append(Row("bench-tango", f"acquisitions of 16300 points per second on three cards, each its "
                            f"own server ({b.get('cores', 0):.0f} cores; ratio: three cards' rate over three "
                            f"times one card's, 1 is linear)", f"{b['three_cards_per_s']:.0f}/s",
                            f"one card: {b['one_card_per_s']:.0f}/s", b["ratio"], None))
    return rows, seen


def session_wait_rows(doc, program, function, what, goal_ns, goal_text, with_targets=True):
    """The waiting rule's rows of one benchmark: median and 99th percentile of the
    time from the card's end to the session's return, beside a condition
    variable's wake-up in the same run, and the share of a core used."""
    rows = []
    b = plain_runs(doc).get(function)
    if not b:
        return rows
    med, p99, cpu = b.get("median_ns", 0), b.get("p99_ns", 0), b.get("cpu_share", 0)
    cv_med, cv_p99 = b.get("cv_median_ns", 0), b.get("cv_p99_ns", 0)
    rows.append(Row(program, f"the waiting rule, {what}: from the card's end to the session's return, median",
                    fmt_time(med), f"a `std::condition_variable` wake-up: {fmt_time(cv_med)}; goal {goal_text}",
                    med / goal_ns if with_targets else None, 1.0 if with_targets else None))
    rows.append(Row(program, f"the waiting rule, {what}: 99th percentile", fmt_time(p99),
                    f"a `std::condition_variable` wake-up: {fmt_time(cv_p99)}", None, None))
    rows.append(Row(program, f"the waiting rule, {what}: share of a core used while waiting",
                    f"{100 * cpu:.2f} %", "goal 3 %", cpu / 0.03 if with_targets else None,
                    1.0 if with_targets else None))
    return rows


def session_rows(doc):
    program = "bench-card-session"
    rows, seen = interleaved_rows(doc, program, "an acquisition of 16300 points through the session (start, wait, "
                                  "read, stop, temperature), the record owning its words, in-process",
                                  "the same `CADC` calls bare in one thread", ("session_ns", "bare_ns"), 1.05, ())
    lent = aggregate(doc, "InterleavedLent")
    if lent and "ratio" in lent:
        rows.append(Row(program, "the same into the caller's buffer (median of interleaved runs)",
                        fmt_time(lent["session_ns"]), f"the same `CADC` calls bare: {fmt_time(lent['bare_ns'])}",
                        lent["ratio"], 1.05))
    rows += session_wait_rows(doc, program, "WaitRepeated/iterations:1/real_time",
                              "acquisitions ending 20 ms after their start", 100e3, "100 us")
    rows += session_wait_rows(doc, program, "WaitUnforeseen/iterations:1/real_time",
                              "held acquisitions fired at random after 5 to 30 ms", 1e6, "1 ms")
    for b in doc.get("benchmarks", []):
        seen.add(b.get("run_name", b["name"]))
    return rows, seen


def session_driver_rows(doc):
    program = "bench-card-session-driver"
    rows, seen = interleaved_rows(doc, program, "an acquisition of 16300 points through the session on "
                                  "adc-card-driverd (its calls on the session's card thread)",
                                  "the same `CADC` calls bare on a driver alike", ("session_ns", "bare_ns"), None, ())
    hop = aggregate(doc, "InterleavedHop")
    if hop and "ratio" in hop:
        rows.append(Row(program, "the card thread's hop: one line read through the session on adc-card-driverd "
                        f"(median of interleaved runs; the hop {fmt_time(hop['session_ns'] - hop['bare_ns'])})",
                        fmt_time(hop["session_ns"]), f"`ReadLED` bare: {fmt_time(hop['bare_ns'])}", hop["ratio"],
                        None))
    rows += session_wait_rows(doc, program, "WaitRepeated/iterations:1/real_time",
                              "acquisitions ending 20 ms after their start, through adc-card-driverd", 100e3,
                              "100 us in-process", with_targets=False)
    for b in doc.get("benchmarks", []):
        seen.add(b.get("run_name", b["name"]))
    return rows, seen


RULES = {
    "bench-card-session": session_rows,
    "bench-card-session-driver": session_driver_rows,
    "bench-runs": run_rows,
    "bench-driver-run": driver_run_rows,
    "bench-cardlib-dataread": dataread_rows,
    "bench-cardlib-ports": ports_rows,
    "bench-driver-ioctl": ioctl_rows,
    "bench-driver-ioctl-windows": windows_ioctl_rows,
    "bench-panel-readall": readall_rows,
    "bench-python-read": python_rows,
    "bench-python-cycle": python_cycle_rows,
    "bench-tango": tango_rows,
}


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    folder, report = sys.argv[1], sys.argv[2]
    files = sorted(f for f in os.listdir(folder) if f.endswith(".json"))
    if not files:
        print(f"bench-report.py: no JSON in {folder}", file=sys.stderr)
        return 1
    rows, context = [], None
    for f in files:
        program = f[:-5]
        doc = load(os.path.join(folder, f))
        context = context or doc.get("context", {})
        made, seen = RULES.get(program, lambda d: ([], set()))(doc)
        rows += made
        for name, b in plain_runs(doc).items():
            if name not in seen and name.split("/")[0] not in seen:
                rows.append(Row(program, f"`{name}`", fmt_time(ns(b)), "-", None, None))

    uname = platform.uname()
    lines = [
        "# Benchmark results",
        "",
        "Written by `make bench` (scripts/bench.sh, scripts/bench-report.py) from one run of every",
        "benchmark program of the release build, and under Wine of the Windows build. Each figure stands",
        "beside a baseline measured in the same run by the same program; the ratio is figure over baseline",
        "(for rates: baseline rate over figure rate, i.e. time over time), and the target is the most the",
        "ratio may be.",
        "",
        "| Program | Figure | Measured | Baseline (same run) | Ratio | Target | Met |",
        "|---|---|---|---|---|---|---|",
    ]
    for r in rows:
        ratio = f"{r.ratio:.3f}" if r.ratio is not None else "-"
        target = f"<= {r.target:g}" if r.target is not None else "-"
        lines.append(f"| {r.program} | {r.figure} | {r.value} | {r.baseline} | {ratio} | {target} | {r.met()} |")
    ctx = context or {}
    lines += [
        "",
        "## Machine",
        "",
        f"- CPU: {cpu_model()}",
        f"- Cores: {os.cpu_count()} (as the benchmark library counted them: {ctx.get('num_cpus', '?')} at "
        f"{ctx.get('mhz_per_cpu', '?')} MHz)",
        f"- Kernel: {uname.system} {uname.release} ({uname.machine})",
        f"- Load average when the run started: {', '.join(f'{v:.2f}' for v in ctx.get('load_avg', [])) or '?'}",
        f"- Run: {ctx.get('date', datetime.datetime.now().isoformat(timespec='seconds'))}",
        "",
        "The machine is shared: a figure is one run's, and the load above tells how busy it was.",
        "",
    ]
    with open(report, "w") as f:
        f.write("\n".join(lines))
    missed = [r for r in rows if r.met() == "**no**"]
    print(f"bench-report.py: {len(rows)} figures written to {report}"
          + (f"; {len(missed)} above target" if missed else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
