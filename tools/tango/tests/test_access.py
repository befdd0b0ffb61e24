"""TANGO's access control over adc-tango-server, started by
scripts/tango-access-up.sh: a client given read-only rights on the device
reads Data and Temperature but cannot Start or write a setting; it still
reaches the admin device, the database and the access-control device until
they have rules of their own, as docs/tango.md says a lab gives them; even
then set_attribute_config stays open unless an operator locks the device. The
check is the client library's (SUPER_TANGO=true bypasses it), which is why the
docs call it an interlock and not a security boundary."""

import getpass
import json
import os
import subprocess
import sys

import pytest

import tangolab

SERVER = os.environ.get("ADC_TANGO_SERVER", str(tangolab.ROOT / "build/dev/bin/adc-tango-server"))
ACCESS_CONTROL = "/usr/lib/tango/TangoAccessControl"
DEVICE = "test/acl/1"
ADMIN = "dserver/adc-tango-server/acl"
USER = getpass.getuser()

import tango  # noqa: E402  (after tangolab set the client's transport)

# Each client in a process of its own: the client library keeps a process's
# rights once it has asked for them. Every call leaves the device as it was
# (the same values put back, a restart it comes back from). Arguments: DEVICE
# ADMIN, then acquire, lock, or probe USER PERIOD (a polling period not asked
# before: the client library skips one the device has already).
CLIENT = r"""
import json, sys, time, tango
card = tango.DeviceProxy(sys.argv[1])
admin = tango.DeviceProxy(sys.argv[2])
access = tango.DeviceProxy("sys/access_control/1")
out = {"access": str(card.get_access_control()), "admin access": str(admin.get_access_control())}
if "acquire" in sys.argv[3:]:
    out["points"] = len(card.Acquire(5.0)) // 2
    print(json.dumps(out))
    sys.exit(0)
if "lock" in sys.argv[3:]:
    card.lock()
    print(json.dumps(out), flush=True)
    sys.stdin.read()
    sys.exit(0)
def attempt(name, call):
    try:
        answer = call()
        out[name] = "done" if answer is None else answer
    except tango.DevFailed as e:
        out[name] = "refused: " + e.args[0].reason
def describe():
    config = card.get_attribute_config("Length")
    card.set_attribute_config(config)
attempt("temperature", lambda: card.Temperature)
attempt("data", lambda: None if card.Data is None else list(card.Data.shape))
attempt("Start", lambda: card.Start())
attempt("write Length", lambda: setattr(card, "Length", 200))
attempt("Init", lambda: card.Init())
attempt("set_attribute_config", describe)
attempt("poll_attribute", lambda: card.poll_attribute("AcquisitionCount", int(sys.argv[5])))
attempt("put_property", lambda: card.put_property({"Simulated": ["5"]}))
attempt("admin DevRestart", lambda: admin.DevRestart(sys.argv[1]))
attempt("admin SetLoggingLevel", lambda: admin.SetLoggingLevel([[0], [sys.argv[1]]]))
attempt("admin QueryClass", lambda: list(admin.QueryClass()))
attempt("grant itself write", lambda: access.AddDeviceForUser([sys.argv[4], sys.argv[1], "write"]))
print(json.dumps(out))
"""


SERVERS = []


def client(database, *options, super_tango=False):
    env = database.environment()
    env.pop("SUPER_TANGO", None)
    if super_tango:
        env["SUPER_TANGO"] = "true"
    r = subprocess.run([sys.executable, "-c", CLIENT, DEVICE, ADMIN, *options], env=env, capture_output=True,
                       text=True, timeout=60 * tangolab.SLOWDOWN)
    assert r.returncode == 0, r.stderr + "\n" + "\n".join(s.text() for s in SERVERS)
    return json.loads(r.stdout.strip().splitlines()[-1])


def rules(*entries):
    access = tango.DeviceProxy("sys/access_control/1")
    for device, right in entries:
        access.command_inout("AddDeviceForUser", [USER, device, right])


@pytest.fixture(scope="module")
def lab():
    if not os.access(ACCESS_CONTROL, os.X_OK):
        pytest.skip("tango-accesscontrol is not installed (scripts/setup-tango.sh)")
    database = tangolab.Database()
    servers = SERVERS
    try:
        tangolab.register(database, "adc-tango-server/acl", {DEVICE: {"Simulated": 5}})
        database.start_access_control()
        os.environ["TANGO_HOST"] = database.host
        rules((DEVICE, "read"))
        # The servers' own account writes to the database (it exports its
        # devices, keeps memorized settings): SUPER_TANGO stands in for it here.
        env = dict(database.environment(), SUPER_TANGO="true")
        servers.append(tangolab.Server(SERVER, "acl", [], env=env))
        assert servers[-1].ready(), servers[-1].text()
        # One acquisition first, so that Data holds one.
        assert client(database, "acquire", super_tango=True)["points"] == 1024
        yield database
    finally:
        for server in reversed(servers):
            server.stop()
        database.stop()


def test_the_admin_device_database_and_access_control_need_rules_of_their_own(lab):
    # Read-only on the device only: its own calls are refused, the rest is open.
    seen = client(lab, "probe", USER, "3000")
    assert seen["access"] == "ACCESS_READ"
    assert seen["admin access"] == "ACCESS_WRITE"
    assert 0 < seen["temperature"] < 60
    assert seen["data"] == [2, 1024]
    for call in ("Start", "write Length", "Init"):
        assert seen[call] == "refused: API_ReadOnlyMode", call
    for call in ("set_attribute_config", "poll_attribute", "put_property", "admin DevRestart",
                 "admin SetLoggingLevel", "grant itself write"):
        assert seen[call] == "done", call
    tango.DeviceProxy("sys/access_control/1").command_inout("RemoveDeviceForUser", [USER, DEVICE, "write"])

    # The lab's rules: read-only on the admin devices, the database and the
    # access control too. Only set_attribute_config stays open (TANGO's client
    # does not check it).
    rules(("dserver/adc-tango-server/*", "read"), ("sys/database/*", "read"), ("sys/access_control/*", "read"))
    seen = client(lab, "probe", USER, "4000")
    assert seen["admin access"] == "ACCESS_READ"
    assert 0 < seen["temperature"] < 60
    assert seen["admin QueryClass"] == ["AdcCard"]
    for call in ("Start", "write Length", "Init", "poll_attribute", "put_property", "admin DevRestart",
                 "admin SetLoggingLevel", "grant itself write"):
        assert seen[call] == "refused: API_ReadOnlyMode", call
    assert seen["set_attribute_config"] == "done"

    # An operator's lock closes it for every other client while it lasts.
    env = dict(lab.environment(), SUPER_TANGO="true")
    operator = subprocess.Popen([sys.executable, "-c", CLIENT, DEVICE, ADMIN, "lock"], env=env, text=True,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        assert json.loads(operator.stdout.readline())["access"] == "ACCESS_WRITE"
        assert client(lab, "probe", USER, "5000")["set_attribute_config"] == "refused: API_DeviceLocked"
    finally:
        operator.stdin.close()
        operator.wait(timeout=30)


def test_the_check_is_the_clients_own(lab):
    # Nothing in the server stops a client that waives the check.
    seen = client(lab, "probe", USER, "6000", super_tango=True)
    assert seen["access"] == "ACCESS_WRITE"
    assert seen["write Length"] == "done"
