"""adc.Card on the system's platform, against the simulated card served through
the kernel (adc-card-driverd): why a card cannot be had, and a driver that
stops answering. Each case runs in a process of its own, since the system's
platform reads ADC_DEVICE_ROOT once."""

import json
import os
import signal
import subprocess
import sys
import tempfile
import textwrap
import time

import pytest

DRIVER = os.environ.get("ADC_DRIVER")


class Driver:
    """adc-card-driverd serving a fresh folder, stopped at the end."""

    def __init__(self, *commands):
        base = os.environ["ADC_DRIVER_MOUNT_BASE"]
        os.makedirs(base, exist_ok=True)
        self.root = tempfile.mkdtemp(prefix="py-", dir=base)
        ready_read, ready_write = os.pipe()
        args = [DRIVER, "--root", self.root, "--ready-fd", str(ready_write)]
        for c in commands:
            args += ["--command", c]
        self.process = subprocess.Popen(args, pass_fds=[ready_write], stdout=subprocess.DEVNULL)
        os.close(ready_write)
        with os.fdopen(ready_read) as ready:
            if not ready.readline().startswith("ready"):
                self.stop()
                pytest.skip("the driver could not serve here (FUSE)")

    def world(self, command):
        with open(os.path.join(self.root, "control"), "w") as f:
            f.write(command + "\n")

    def stop(self):
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGCONT)
            self.process.terminate()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        subprocess.run(["fusermount3", "-u", "-q", self.root], capture_output=True)
        try:
            os.rmdir(self.root)
        except OSError:
            pass


@pytest.fixture
def driver():
    if not DRIVER or not os.access("/dev/fuse", os.R_OK | os.W_OK):
        pytest.skip("no FUSE driver here")
    served = Driver("complete-after 2")
    yield served
    served.stop()


