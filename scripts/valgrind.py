#!/usr/bin/env python3
"""Runs a build's CTest suite under valgrind memcheck: zero errors, zero leaks.

usage: valgrind.py BUILD_DIR [JOBS [REGEX]]

REGEX, when given, runs only the tests whose names match it (as ctest -R does).

The tests come from CTest itself (ctest --show-only=json-v1), so every test any
folder adds is run here too. GoogleTest cases are run a binary at a time (in
shards, so that JOBS processes stay busy) rather than one process per case: a
valgrind start costs about a second. Other tests whose command is one of our
programs run as they are; fixture scripts run natively around everything.

A program a test starts (a simulator, adcctl) runs under valgrind as well,
except those named in UNTRACED_CHILDREN. Tests that cannot run under valgrind are left out below,
each with its reason; a test can also leave itself out with the CTest label
"no-valgrind". Suppression files: every tracked *.supp file in valgrind's form.
"""

import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

# binary name -> why it does not run under valgrind. None today: the window tests
# run too, with the suppressions for what X11 and fontconfig keep for the life of
# the process (host/tests/x11.supp); their X server is a system program.
EXCLUDED_BINARIES = {}

# Programs tests start that run natively: system programs, and the FUSE driver,
# whose threads valgrind runs one at a time, so that under load its clean stop
# takes longer than the tests' bound for it (the driver runs under ASan+UBSan in
# the asan stage; its tests' own side runs here).
UNTRACED_CHILDREN = ["/bin/*", "/usr/*", "/sbin/*", "*/adc-card-driverd"]

CASES_PER_SHARD = 25
SHARD_TIMEOUT = 900  # seconds; memcheck runs code 20-50 times slower
VALGRIND_EXIT = 97   # what valgrind answers when it found an error

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def is_elf(path):
    try:
        with open(path, "rb") as f:
            return f.read(4) == b"\x7fELF"
    except OSError:
        return False


def prop(test, name, default=None):
    for p in test.get("properties", []):
        if p["name"] == name:
            return p["value"]
    return default


