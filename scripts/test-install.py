#!/usr/bin/env python3
"""The installation as its users meet it, in scratch folders under the build trees.

usage: test-install.py DEV_BUILD PACKAGE_BUILD
       test-install.py --windows WINDOWS_BUILD

DEV_BUILD (the dev preset's tree) is installed into a scratch prefix, which is
then moved, so that nothing may depend on where it was installed. From there:
every public header compiles alone as <adc/X.h>; every program starts, finds its
libraries through its own run path, and the panel host shows its plug-in's
version; the Python module imports from lib/python3/dist-packages with the
interpreter it was built for, and examples/python/acquire_plot.py plots with it;
examples/measure, copied out of the source tree, builds with CMake
(find_package) and with pkg-config from nothing but that prefix, and runs on the
simulated card; the build tree serves find_package the same way.

PACKAGE_BUILD (the package preset's tree, after `make package`) holds the Debian
packages: each file an installation holds is in exactly one of them; their
dependencies are the ones computed from the binaries; lintian reports no error;
the runtime and -dev packages, unpacked with dpkg-deb into a scratch root, are
enough to build and run the example; the packaged programs and the Python
module run from there.

--windows: WINDOWS_BUILD (the windows preset's tree) installed into a scratch
prefix holds the DLLs, import libraries, headers (each compiling alone with
MinGW) and adcctl.exe, which runs under Wine; the example builds against it
with CMake and runs; the ZIP CPack makes holds exactly the installed files.

Nothing is written outside the build trees.
"""

import glob
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import zipfile

from valgrind import is_elf  # the scripts' one test for an ELF file

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXAMPLE = os.path.join(ROOT, "examples", "measure")
PLOT_EXAMPLE = os.path.join(ROOT, "examples", "python", "acquire_plot.py")
PYTHON_SITE = os.path.join("lib", "python3", "dist-packages")
VERSION = "1.7.2"
CAPTION = "Panel: Rar ODA - Version: 1.7.2.0"

PACKAGES = ["libadc-card1", "libadc-card-dev", "adc-tools", "adc-panel", "python3-adc", "adc-tango"]
PROGRAMS = ["adcctl", "adc-card-driverd", "adc-panel-host", "phone-sim", "adc-tango-server"]
# Headers of the library's inside: none of them may be installed.
INTERNAL_HEADERS = ["CardPath.h", "WdmPath.h", "IsaPath.h", "LegacyPath.h", "PortGuard.h",
                    "Temperature.h", "SeededMix.h", "DriverCore.h", "CardFilesystem.h", "SessionCore.h",
                    "CardRunner.h", "SessionPlatform.h", "SessionSystem.h", "WaitingRule.h", "Deadline.h"]
# (package, a dependency its binaries must have given it)
DEPENDENCIES = [
    ("libadc-card1", r"libstdc\+\+6 \(>= [0-9.]+\)"),
    ("libadc-card-dev", r"libadc-card1 \(= 1\.7\.2\)"),
    ("adc-tools", r"libadc-card1 \(>= 1\.7\.2\)"),
    ("adc-tools", r"libfuse3-3 \(>= [0-9.]+\)"),
    ("adc-tools", r"(^|, )fuse3(,|$)"),
    ("adc-panel", r"libfltk1\.3 \(>= [0-9.]+\)"),
    ("python3-adc", r"libadc-card1 \(>= 1\.7\.2\)"),
    ("python3-adc", r"python3 \(>= 3\.[0-9]+~\), python3 \(<< 3\.[0-9]+\)"),
    ("python3-adc", r"(^|, )python3-numpy(,|$)"),
    ("adc-tango", r"libadc-card1 \(>= 1\.7\.2\)"),
    ("adc-tango", r"libtango9 \(>= [0-9.~a-z+-]+\)"),
]
# find_package(AdcCard <version>) against 1.7.2: the same major version, not newer.
VERSION_REQUESTS = [("1.0", True), ("1.7", True), ("1.7.2", True), ("1.8", False), ("2.0", False),
                    ("0.9", False)]

# The Windows installation: what a Windows user needs of it.
WINDOWS_FILES = ["bin/adc-card.dll", "bin/adc-card-sim.dll", "bin/adc-card-session.dll", "bin/adcctl.exe",
                 "lib/libadc-card.dll.a", "lib/libadc-card-sim.dll.a", "lib/libadc-card-session.dll.a",
                 "include/adc/CADC.h", "include/adc/SimWdmCard.h", "include/adc/CardSession.h",
                 "include/adc/WindowsDeviceAccess.h", "lib/cmake/AdcCard/AdcCardConfig.cmake",
                 "lib/pkgconfig/adc-card.pc"]
