#!/usr/bin/env python3
"""Checks the generated man pages against the programs they describe.

usage: check-man-pages.py PAGE_DIR VERSION NAME=PROGRAM...

For each program: --version says "NAME VERSION"; its page exists, names that
version, has a NAME line for the whatis database (lexgrog) and a SYNOPSIS,
formats without a single groff warning, and names every long option that
--help lists.
"""
import re
import subprocess
import sys
from pathlib import Path

LONG_OPTION = re.compile(r"(?<![\w-])--[a-z][a-z0-9-]*")


def run(*command):
    return subprocess.run(command, capture_output=True, text=True, timeout=60)


def page_text(source):
    """The page's words as a reader sees them: font changes dropped, roff's minus signs as hyphens."""
    text = re.sub(r"\\f(\[[^]]*\]|\(..|.)", "", source)
    return text.replace("\\-", "-").replace("\\&", "")


def problems(page_dir, version, name, program):
    found = []
    said = run(program, "--version")
    if said.returncode != 0 or said.stdout != f"{name} {version}\n":
        found.append(f"--version said {said.stdout!r} (status {said.returncode})")
    page = Path(page_dir) / f"{name}.1"
    if not page.is_file():
        return found + [f"no page {page}"]
    source = page.read_text()
    th = next((line for line in source.splitlines() if line.startswith(".TH ")), "")
    if f"{name} {version}" not in th:
        found.append(f"the title line does not name {name} {version}: {th!r}")
    if ".SH SYNOPSIS" not in source:
        found.append("no SYNOPSIS section")
    whatis = run("lexgrog", str(page))
    if whatis.returncode != 0 or f'"{name} - ' not in whatis.stdout:
        found.append(f"lexgrog finds no NAME line: {whatis.stdout.strip()} {whatis.stderr.strip()}")
    groff = run("groff", "-man", "-Tutf8", "-ww", "-z", str(page))
    if groff.returncode != 0 or groff.stderr:
        found.append(f"groff warns: {groff.stderr.strip()} (status {groff.returncode})")
    help_text = run(program, "--help").stdout
    options = sorted(set(LONG_OPTION.findall(help_text)))
    if not options:
        found.append("--help lists no long option")
    text = page_text(source)
    for option in options:
        if not re.search(re.escape(option) + r"(?![\w-])", text):
            found.append(f"the page does not name {option}")
    return found


def main():
    page_dir, version, programs = sys.argv[1], sys.argv[2], sys.argv[3:]
    failed = False
    for entry in programs:
        name, program = entry.split("=", 1)
        found = problems(page_dir, version, name, program)
        for problem in found:
            print(f"{name}: {problem}")
        if not found:
            print(f"{name}: page valid, every option of --help named")
        failed = failed or bool(found)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