def suppressions():
    """Every tracked suppression file in valgrind's own form (blocks in braces);
    those of the sanitizers ("leak:libX11") are left alone."""
    try:
        out = subprocess.run(["git", "-C", ROOT, "ls-files", "*.supp"], capture_output=True,
                             text=True, check=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        out = []
    found = []
    for f in out:
        path = os.path.join(ROOT, f)
        try:
            with open(path, errors="replace") as fh:
                if any(line.strip() == "{" for line in fh):
                    found.append(path)
        except OSError:
            pass
    return found


def valgrind_command(logdir, tag):
    cmd = ["valgrind", "--tool=memcheck",
           f"--error-exitcode={VALGRIND_EXIT}",
           "--leak-check=full",
           "--show-leak-kinds=definite,indirect",
           "--errors-for-leak-kinds=definite,indirect",
           "--trace-children=yes",
           "--trace-children-skip=" + ",".join(UNTRACED_CHILDREN),
           "--child-silent-after-fork=no",
           # A test program may replace the allocation functions itself (to make
           # one fail on purpose): its own stay in force, and valgrind tracks the
           # library ones they call.
           "--soname-synonyms=somalloc=nouserintercepts",
           f"--log-file={logdir}/{tag}.%p.log"]
    for s in suppressions():
        cmd.append(f"--suppressions={s}")
    return cmd


class Job:
    def __init__(self, tag, argv, cwd, env, will_fail=False, cases=0, serial=False):
        self.tag, self.argv, self.cwd, self.env = tag, argv, cwd, env
        self.will_fail, self.cases, self.serial = will_fail, cases, serial


def serial(test):
    """CTest runs these alone (RUN_SERIAL), or one at a time with the others that
    hold the same resource (RESOURCE_LOCK): here they run alone, after the rest."""
    return bool(prop(test, "RUN_SERIAL", False)) or bool(prop(test, "RESOURCE_LOCK"))


def environment(test):
    env = dict(os.environ)
    for item in prop(test, "ENVIRONMENT", []) or []:
        k, _, v = item.partition("=")
        env[k] = v
    # Random campaigns run a handful of cases here: each costs seconds under memcheck.
    env["ADC_UNDER_VALGRIND"] = "1"
    return env


def plan(tests, jobs):
    """Turns CTest's tests into valgrind jobs; returns (jobs, fixtures, skipped)."""
    groups = {}     # (binary, cwd, env) -> [case names]
    singles, fixtures, skipped = [], [], []
    for t in tests:
        cmd = t.get("command")
        if not cmd:
            continue
        name = t["name"]
        binary = os.path.basename(cmd[0])
        cwd = prop(t, "WORKING_DIRECTORY")
        if prop(t, "FIXTURES_SETUP") or prop(t, "FIXTURES_CLEANUP"):
            fixtures.append((t, cmd, cwd))
            continue
        if "no-valgrind" in (prop(t, "LABELS", []) or []):
            skipped.append((name, "labelled no-valgrind"))
            continue
        if binary in EXCLUDED_BINARIES:
            skipped.append((name, EXCLUDED_BINARIES[binary]))
            continue
        if not is_elf(cmd[0]):
            skipped.append((name, "not one of our programs (a script); it runs in the other stages"))
            continue
        flt = [a for a in cmd[1:] if a.startswith("--gtest_filter=")]
        if flt:
            key = (cmd[0], cwd, json.dumps(prop(t, "ENVIRONMENT", []) or []), serial(t))
            groups.setdefault(key, ([], t))[0].append(flt[0][len("--gtest_filter="):])
        else:
            singles.append(Job(name.replace("/", "_"), cmd, cwd, environment(t),
                               will_fail=bool(prop(t, "WILL_FAIL", False)), cases=1, serial=serial(t)))
    out = []
    for (binary, cwd, _, alone), (cases, sample) in sorted(groups.items()):
        n = 1 if alone else min(max(1, -(-len(cases) // CASES_PER_SHARD)), max(1, jobs))
        for i in range(n):
            part = cases[i::n]
            argv = [binary, "--gtest_filter=" + ":".join(part)]
            tag = f"{os.path.basename(binary)}-{'serial' if alone else f'{i + 1}of{n}'}"
            out.append(Job(tag, argv, cwd, environment(sample), cases=len(part), serial=alone))
    return out + singles, fixtures, skipped


def run_fixture(cmd, cwd):
    subprocess.run(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def run_job(job, logdir):
    start = time.monotonic()
    argv = valgrind_command(logdir, job.tag) + job.argv
    try:
        p = subprocess.run(argv, cwd=job.cwd, env=job.env, capture_output=True, text=True,
                           errors="replace", timeout=SHARD_TIMEOUT)
        rc, output = p.returncode, p.stdout + p.stderr
    except subprocess.TimeoutExpired as e:
        rc, output = None, (e.stdout or b"").decode(errors="replace") if isinstance(e.stdout, bytes) \
            else (e.stdout or "")
    # One log per process; each ends with its error summary, leaks counted as errors.
    # A log without one is a process that went on as another program (fork, exec)
    # or was killed on purpose.
    logs, errors = "", 0
    for f in sorted(os.listdir(logdir)):
        if f.startswith(job.tag + "."):
            with open(os.path.join(logdir, f), errors="replace") as fh:
                text = fh.read()
            found = [int(n) for n in re.findall(r"ERROR SUMMARY: (\d+) errors", text)]
            if any(found):
                errors += sum(found)
                logs += f"--- {f}\n{text}"
    if rc is None:
        ok, why = False, f"timed out after {SHARD_TIMEOUT} s"
    elif rc == VALGRIND_EXIT or errors:
        ok, why = False, "valgrind found errors or leaks"
    elif job.will_fail:
        ok, why = rc != 0, "expected to fail but succeeded"
    else:
        ok, why = rc == 0, f"exit status {rc}"
    return job, ok, why, output, logs, time.monotonic() - start


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    jobs = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count() or 1
    if subprocess.run(["valgrind", "--version"], capture_output=True).returncode != 0:
        print("valgrind.py: valgrind is not installed (make setup installs it)", file=sys.stderr)
        return 2
    select = ["-R", sys.argv[3]] if len(sys.argv) > 3 else []
    listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"] + select,
                             capture_output=True, text=True, check=True).stdout
    work, fixtures, skipped = plan(json.loads(listing)["tests"], jobs)
    if not work:
        print("valgrind.py: no tests found in " + build, file=sys.stderr)
        return 1

    for name, why in skipped:
        print(f"valgrind: not run: {name}: {why}")
    started = time.monotonic()
    setups = [f for f in fixtures if prop(f[0], "FIXTURES_SETUP")]
    cleanups = [f for f in fixtures if prop(f[0], "FIXTURES_CLEANUP")]
    for t, cmd, cwd in setups:
        run_fixture(cmd, cwd)
    failed = 0
    cases = 0

    def results(logdir):
        # the largest shards first, so that the last ones to finish are short
        order = sorted((j for j in work if not j.serial), key=lambda j: -j.cases)
        with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
            yield from pool.map(lambda j: run_job(j, logdir), order)
        for j in work:
            if j.serial:
                yield run_job(j, logdir)

    with tempfile.TemporaryDirectory(prefix="adc-valgrind-") as logdir:
        # A test that drops to a throwaway user still has its children traced, and
        # their logs must land here too: open to all, sticky, as /tmp is.
        os.chmod(logdir, 0o1777)
        for job, ok, why, output, logs, secs in results(logdir):
            cases += job.cases
            print(f"valgrind: {'ok    ' if ok else 'FAILED'} {job.tag} ({job.cases} cases, {secs:.1f} s)",
                  flush=True)
            if not ok:
                failed += 1
                print(f"  {why}\n  command: {shlex.join(job.argv)}")
                print(output[-20000:])
                print(logs[-20000:])
    for t, cmd, cwd in cleanups:
        run_fixture(cmd, cwd)
    total = time.monotonic() - started
    print(f"valgrind: {cases} test cases in {len(work)} processes, {len(skipped)} left out, "
          f"{failed} failed, {total:.0f} s with {jobs} jobs")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