LINUX_HEADERS = ["LinuxDeviceAccess.h", "AdcDriverContract.h"]
MINGW = "i686-w64-mingw32-g++-posix"
TOOLCHAIN = os.path.join(ROOT, "cmake", "toolchain-mingw-i686.cmake")

failures = []


def fail(what, detail=""):
    failures.append(what)
    print(f"install: FAILED: {what}")
    if detail:
        print("  " + detail.rstrip().replace("\n", "\n  "))


def ok(what):
    print(f"install: ok: {what}")


def run(cmd, env=None, cwd=None, check=True):
    """Runs a command; its output when it failed."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    r = subprocess.run(cmd, env=full_env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       text=True, shell=isinstance(cmd, str))
    if check and r.returncode != 0:
        raise RuntimeError(f"{cmd if isinstance(cmd, str) else shlex.join(cmd)} "
                           f"exited {r.returncode}:\n{r.stdout}")
    return r


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def paths_in(command):
    """Absolute paths a compiler or linker command names (-I/x, -L/x, /x)."""
    paths = []
    for token in shlex.split(command):
        token = re.sub(r"^(-I|-L|-isystem|-Wl,-rpath,|-Wl,-rpath-link,)", "", token)
        for part in token.split(":"):
            if part.startswith("/"):
                paths.append(os.path.normpath(part))
    return paths


def foreign_paths(commands, allowed):
    """Paths into the source or build trees that lie outside `allowed`."""
    bad = set()
    for command in commands:
        for p in paths_in(command):
            inside_root = p == ROOT or p.startswith(ROOT + os.sep)
            if inside_root and not any(p == a or p.startswith(a + os.sep) for a in allowed):
                bad.add(p)
    return sorted(bad)


# ---- building the example --------------------------------------------------------

def copy_example(scratch):
    src = os.path.join(scratch, "measure-src")
    shutil.rmtree(src, ignore_errors=True)
    shutil.copytree(EXAMPLE, src)
    return src


def build_example_cmake(what, src, build, find, expected_config_dir, allowed, exe=""):
    """Builds the example with find_package, told where by the arguments `find`;
    the program, or None."""
    fresh(build)
    try:
        run(["cmake", "-S", src, "-B", build, "-G", "Ninja", "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF",
             "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"] + find)
        run(["cmake", "--build", build])
    except RuntimeError as e:
        fail(f"{what}: the example builds with CMake", str(e))
        return None
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        found = re.search(r"^AdcCard_DIR:[A-Z]+=(.*)$", f.read(), re.M).group(1)
    if os.path.realpath(found) != os.path.realpath(expected_config_dir):
        fail(f"{what}: find_package found AdcCard in {expected_config_dir}", f"found it in {found}")
        return None
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = [c["command"] for c in json.load(f)]
    commands.append(run(["ninja", "-C", build, "-t", "commands", "measure"]).stdout)
    bad = foreign_paths(commands, allowed)
    if bad:
        fail(f"{what}: the CMake build names only the prefix", "outside it: " + ", ".join(bad))
        return None
    ok(f"{what}: the example builds with CMake from {os.path.relpath(expected_config_dir, ROOT)}")
    return os.path.join(build, "measure" + exe)


def non_canonical(flags):
    """The -I and -L paths of pkg-config's answer that are not in their plain
    form (a `..`, a `.`, a doubled or trailing slash)."""
    return [t for t in shlex.split(flags) if re.match(r"-[IL]", t) and os.path.normpath(t[2:]) != t[2:]]


def build_example_pkgconfig(what, src, out, pc_dir, allowed, options=(), env=None):
    """The documented one-line pkg-config build; the program, or None."""
    env = dict(env or {}, PKG_CONFIG_LIBDIR=pc_dir, PKG_CONFIG_PATH="")
    try:
        flags = run(["pkg-config"] + list(options) + ["--cflags", "--libs", "adc-card-sim"],
                    env=env).stdout.strip()
        command = f"c++ -std=c++17 -Wall -Wextra -Werror {shlex.quote(src)}/measure.cpp {flags} -o {out}"
        run(command, env=env)
    except RuntimeError as e:
        fail(f"{what}: the example builds with pkg-config", str(e))
        return None
    bad = foreign_paths([command], allowed)
    if bad:
        fail(f"{what}: the pkg-config build names only the prefix", "outside it: " + ", ".join(bad))
        return None
    if non_canonical(flags):
        fail(f"{what}: pkg-config's paths are plain", " ".join(non_canonical(flags)))
        return None
    ok(f"{what}: the example builds with pkg-config ({flags})")
    return out


def run_example(what, program, env=None, runner=()):
    r = run(list(runner) + [program, "--length", "512", "--accumulations", "4"], env=env, check=False)
    lines = r.stdout.splitlines()
    if r.returncode != 0 or "512 points x 4 accumulations on the simulated card" not in lines \
            or "temperature: 31.5 degrees Celsius (PT100)" not in lines:
        fail(f"{what}: the example runs on the simulated card", f"exit {r.returncode}:\n{r.stdout}")
    else:
        ok(f"{what}: the example runs on the simulated card")


# ---- the installed tree --------------------------------------------------------

def check_headers(what, include_dir, compiler="c++"):
    headers = sorted(os.listdir(os.path.join(include_dir, "adc")))
    internal = [h for h in headers if h in INTERNAL_HEADERS]
    if internal:
        fail(f"{what}: no internal header is installed", ", ".join(internal))
    broken = []
    for h in headers:
        r = subprocess.run([compiler, "-std=c++17", "-fsyntax-only", "-Wall", "-Wextra", "-Werror", "-x", "c++",
                            "-I", include_dir, "-"], input=f"#include <adc/{h}>\n", text=True,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if r.returncode != 0:
            broken.append(f"<adc/{h}>:\n{r.stdout}")
    if broken:
        fail(f"{what}: every installed header compiles alone", "\n".join(broken))
    else:
        ok(f"{what}: all {len(headers)} headers compile alone as <adc/X.h>")


def elf_files(tree):
    for dirpath, _, names in os.walk(tree):
        for n in names:
            p = os.path.join(dirpath, n)
            if not os.path.islink(p) and is_elf(p):
                yield p


def check_run_paths(what, tree):
    """Run paths relative to $ORIGIN only, and our libraries found inside the tree."""
    problems = []
    for f in elf_files(tree):
        dynamic = run(["readelf", "-d", f]).stdout
        for path in re.findall(r"\((?:RPATH|RUNPATH)\).*\[(.*)\]", dynamic):
            for entry in path.split(":"):
                if not entry.startswith("$ORIGIN"):
                    problems.append(f"{os.path.relpath(f, tree)}: run path {entry}")
        for name, where in re.findall(r"^\s*(libadc-\S+) => (\S+)", run(["ldd", f]).stdout, re.M):
            if not os.path.realpath(where).startswith(os.path.realpath(tree) + os.sep):
                problems.append(f"{os.path.relpath(f, tree)}: {name} from {where}")
    if problems:
        fail(f"{what}: programs and libraries find ours relative to themselves", "\n".join(problems))
    else:
        ok(f"{what}: run paths are $ORIGIN-relative and find the libraries of the tree")


def check_programs(what, bindir, env=None):
    for program in PROGRAMS:
        r = run([os.path.join(bindir, program), "--help"], env=env, check=False)
        if r.returncode != 0:
            fail(f"{what}: {program} --help", f"exit {r.returncode}:\n{r.stdout}")
    r = run([os.path.join(bindir, "adcctl"), "acquire", "--length", "256", "--accumulations", "4"],
            env=env, check=False)
    if r.returncode != 0 or "acquired 256 points x 4 accumulations" not in r.stdout:
        fail(f"{what}: adcctl acquires on the simulated card", f"exit {r.returncode}:\n{r.stdout}")
    host = os.path.join(bindir, "adc-panel-host")
    if not os.path.islink(host) or os.path.isabs(os.readlink(host)):
        fail(f"{what}: bin/adc-panel-host is a relative link to the host in its own folder")
    r = run([host, "--headless"], env=env, check=False)
    first = r.stdout.splitlines()[0] if r.stdout else ""
    if r.returncode != 0 or first != CAPTION:
        fail(f"{what}: the installed host shows the installed plug-in's version",
             f"exit {r.returncode}, first line {first!r} (want {CAPTION!r})")
    else:
        ok(f"{what}: every program starts; adcctl acquires; the host's panel reads {CAPTION!r}")


def python_of(build):
    """The interpreter the build's Python module is made for (never the first
    python3 on PATH, which may be another version)."""
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        return re.search(r"^ADC_PYTHON:FILEPATH=(.*)$", f.read(), re.M).group(1)


def check_python(what, site, python, scratch):
    """The documented first command and the plotting example, on the module in `site`."""
    env = {"PYTHONPATH": site, "PYTHONNOUSERSITE": "1", "PYTHONDONTWRITEBYTECODE": "1", "MPLBACKEND": "Agg",
           "MPLCONFIGDIR": os.path.join(scratch, "matplotlib")}
    r = run([python, "-c", "import adc; print(adc.__file__); print(adc.Card(platform=adc.sim.WdmCard()).__doc__)"],
            env=env, check=False)
    lines = r.stdout.splitlines()
    if r.returncode != 0 or len(lines) < 2 or not lines[1].startswith("One acquisition card"):
        fail(f"{what}: the Python module imports and documents adc.Card", f"exit {r.returncode}:\n{r.stdout}")
        return
    if not os.path.realpath(lines[0]).startswith(os.path.realpath(site) + os.sep):
        fail(f"{what}: the Python module comes from {site}", f"it came from {lines[0]}")
        return
    plot = os.path.join(scratch, "acquire_plot.png")
    r = run([python, PLOT_EXAMPLE, "--output", plot], env=env, check=False)
    if r.returncode != 0 or not os.path.isfile(plot):
        fail(f"{what}: examples/python/acquire_plot.py plots with the module", f"exit {r.returncode}:\n{r.stdout}")
    else:
        ok(f"{what}: the Python module imports from {os.path.relpath(site, scratch)} and the example plots")


def check_version_requests(scratch, prefix):
    project = fresh(os.path.join(scratch, "version-project"))
    with open(os.path.join(project, "CMakeLists.txt"), "w") as f:
        f.write("cmake_minimum_required(VERSION 3.16)\nproject(v LANGUAGES NONE)\n"
                "find_package(AdcCard ${WANT} CONFIG REQUIRED)\n")
    wrong = []
    for want, accepted in VERSION_REQUESTS:
        build = fresh(os.path.join(scratch, "version-build"))
        r = run(["cmake", "-S", project, "-B", build, f"-DWANT={want}", f"-DCMAKE_PREFIX_PATH={prefix}",
                 "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF"], check=False)
        if (r.returncode == 0) != accepted:
            wrong.append(f"find_package(AdcCard {want}) {'failed' if accepted else 'was accepted'}")
    if wrong:
        fail("the package version file accepts the same major version, not newer", "\n".join(wrong))
    else:
        ok("find_package(AdcCard X): " + ", ".join(f"{w} {'yes' if a else 'no'}" for w, a in VERSION_REQUESTS))


def check_installation(dev_build):
    scratch = fresh(os.path.join(dev_build, "install-test"))
    prefix = os.path.join(scratch, "prefix")
    run(["cmake", "--install", dev_build, "--prefix", prefix])
    # Moved after installing: nothing may point back to where it was installed.
    moved = os.path.join(scratch, "moved")
    os.rename(prefix, moved)
    what = "prefix"
    check_headers(what, os.path.join(moved, "include"))
    check_run_paths(what, moved)
    check_programs(what, os.path.join(moved, "bin"))
    check_python(what, os.path.join(moved, PYTHON_SITE), python_of(dev_build), scratch)

    src = copy_example(scratch)
    allowed = [scratch]
    program = build_example_cmake(what, src, os.path.join(scratch, "measure-cmake"), [f"-DCMAKE_PREFIX_PATH={moved}"],
                                  os.path.join(moved, "lib", "cmake", "AdcCard"), allowed)
    if program:
        run_example(what, program)
    # Moved: pkg-config finds the prefix from the files' own place when asked.
    program = build_example_pkgconfig(what, src, os.path.join(scratch, "measure-pc"),
                                      os.path.join(moved, "lib", "pkgconfig"), allowed, ["--define-prefix"])
    if program:
        run_example(what, program, env={"LD_LIBRARY_PATH": os.path.join(moved, "lib")})
    check_version_requests(scratch, moved)

    # The build tree serves find_package too.
    program = build_example_cmake("build tree", src, os.path.join(scratch, "measure-buildtree"),
                                  [f"-DCMAKE_PREFIX_PATH={dev_build}"], dev_build,
                                  [scratch, dev_build, os.path.join(ROOT, "cardlib")])
    if program:
        run_example("build tree", program)


# ---- the packages ------------------------------------------------------------

def package_files(deb):
    """Files and links of a package, as absolute paths."""
    out = run(["dpkg-deb", "-c", deb]).stdout
    files = set()
    for line in out.splitlines():
        fields = line.split(None, 5)
        if fields[0].startswith("d"):
            continue
        name = fields[5].split(" -> ")[0]
        files.add(os.path.normpath(name.lstrip(".")))
    return files


def installed_files(tree, packaged=False):
    """Files and links of an installation; as packaged, manual pages compressed."""
    files = set()
    for dirpath, dirs, names in os.walk(tree):
        for n in names + [d for d in dirs if os.path.islink(os.path.join(dirpath, d))]:
            f = "/" + os.path.relpath(os.path.join(dirpath, n), tree)
            if packaged and re.search(r"/share/man/(.+/)?man[0-9]/[^/]+\.[0-9][a-z]*$", f):
                f += ".gz"
            files.add(f)
    return files


def check_package_pkgconfig(what, pc_dir):
    """The packaged modules name the system's own folders, as written."""
    # The system's folders shown, which pkg-config leaves out by default.
    env = {"PKG_CONFIG_LIBDIR": pc_dir, "PKG_CONFIG_PATH": "", "PKG_CONFIG_SYSROOT_DIR": "",
           "PKG_CONFIG_ALLOW_SYSTEM_CFLAGS": "1", "PKG_CONFIG_ALLOW_SYSTEM_LIBS": "1"}
    flags = run(["pkg-config", "--cflags", "--libs", "adc-card-sim"], env=env).stdout.split()
    libdir = "/usr/" + os.path.relpath(os.path.dirname(pc_dir), os.path.join(pc_dir, "..", "..", ".."))
    want = ["-I/usr/include", f"-L{libdir}", "-ladc-card-sim", "-ladc-card"]
    if sorted(flags) != sorted(want):
        fail(f"{what}: pkg-config answers the system's folders", f"got {' '.join(flags)}, want {' '.join(want)}")
    else:
        ok(f"{what}: pkg-config answers {' '.join(flags)}")


