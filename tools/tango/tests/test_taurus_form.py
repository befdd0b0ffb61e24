"""An operator's Taurus panel of an AdcCard device (examples/tango/adc_form.py)
under Xvfb: it opens on a server without a database, shows the card's ranges,
its Start button starts an acquisition, and the screenshot it saves is kept
(ADC_TANGO_SCREENSHOT, the build's tools/tango/tests/tango-form.png) for a
person to look at."""

import os
import struct
import subprocess
import sys

import pytest

import tangolab

SERVER = os.environ.get("ADC_TANGO_SERVER", str(tangolab.ROOT / "build/dev/bin/adc-tango-server"))
FORM = tangolab.ROOT / "examples/tango/adc_form.py"
DEVICE = "lab/adc/1"

import tango  # noqa: E402  (after tangolab set the client's transport)


@pytest.fixture
def display():
    """A display of Xvfb's own choosing (-displayfd), stopped by its PID."""
    pytest.importorskip("taurus")
    read, write = os.pipe()
    try:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten",
                                 "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except FileNotFoundError:
        pytest.skip("Xvfb is not installed (scripts/setup-tango.sh)")
    os.close(write)
    with os.fdopen(read) as answer:
        number = answer.readline().strip()
    try:
        assert number, "Xvfb chose no display"
        yield f":{number}"
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=30)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


def test_the_panel_shows_the_card_and_starts_an_acquisition(display, tmp_path):
    devices = tangolab.device_file(tmp_path, "form", {DEVICE: {"Simulated": 9}})
    server = tangolab.Server(SERVER, "form", [f"-file={devices}"])
    try:
        assert server.ready(), server.text()
        card = tango.DeviceProxy(f"tango://127.0.0.1:{server.port}/{DEVICE}#dbase=no")
        card.Length = 2048
        card.Accumulations = 4
        picture = os.environ.get("ADC_TANGO_SCREENSHOT", str(tmp_path / "tango-form.png"))
        if os.path.exists(picture):
            os.remove(picture)
        env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=str(tmp_path))
        r = subprocess.run(["/usr/bin/python3", str(FORM), f"tango-nodb://127.0.0.1:{server.port}/{DEVICE}",
                            "--screenshot", picture, "--start"], env=env, capture_output=True, text=True,
                           timeout=120 * tangolab.SLOWDOWN)
        assert r.returncode == 0, r.stdout + r.stderr
        assert "Length 128 to 16300, Accumulations 1 to 65535" in r.stdout, r.stdout
        width, height = png_size(picture)
        assert (width, height) == (720, 380)
        assert os.path.getsize(picture) > 10000
        # Its Start button reached the card.
        assert card.AcquisitionCount == 1
        assert card.Data.shape == (2, 2048)
    finally:
        server.stop()