def run(script, root, stdin=None, timeout=60):
    env = dict(os.environ, ADC_DEVICE_ROOT=root)
    return subprocess.Popen([sys.executable, "-c", textwrap.dedent(script)], env=env, text=True,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def outcome(process, timeout=60):
    out, err = process.communicate(timeout=timeout)
    assert process.returncode == 0, err
    return json.loads(out.strip().splitlines()[-1])


REASONS = r"""
import json, os
import adc
seen = {"cards": [tuple(c) for c in adc.list_cards()]}
first = adc.Card()
try:
    adc.Card()
except adc.CardError as e:
    seen["busy"] = [e.code, e.operation, e.reason.name if e.reason else None, e.holder, e.path, str(e)]
first.close()
with adc.Card() as card:  # free again once closed
    seen["after close"] = card.acquire(256, 2, timeout=10).shape[1]
    with open(os.path.join(os.environ["ADC_DEVICE_ROOT"], "control"), "w") as world:
        world.write("temperature -40\n")  # below what the PT100 tells apart
    for step in ("saturated", "off"):
        if step == "off":
            card.stop_all()
        try:
            seen[step] = card.temperature()
        except adc.CardError as e:
            seen[step] = str(e)
print(json.dumps(seen))
"""


def test_a_card_held_by_another_names_the_holder(driver):
    seen = outcome(run(REASONS, driver.root))
    device = os.path.join(driver.root, "3d79e867-86aa-4371-9e52-41ae8ec5a177", "0")
    assert seen["cards"] == [[0, device]]
    code, operation, reason, holder, path, text = seen["busy"]
    assert (code, operation, reason, path) == (103, "configure", "BUSY", device)
    assert holder > 0 and f"held by process {holder}" in text
    assert seen["after close"] == 256
    assert "saturated" in seen["saturated"] and "measurement is off" in seen["off"]


NOTHING = """
import json
import adc
try:
    adc.Card()
except adc.CardError as e:
    print(json.dumps([adc.list_cards(), e.code, e.reason.name, e.path, str(e)]))
"""


def test_no_driver_names_the_folder_searched(tmp_path):
    cards, code, reason, path, text = outcome(run(NOTHING, str(tmp_path)))
    assert (cards, code, reason, path) == ([], 103, "NOT_FOUND", str(tmp_path / "3d79e867-86aa-4371-9e52-41ae8ec5a177"))
    assert text.startswith("configure: no card found in ")


NOT_A_CARD = """
import json
import adc
try:
    adc.Card(adc.WDM)
except adc.CardError as e:
    print(json.dumps([e.code, e.operation, e.reason.name, e.path, str(e)]))
"""


def test_a_plain_file_in_the_device_folder_is_no_card(tmp_path):
    # A file that answers no control request: the device layer says so, and the
    # module names it (it once raised ValueError for a reason it did not know).
    device = tmp_path / "3d79e867-86aa-4371-9e52-41ae8ec5a177" / "0"
    device.parent.mkdir()
    device.write_text("not a card\n")
    code, operation, reason, path, text = outcome(run(NOT_A_CARD, str(tmp_path)))
    assert (code, operation, reason, path) == (103, "configure", "NOT_A_CARD", str(device))
    assert text.startswith(f"configure: the device {device} answers no card's requests")


TEMPERATURE = """
import json
import adc
with adc.Card() as card:
    try:
        print(json.dumps(card.temperature()))
    except adc.CardError as e:
        print(json.dumps([int(e.code), e.operation]))
"""
READ_TEMPERATURE = "0x222040"


# (how the driver answers the temperature request, what the program gets)
ANSWERS = [
    ([], 25.07),
    # One byte of the two the reading is made of, and saying so: refused.
    ([f"answer-bytes {READ_TEMPERATURE} 1"], [102, "temperature"]),
    # One byte, claiming two: no reader can tell the byte it never wrote from a
    # written one, and the library's preset (0) stands in for it.
    ([f"answer-bytes {READ_TEMPERATURE} 1", "overstate 1"], -15.97),
]


@pytest.mark.parametrize("commands, expected", ANSWERS, ids=["whole", "short", "short but claimed whole"])
def test_what_a_short_temperature_answer_gives(commands, expected):
    if not DRIVER or not os.access("/dev/fuse", os.R_OK | os.W_OK):
        pytest.skip("no FUSE driver here")
    served = Driver(*commands)
    try:
        got = outcome(run(TEMPERATURE, served.root))
    finally:
        served.stop()
    assert got == (pytest.approx(expected, abs=0.01) if isinstance(expected, float) else expected)


STALLED = """
import json, os, signal, sys, threading, time
import adc
card = adc.Card()
card.start(256, 2)
print("started", flush=True)
sys.stdin.readline()          # the driver is stopped now
seen = {}
ticks = [0]
def tick():
    while not done.is_set():
        ticks[0] += 1
        time.sleep(0.01)
done = threading.Event()
ticker = threading.Thread(target=tick)
ticker.start()
began = time.monotonic()
try:
    card.wait(timeout=1.0)
    seen["wait"] = "over"
except TimeoutError:
    seen["wait"] = time.monotonic() - began
seen["ticks"] = ticks[0]
began = time.monotonic()
try:
    card.read(timeout=0.5)
except TimeoutError:
    seen["read"] = time.monotonic() - began
signal.signal(signal.SIGINT, signal.default_int_handler)
threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT)).start()
began = time.monotonic()
try:
    card.temperature()
except KeyboardInterrupt:
    seen["ctrl-c"] = time.monotonic() - began
done.set()
ticker.join()
print(json.dumps(seen), flush=True)
"""


def test_a_stopped_driver_stalls_no_other_thread_and_no_time_limit(driver):
    driver.world("hold")
    process = run(STALLED, driver.root)
    assert process.stdout.readline().strip() == "started"
    os.kill(driver.process.pid, signal.SIGSTOP)
    try:
        process.stdin.write("go\n")
        process.stdin.flush()
        line = process.stdout.readline()
    finally:
        os.kill(driver.process.pid, signal.SIGCONT)
    seen = json.loads(line)
    assert 1.0 <= seen["wait"] < 2.5
    assert seen["ticks"] > 20  # the other thread ran all along
    assert 0.5 <= seen["read"] < 2.0
    assert seen["ctrl-c"] < 2.0
    process.communicate(timeout=60)
    assert process.returncode == 0


def test_a_request_the_driver_never_answers_leaves_the_caller_free(driver):
    # The request holds the Card's thread in the system; the caller still gives
    # up at its time limit and goes on. (The process itself can end only once
    # the driver answers or stops: the system waits for the device's close.)
    driver.world("hold")
    process = run("""
        import sys, time
        import adc
        card = adc.Card()
        card.start(256, 2)
        print("started", flush=True)
        sys.stdin.readline()
        began = time.monotonic()
        try:
            card.wait(timeout=0.3)
        except TimeoutError:
            print("timed out", time.monotonic() - began, flush=True)
        card.close()
        print("closed", time.monotonic() - began, flush=True)
        """, driver.root)
    try:
        assert process.stdout.readline().strip() == "started"
        driver.world("stall")
        process.stdin.write("go\n")
        process.stdin.flush()
        word, waited = process.stdout.readline().rsplit(maxsplit=1)
        assert word == "timed out" and 0.3 <= float(waited) < 2
        word, closed = process.stdout.readline().split()
        assert word == "closed" and float(closed) < 5  # close() lets the held thread go
        driver.stop()
        process.communicate(timeout=30)
        assert process.returncode == 0
    finally:
        process.kill()
