#!/usr/bin/env python3
"""The Python module's reference, from its docstrings, as pydoc's HTML pages.

usage: python-reference.py MODULE_DIR OUTPUT_DIR

Imports the package adc from MODULE_DIR (the build tree's bindings/python) and
writes one page per public module (adc.html, adc.sim.html) into OUTPUT_DIR.
Fails, naming them, when a public module, class, function or method has no
docstring of its own (a bare signature, as pybind11 writes for an undocumented
function, does not count), so that the reference is never silently thin.
"""

import inspect
import os
import pydoc
import re
import sys

MODULES = ["adc", "adc.sim"]


def own_doc(obj):
    doc = inspect.getdoc(obj) or ""
    # pybind11's generated first line: "name(arg: type, ...) -> type"
    lines = [l for l in doc.splitlines() if l.strip() and not re.match(r"^\w+\(.*\)( -> .*)?$", l.strip())]
    return "\n".join(lines).strip()


def undocumented(module):
    missing = []
    if not own_doc(module):
        missing.append(module.__name__)
    for name, obj in vars(module).items():
        if name.startswith("_") or not (inspect.isclass(obj) or callable(obj)):
            continue
        where = f"{module.__name__}.{name}"
        if getattr(obj, "__module__", "").split(".")[0] != "adc":
            continue
        if not own_doc(obj):
            missing.append(where)
        if inspect.isclass(obj):
            # The constructor is the class's own docstring's to describe.
            for attr, member in vars(obj).items():
                if attr.startswith("_"):
                    continue
                target = member.fget if isinstance(member, property) else member
                if not callable(target) and not isinstance(member, property):
                    continue
                if not own_doc(target):
                    missing.append(f"{where}.{attr}")
    return missing


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    module_dir, out = (os.path.abspath(a) for a in sys.argv[1:])
    sys.path.insert(0, module_dir)
    os.makedirs(out, exist_ok=True)
    missing = []
    for name in MODULES:
        module = __import__(name, fromlist=["_"])
        missing += undocumented(module)
        page = pydoc.html.page(pydoc.describe(module), pydoc.html.document(module, name))
        # No link to the build machine's own files.
        page = re.sub(r'<a href="file:[^"]*">([^<]*)</a>', r"\1", page)
        with open(os.path.join(out, f"{name}.html"), "w", encoding="utf-8") as f:
            f.write(page)
    if missing:
        print("python-reference: without a docstring of its own:\n  " + "\n  ".join(missing), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