def control_files(deb):
    """A package's control members, by name, with their text."""
    listing = run(f"dpkg-deb --ctrl-tarfile {shlex.quote(deb)} | tar -tf -").stdout.split()
    members = {}
    for name in listing:
        name = name.lstrip("./")
        if name:
            members[name] = run(f"dpkg-deb --ctrl-tarfile {shlex.quote(deb)} | tar -xOf - ./{name}").stdout
    return members


# (package, its maintainer scripts: each one's name and a line it must hold)
MAINTAINER_SCRIPTS = [
    ("libadc-card1", {}),
    ("libadc-card-dev", {}),
    ("adc-tools", {}),
    ("adc-panel", {}),
    ("python3-adc", {"postinst": "py3compile -p python3-adc", "prerm": "py3clean -p python3-adc"}),
    ("adc-tango", {}),
]


def check_maintainer_scripts(debs):
    """Only the scripts that do something: no ldconfig call beside libadc-card1's
    trigger, no service enabled on install, the Python files compiled the Debian
    way."""
    problems = []
    for package, wanted in MAINTAINER_SCRIPTS:
        members = control_files(debs[package])
        scripts = {n: t for n, t in members.items() if n in ("preinst", "postinst", "prerm", "postrm")}
        if set(scripts) != set(wanted):
            problems.append(f"{package}: maintainer scripts {sorted(scripts)}, want {sorted(wanted)}")
        for name, line in wanted.items():
            if name in scripts and line not in scripts[name]:
                problems.append(f"{package}: {name} lacks {line!r}")
    library = control_files(debs["libadc-card1"])
    if library.get("triggers", "").split() != ["activate-noawait", "ldconfig"]:
        problems.append(f"libadc-card1: triggers {library.get('triggers')!r}, want the ldconfig trigger")
    if "symbols" not in library:
        problems.append("libadc-card1: no symbols file")
    unit = "/usr/lib/systemd/system/adc-card-driverd.service"
    if unit not in package_files(debs["adc-tools"]):
        problems.append(f"adc-tools: no {unit}")
    if problems:
        fail("the packages' control files", "\n".join(problems))
    else:
        ok("maintainer scripts only where they work (py3compile, py3clean), the ldconfig trigger and symbols "
           "file, the driver's unit shipped and not enabled")


