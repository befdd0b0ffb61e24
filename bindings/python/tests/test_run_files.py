"""Run files of adcctl acquire --hdf5 and of examples/python/run_to_hdf5.py, read
with h5py as an analysis would: the layout, the data against CADC's own read, a
reader following a run live, and the file Ctrl-C leaves."""

import json
import os
import signal
import subprocess
import sys
import time

import h5py
import numpy as np
import pytest

from conftest import reference_read

ADCCTL = os.environ.get("ADC_ADCCTL", "")
pytestmark = pytest.mark.skipif(not ADCCTL, reason="ADC_ADCCTL names no adcctl")


def adcctl(*args, check=True):
    done = subprocess.run([ADCCTL, "acquire", *args], capture_output=True, text=True, timeout=120)
    if check:
        assert done.returncode == 0, done.stderr
    return done


@pytest.mark.parametrize("level", [0, 6])
def test_the_layout_holds_each_acquisition_as_cadc_reads_it(tmp_path, level):
    path = tmp_path / "run.h5"
    before = time.time_ns()
    adcctl("--count", "4", "--length", "300", "--accumulations", "3", "--sim-seed", "5",
           "--sim-temperature", "31.5", "--compress", str(level), "--hdf5", str(path))
    after = time.time_ns()
    with h5py.File(path, "r") as f:
        data = f["data"]
        assert data.shape == (4, 2, 300) and data.dtype == np.dtype("<u4")
        assert data.chunks == (1, 2, 300) and data.maxshape == (None, 2, 300)
        assert (data.compression, data.compression_opts, data.shuffle) == (
            ("gzip", level, True) if level else (None, None, False))
        expected = reference_read("wdm", 5, 300, 3)
        for i in range(4):
            np.testing.assert_array_equal(data[i], expected, err_msg=f"acquisition {i}")
        start, end = f["start_time"][:], f["end_time"][:]
        assert start.dtype == np.dtype("<i8") and end.dtype == np.dtype("<i8")
        assert before <= start[0] and end[-1] <= after
        assert np.all(start <= end) and np.all(end[:-1] <= start[1:])
        temperature = f["temperature"][:]
        assert temperature.dtype == np.dtype("<f4")
        np.testing.assert_allclose(temperature, 31.5, atol=0.2)
        attrs = {k: (v.decode() if isinstance(v, bytes) else int(v)) for k, v in f.attrs.items()}
        assert attrs == {
            "card_type": 303, "card_name": "wdm", "card_source": "simulated", "length_asked": 300, "points": 300,
            "accumulations_asked": 3, "accumulations_run": 3, "trigger": 0, "port": 0, "sensor": "pt100",
            "units": "raw accumulated counts", "compression": level, "complete_rows": attrs["complete_rows"],
            "run_end": "completed", "run_end_reason": "",
        }
        runs = f["runs"][:]
        assert len(runs) == 1 and runs[0]["first_acquisition"] == 0
        assert (runs[0]["run_end"], runs[0]["run_end_reason"], runs[0]["card_source"]) == (b"completed", b"",
                                                                                          b"simulated")
        assert runs[0]["host"].decode() == os.uname().nodename
        assert runs[0]["command_line"].decode().endswith(f"--hdf5 {path}")
        assert data.attrs["units"] == b"raw accumulated counts"
        assert f["start_time"].attrs["units"] == b"ns since 1970-01-01T00:00:00Z"
        assert f["temperature"].attrs["units"] == b"degC"


@pytest.mark.parametrize("card, length, points, measured",
                         [("legacy", 20000, 20000, True), ("wdm", 128, 128, True), ("isa", 16300, 16300, True)])
def test_points_and_temperature_are_what_the_card_kind_delivers(tmp_path, card, length, points, measured):
    path = tmp_path / "run.h5"
    adcctl("--card", card, "--count", "2", "--length", str(length), "--accumulations", "2", "--hdf5", str(path))
    with h5py.File(path, "r") as f:
        assert f["data"].shape == (2, 2, points)
        assert f.attrs["points"] == points and f.attrs["length_asked"] == length
        assert f.attrs["card_name"] == card.encode()
        assert f.attrs["sensor"] == (b"pt100" if measured else b"none")
        assert np.isnan(f["temperature"][:]).all() != measured


def test_a_reader_follows_the_run_live_and_ctrl_c_keeps_every_acquisition(tmp_path):
    path = tmp_path / "live.h5"
    run = subprocess.Popen([ADCCTL, "acquire", "--count", "0", "--interval", "0.02", "--length", "512",
                            "--hdf5", str(path), "--json"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           text=True)
    try:
        deadline = time.monotonic() + 60
        while not path.exists() and time.monotonic() < deadline:
            time.sleep(0.01)
        seen = []
        # The writer holds the file to itself until its run has started.
        while True:
            try:
                f = h5py.File(path, "r", libver="latest", swmr=True)
                break
            except OSError:
                assert time.monotonic() < deadline
                time.sleep(0.01)
        with f:
            data = f["data"]
            while len(set(seen)) < 3 and time.monotonic() < deadline:
                data.refresh()
                seen.append(data.shape[0])
                time.sleep(0.02)
            assert len(set(seen)) >= 3, "the reader saw the file grow"
            data.refresh()
            n = data.shape[0]
            assert n >= 1 and data[n - 1].any()
        run.send_signal(signal.SIGINT)
        out, err = run.communicate(timeout=60)
    finally:
        if run.poll() is None:
            run.kill()
            run.wait()
    assert run.returncode == 130, err
    summary = json.loads(out)
    assert summary["end"] == "interrupted" and summary["reason"] == "stopped by SIGINT"
    with h5py.File(path, "r") as f:
        assert f["data"].shape[0] == summary["count"] == summary["in_file"] >= max(seen)
        assert all(f[name].shape == (summary["count"],) for name in ("start_time", "end_time", "temperature"))
        assert f.attrs["run_end"] == b"interrupted"


def test_the_example_writes_the_layout_adcctl_writes(tmp_path):
    mine, theirs = tmp_path / "example.h5", tmp_path / "adcctl.h5"
    done = subprocess.run([sys.executable, os.path.join(os.environ["ADC_EXAMPLES"], "run_to_hdf5.py"),
                           "--count", "3", "--length", "256", "--accumulations", "2", "--seed", "4", str(mine)],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"{mine}: 3 acquisitions of 256 points x 2 accumulations (completed)\n"
    adcctl("--count", "3", "--length", "256", "--accumulations", "2", "--sim-seed", "4", "--hdf5", str(theirs))
    with h5py.File(mine, "r") as a, h5py.File(theirs, "r") as b:
        assert set(a) == set(b) and set(a.attrs) == set(b.attrs)
        for name in b:
            assert (a[name].shape, a[name].dtype, a[name].chunks, a[name].compression) == (
                b[name].shape, b[name].dtype, b[name].chunks, b[name].compression), name
            assert set(a[name].attrs) == set(b[name].attrs)
        np.testing.assert_array_equal(a["data"][:], b["data"][:])
        for name in b.attrs:
            assert a.attrs[name] == b.attrs[name], name
        assert a["runs"][0]["run_end"] == b["runs"][0]["run_end"] == b"completed"
