"""TANGO's access control over adc-tango-server: a client given read-only
rights reads Data and Temperature but cannot Start or write a setting. The
check is the client library's (SUPER_TANGO=true bypasses it), which is why the
docs call it an interlock and not a security boundary."""

import getpass
import os
import subprocess
import sys

import pytest

import tangolab

SERVER = os.environ.get("ADC_TANGO_SERVER", str(tangolab.ROOT / "build/dev/bin/adc-tango-server"))
ACCESS_CONTROL = "/usr/lib/tango/TangoAccessControl"
DEVICE = "test/acl/1"

import tango  # noqa: E402  (after tangolab set the client's transport)

# Each client in a process of its own: the client library keeps a process's
# rights once it has asked for them.
CLIENT = r"""
import json, sys, tango
card = tango.DeviceProxy(sys.argv[1])
out = {"access": str(card.get_access_control())}
if len(sys.argv) > 2:
    card.Acquire(5.0)
def attempt(name, call):
    try:
        out[name] = call()
    except tango.DevFailed as e:
        out[name] = "refused: " + e.args[0].reason
attempt("temperature", lambda: card.Temperature)
attempt("data", lambda: None if card.Data is None else list(card.Data.shape))
attempt("start", lambda: card.Start() or "done")
attempt("length", lambda: setattr(card, "Length", 200) or "done")
print(json.dumps(out))
"""


SERVERS = []


def client(database, super_tango=False, acquire=False):
    env = database.environment()
    env.pop("SUPER_TANGO", None)
    if super_tango:
        env["SUPER_TANGO"] = "true"
    r = subprocess.run([sys.executable, "-c", CLIENT, DEVICE] + (["acquire"] if acquire else []), env=env, capture_output=True, text=True,
                       timeout=60 * tangolab.SLOWDOWN)
    assert r.returncode == 0, r.stderr + "\n" + "\n".join(s.text() for s in SERVERS)
    import json
    return json.loads(r.stdout.strip().splitlines()[-1])


@pytest.fixture(scope="module")
def lab():
    if not os.access(ACCESS_CONTROL, os.X_OK):
        pytest.skip("tango-accesscontrol is not installed (scripts/setup-tango.sh)")
    database = tangolab.Database()
    servers = SERVERS
    try:
        db = tangolab.register(database, "adc-tango-server/acl", {DEVICE: {"Simulated": 5}})
        info = tango.DbDevInfo()
        info.name, info._class, info.server = "sys/access_control/1", "TangoAccessControl", "TangoAccessControl/1"
        db.add_device(info)
        db.put_property("CtrlSystem", {"Services": ["AccessControl/tango:sys/access_control/1"]})
        # The access-control server reaches MariaDB as DataBaseds does, and must
        # itself pass the check it is about to serve.
        env = dict(database.environment(), HOME=str(database.dir / "home"), SUPER_TANGO="true")
        servers.append(tangolab.Server(ACCESS_CONTROL, "1", [], env=env))
        assert servers[-1].ready(), servers[-1].text()
        access = tango.DeviceProxy(f"tango://{database.host}/sys/access_control/1")
        access.command_inout("AddDeviceForUser", [getpass.getuser(), DEVICE, "read"])
        servers.append(tangolab.Server(SERVER, "acl", [], env=database.environment()))
        assert servers[-1].ready(), servers[-1].text()
        yield database
    finally:
        for server in reversed(servers):
            server.stop()
        database.stop()


def test_a_read_only_client_reads_but_cannot_start(lab):
    # One acquisition first, so that Data holds one.
    assert client(lab, super_tango=True, acquire=True)["data"] == [2, 1024]
    seen = client(lab)
    assert seen["access"] == "ACCESS_READ"
    assert 0 < seen["temperature"] < 60
    assert seen["data"] == [2, 1024]
    assert seen["start"] == "refused: API_ReadOnlyMode"
    assert seen["length"] == "refused: API_ReadOnlyMode"


def test_the_check_is_the_clients_own(lab):
    # Nothing in the server stops a client that waives the check.
    seen = client(lab, super_tango=True)
    assert seen["access"] == "ACCESS_WRITE"
    assert seen["length"] == "done"