def check_packages(package_build):
    scratch = fresh(os.path.join(package_build, "package-test"))
    debs = {}
    for package in PACKAGES:
        found = glob.glob(os.path.join(package_build, "packages", f"{package}_{VERSION}_*.deb"))
        if len(found) != 1:
            fail(f"package {package} is built", f"found {found}")
            return
        debs[package] = found[0]
    ok(f"the {len(PACKAGES)} packages are built: " + ", ".join(os.path.basename(d) for d in debs.values()))

    # Every file of an installation in exactly one package, and nothing else.
    everything = os.path.join(scratch, "everything")
    run(["cmake", "--install", package_build], env={"DESTDIR": everything})
    installed = installed_files(everything, packaged=True)
    owners = {}
    for package, deb in debs.items():
        for f in package_files(deb):
            owners.setdefault(f, []).append(package)
    problems = [f"{f}: in no package (its install() names no COMPONENT of cmake/AdcInstall.cmake)"
                for f in sorted(installed - owners.keys())]
    problems += [f"{f}: in {', '.join(p)}" for f, p in sorted(owners.items()) if len(p) > 1]
    problems += [f"{f}: packaged but not installed" for f in sorted(owners.keys() - installed)]
    if problems:
        fail("every installed file is in exactly one package", "\n".join(problems))
    else:
        ok(f"each of the {len(installed)} installed files is in exactly one package")

    wrong = []
    for package, pattern in DEPENDENCIES:
        depends = run(["dpkg-deb", "-f", debs[package], "Depends"]).stdout.strip()
        if not re.search(pattern, depends):
            wrong.append(f"{package}: Depends: {depends}\n  lacks /{pattern}/")
    shlibs = run(f"dpkg-deb --ctrl-tarfile {shlex.quote(debs['libadc-card1'])} | tar -xOf - ./shlibs",
                 check=False).stdout
    for library in ["libadc-card", "libadc-card-sim", "libadc-card-session"]:
        if f"{library} 1 libadc-card1 (>= {VERSION})" not in shlibs.splitlines():
            wrong.append(f"libadc-card1's shlibs file lacks {library}:\n{shlibs}")
    if wrong:
        fail("the packages' dependencies", "\n".join(wrong))
    else:
        ok("dependencies computed from the binaries, and fuse3 for the driver's mount helper")

    # Informational tags shown too: a binary without the hardening the others
    # have is only one of those.
    r = run(["lintian", "--fail-on", "error", "--display-info", "--tag-display-limit", "0"] + list(debs.values()),
            check=False)
    report = [l for l in r.stdout.splitlines() if not l.startswith("running with root privileges")]
    unhardened = [l for l in report if re.match(r"^[A-Z]: \S+: hardening-", l)]
    if r.returncode != 0 or any(l.startswith("E:") for l in report) or unhardened:
        fail("lintian reports no error and every binary hardened", "\n".join(report) or f"lintian exited {r.returncode}")
    else:
        ok("lintian reports no error and no unhardened binary" + ("; it says:\n  " + "\n  ".join(report) if report else ""))

    check_maintainer_scripts(debs)
    r = run([os.path.join(ROOT, "scripts", "symbols.sh"), "check", package_build], check=False)
    if r.returncode != 0:
        fail("libadc-card1's symbols file lists what the libraries export", r.stdout)
    else:
        ok(r.stdout.strip())

    # The runtime and -dev packages are all a program's build needs.
    root = fresh(os.path.join(scratch, "root"))
    for package in ["libadc-card1", "libadc-card-dev"]:
        run(["dpkg-deb", "-x", debs[package], root])
    what = "libadc-card1 + libadc-card-dev"
    libdirs = glob.glob(os.path.join(root, "usr", "lib", "*", "pkgconfig"))
    if len(libdirs) != 1:
        fail(f"{what}: one pkg-config folder", f"found {libdirs}")
        return
    libdir = os.path.dirname(libdirs[0])
    src = copy_example(scratch)
    program = build_example_cmake(what, src, os.path.join(scratch, "measure-cmake"),
                                  [f"-DCMAKE_PREFIX_PATH={os.path.join(root, 'usr')}"],
                                  os.path.join(libdir, "cmake", "AdcCard"), [scratch])
    if program:
        run_example(what, program)
    check_package_pkgconfig(what, libdirs[0])
    # Unpacked, not installed: the root is the system's root to pkg-config.
    program = build_example_pkgconfig(what, src, os.path.join(scratch, "measure-pc"), libdirs[0], [scratch],
                                      env={"PKG_CONFIG_SYSROOT_DIR": root})
    if program:
        run_example(what, program, env={"LD_LIBRARY_PATH": libdir})

    for package in ["adc-tools", "adc-panel", "python3-adc", "adc-tango"]:
        run(["dpkg-deb", "-x", debs[package], root])
    check_run_paths("packages", root)
    check_programs("packages", os.path.join(root, "usr", "bin"))
    check_python("packages", os.path.join(root, "usr", PYTHON_SITE), python_of(package_build), scratch)


