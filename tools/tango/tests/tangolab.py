"""What the Python tests of adc-tango-server share: free ports, a TANGO
database of the tests' own (scripts/tango-up.sh), and servers started and
stopped by their PIDs, every wait bounded."""

import ctypes
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
# Clients on this host would otherwise take omniORB's unix socket, not TCP.
os.environ["ORBclientTransportRule"] = "* tcp"
READY = b"Ready to accept request"
SLOWDOWN = int(os.environ.get("ADC_TANGO_SLOWDOWN", "1") or 1)


def _end_with_parent():
    # PR_SET_PDEATHSIG: a test that dies takes its servers with it.
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)


def free_port(address="127.0.0.1"):
    with socket.socket() as s:
        s.bind((address, 0))
        return s.getsockname()[1]


class Database:
    """A database in a fresh folder, up for the life of the object."""

    def __init__(self, address="127.0.0.1", port=None):
        self.dir = Path(tempfile.mkdtemp(prefix="adc-tango-db-"))
        self.address = address
        self.port = port or free_port(address)
        self.host = f"{address}:{self.port}"
        subprocess.run([str(ROOT / "scripts/tango-up.sh"), str(self.dir), str(self.port), address],
                       check=True, timeout=120, stdout=subprocess.DEVNULL)

    def stop(self):
        if self.dir.exists():
            self.down()
            shutil.rmtree(self.dir, ignore_errors=True)

    def down(self):
        """Stops the database, keeping its folder."""
        subprocess.run([str(ROOT / "scripts/tango-down.sh"), str(self.dir)], timeout=120, check=False)

    def up(self):
        """Brings a database that down() stopped back, with what it held."""
        subprocess.run([str(ROOT / "scripts/tango-up.sh"), str(self.dir), str(self.port), self.address],
                       check=True, timeout=120, stdout=subprocess.DEVNULL)

    def start_access_control(self):
        """Starts TANGO's access-control server for this database (scripts/tango-access-up.sh)."""
        subprocess.run([str(ROOT / "scripts/tango-access-up.sh"), str(self.dir), str(free_port(self.address))],
                       check=True, timeout=120, stdout=subprocess.DEVNULL)

    def environment(self):
        return dict(os.environ, TANGO_HOST=self.host)


class Server:
    """adc-tango-server INSTANCE with ARGS, ready or failed when the constructor returns."""

    def __init__(self, program, instance, args, env=None, port=None, address="127.0.0.1", wrap=(),
                 timeout=20):
        self.port = port or free_port(address)
        self.address = address
        self.command = [*wrap, str(program), instance, *args, "-ORBendPoint", f"giop:tcp:{address}:{self.port}"]
        self.env = env or dict(os.environ)
        self.timeout = timeout * SLOWDOWN
        self.output = b""
        self.process = None
        self.start()

    def start(self):
        self.output = b""
        self.process = subprocess.Popen(self.command, env=self.env, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                        preexec_fn=_end_with_parent)
        os.set_blocking(self.process.stdout.fileno(), False)
        deadline = time.monotonic() + self.timeout
        while time.monotonic() < deadline:
            chunk = self.process.stdout.read()
            if chunk:
                self.output += chunk
            if READY in self.output:
                return True
            if self.process.poll() is not None:
                self.output += self.process.stdout.read() or b""
                return False
            time.sleep(0.02)
        return False

    def ready(self):
        return READY in self.output and self.process.poll() is None

    def text(self):
        try:
            chunk = self.process.stdout.read()
            if chunk:
                self.output += chunk
        except (OSError, ValueError):
            pass
        return self.output.decode(errors="replace")

    def stop(self, sig=signal.SIGTERM):
        if self.process is None or self.process.poll() is not None:
            return self.process.returncode if self.process else None
        self.process.send_signal(sig)
        try:
            return self.process.wait(timeout=20 * SLOWDOWN)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return self.process.wait(timeout=20)

    def kill(self):
        return self.stop(signal.SIGKILL)


def register(database, server, devices):
    """Registers `devices` ({name: {property: value}}) of class AdcCard in server SERVER/INSTANCE."""
    import tango
    db = tango.Database(database.address, database.port)
    for name, properties in devices.items():
        info = tango.DbDevInfo()
        info.name, info._class, info.server = name, "AdcCard", server
        db.add_device(info)
        if properties:
            db.put_device_property(name, {k: [str(v)] for k, v in properties.items()})
    return db


def device_file(folder, instance, devices):
    """A device file for `adc-tango-server INSTANCE -file=...`: `devices` as in register()."""
    path = Path(folder) / f"{instance}.txt"
    names = ", ".join(f'"{name}"' for name in devices)
    lines = [f"adc-tango-server/{instance}/DEVICE/AdcCard: {names}"]
    for name, properties in devices.items():
        lines += [f"{name}->{k}: {v}" for k, v in (properties or {}).items()]
    path.write_text("\n".join(lines) + "\n")
    return path


def wait_until(condition, seconds, step=0.02):
    deadline = time.monotonic() + seconds * SLOWDOWN
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(step)
    return condition()