# ---- Windows -------------------------------------------------------------------

def check_windows(build):
    scratch = fresh(os.path.join(build, "install-test"))
    prefix = os.path.join(scratch, "prefix")
    run(["cmake", "--install", build, "--prefix", prefix])
    what = "windows"
    missing = [f for f in WINDOWS_FILES if not os.path.isfile(os.path.join(prefix, f))]
    foreign = [h for h in LINUX_HEADERS if os.path.exists(os.path.join(prefix, "include", "adc", h))]
    if missing or foreign:
        fail(f"{what}: the installation holds the DLLs, import libraries, headers and adcctl.exe",
             "missing: " + ", ".join(missing) + "\nLinux's own: " + ", ".join(foreign))
    else:
        ok(f"{what}: the installation holds the DLLs, import libraries, headers and adcctl.exe")
    check_headers(what, os.path.join(prefix, "include"), compiler=MINGW)

    wine = [os.path.join(build, "wine-run")]
    r = run(wine + [os.path.join(prefix, "bin", "adcctl.exe"), "acquire", "--length", "256",
                    "--accumulations", "4"], check=False)
    if r.returncode != 0 or "acquired 256 points x 4 accumulations" not in r.stdout:
        fail(f"{what}: the installed adcctl.exe acquires beside its DLLs", f"exit {r.returncode}:\n{r.stdout}")
    else:
        ok(f"{what}: the installed adcctl.exe acquires beside its DLLs")

    # A Windows program finds its DLLs beside it: the built examples get copies.
    dlls = glob.glob(os.path.join(prefix, "bin", "*.dll"))
    src = copy_example(scratch)
    config = os.path.join(prefix, "lib", "cmake", "AdcCard")
    # The cross toolchain searches only its own root for packages: the package's
    # folder is named directly.
    program = build_example_cmake(what, src, os.path.join(scratch, "measure-cmake"),
                                  [f"-DCMAKE_TOOLCHAIN_FILE={TOOLCHAIN}", f"-DAdcCard_DIR={config}"], config,
                                  [scratch], exe=".exe")
    if program:
        for dll in dlls:
            shutil.copy(dll, os.path.dirname(program))
        run_example(what, program, runner=wine)

    # The ZIP holds exactly what the installation holds.
    run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-G", "ZIP", "-B",
         os.path.join(scratch, "zip")])
    archives = glob.glob(os.path.join(scratch, "zip", "*.zip"))
    if len(archives) != 1:
        fail(f"{what}: one ZIP is built", f"found {archives}")
        return
    with zipfile.ZipFile(archives[0]) as z:
        zipped = {"/" + n.split("/", 1)[1] for n in z.namelist() if not n.endswith("/")}
    installed = installed_files(prefix)
    if zipped != installed:
        fail(f"{what}: the ZIP holds what the installation holds",
             "only installed: " + ", ".join(sorted(installed - zipped)) +
             "\nonly in the ZIP: " + ", ".join(sorted(zipped - installed)))
    else:
        ok(f"{what}: {os.path.basename(archives[0])} holds the {len(zipped)} installed files")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--windows":
        checks = [lambda: check_windows(os.path.abspath(sys.argv[2]))]
    elif len(sys.argv) == 3:
        dev_build, package_build = (os.path.abspath(a) for a in sys.argv[1:])
        checks = [lambda: check_installation(dev_build), lambda: check_packages(package_build)]
    else:
        sys.exit(__doc__)
    try:
        for check in checks:
            check()
    except RuntimeError as e:
        fail("a step of the check", str(e))
    if failures:
        print(f"install: {len(failures)} check(s) failed")
        return 1
    print("install: every check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
