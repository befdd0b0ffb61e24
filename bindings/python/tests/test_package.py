"""The package as people meet it: its constants, its documentation, its type stubs."""

import ast
import inspect
import os
import pydoc
import subprocess
import sys

import pytest

import adc
import adc.sim

PACKAGE = os.path.dirname(adc.__file__)

CONSTANTS = {
    "WDM": 303, "ISA": 302, "LEGACY": 301, "PT100": 201, "ANALOG": 202, "TSIC": 203,
    "OK": 0, "NOT_RUNNING": 101, "NO_TEMPERATURE": 102, "START_FAILED": 103, "READ_FAILED": 104,
    "STOP_FAILED": 105, "NO_BACKEND": 106, "NO_READ_BUFFER": 201, "NO_DEVICE": 202, "DATA_READ_FAILED": 203,
    "REQUEST_FAILED": 204,
}


def test_the_codes_are_the_libraries_numbers_with_its_names():
    assert {name: getattr(adc, name) for name in CONSTANTS} == CONSTANTS
    assert adc.status_name(adc.STOP_FAILED) == "stopping failed, or not available on this card"
    assert adc.status_name(adc.NO_DEVICE) == "no device: card not found or not openable"
    assert adc.status_name(999) == "unknown status"


def public_members(obj):
    """Public names a class defines, its own __init__ included; an exception's
    attributes are its instances'."""
    names = {n for n in vars(obj) if not n.startswith("_")}
    # A class without a constructor of its own has only the slot pybind11 fills in.
    if type(vars(obj).get("__init__")).__name__ not in ("NoneType", "wrapper_descriptor"):
        names.add("__init__")
    if issubclass(obj, BaseException):
        names |= {n for n in vars(obj(0)) if not n.startswith("_")}
    return names


def runtime_api():
    """{(module, name): member names} of every public class, function and constant."""
    api = {}
    for module in (adc, adc.sim):
        for name in module.__all__:
            obj = getattr(module, name)
            if not inspect.ismodule(obj):
                api[(module.__name__, name)] = public_members(obj) if inspect.isclass(obj) else set()
    return api


def stub_api():
    api = {}
    for module, stub in (("adc", "__init__.pyi"), ("adc.sim", "sim.pyi")):
        with open(os.path.join(PACKAGE, stub)) as f:
            tree = ast.parse(f.read())
        for node in tree.body:
            if isinstance(node, ast.ClassDef):
                api[(module, node.name)] = {
                    n.name if isinstance(n, ast.FunctionDef) else n.target.id if isinstance(n, ast.AnnAssign)
                    else n.targets[0].id  # an enum's member
                    for n in node.body if isinstance(n, (ast.FunctionDef, ast.AnnAssign, ast.Assign))
                } - {"__str__", "__repr__", "__enter__", "__exit__"}
            elif isinstance(node, ast.FunctionDef):
                api[(module, node.name)] = set()
            elif isinstance(node, ast.AnnAssign) and node.target.id != "__version__":
                api[(module, node.target.id)] = set()
    return api


def test_the_type_stubs_describe_exactly_the_public_api():
    stubs, runtime = stub_api(), runtime_api()
    assert sorted(stubs) == sorted(runtime)
    for key, members in runtime.items():
        assert stubs[key] == members, key


def documented():
    for module in (adc, adc.sim):
        yield module.__name__, module
        for name in module.__all__:
            obj = getattr(module, name)
            if inspect.isclass(obj):
                yield f"{module.__name__}.{name}", obj
                for member in sorted(public_members(obj) - {"__init__"}):
                    if hasattr(obj, member):  # an exception's attributes are documented by its class
                        yield f"{module.__name__}.{name}.{member}", getattr(obj, member)
            elif callable(obj):
                yield f"{module.__name__}.{name}", obj


@pytest.mark.parametrize("name, obj", list(documented()), ids=[n for n, _ in documented()])
def test_everything_public_has_a_docstring(name, obj):
    text = obj.__doc__ or ""
    # pybind11 writes the signature first: something must follow it.
    described = "\n".join(line for line in text.splitlines() if not line.startswith(name.rsplit(".", 1)[-1] + "("))
    assert described.strip(), f"{name} has no docstring"


def test_help_names_the_classes_by_their_import_names():
    text = pydoc.render_doc(adc.Card, renderer=pydoc.plaintext)
    assert "class Card in module adc" in text
    assert "platform is None for the system's own card" in text
    assert "_adc" not in text
    assert "adc.sim.WdmCard" in pydoc.render_doc(adc.sim.WdmCard, renderer=pydoc.plaintext)
    assert adc.sim.PortSpace.__module__ == "adc.sim" and adc.Card.__module__ == "adc"


def test_the_documented_first_command_runs():
    done = subprocess.run([sys.executable, "-c", "import adc; print(adc.Card(platform=adc.sim.WdmCard()).__doc__)"],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert "One acquisition card, driven through the card library." in done.stdout


def package_imports():
    """{module: the package's modules it imports}, from every import in its
    source, those inside functions included."""
    graph = {}
    for file in sorted(os.listdir(PACKAGE)):
        if not file.endswith(".py"):
            continue
        name = file[:-3]
        with open(os.path.join(PACKAGE, file)) as f:
            tree = ast.parse(f.read())
        imported = set()
        for node in ast.walk(tree):
            if isinstance(node, ast.ImportFrom) and node.level == 1:
                imported |= {node.module} if node.module else {a.name for a in node.names}
            elif isinstance(node, ast.ImportFrom) and (node.module or "").startswith("adc."):
                imported.add(node.module.split(".")[1])
            elif isinstance(node, ast.Import):
                imported |= {a.name.split(".")[1] for a in node.names if a.name.startswith("adc.")}
        graph[name] = imported & {f[:-3] for f in os.listdir(PACKAGE) if f.endswith(".py")}
    return graph


def test_the_packages_modules_import_each_other_in_no_circle():
    graph = package_imports()
    assert "_card" in graph and "_errors" in graph
    inner = {name: deps - {"__init__"} for name, deps in graph.items() if name != "__init__"}

    def reaches(start, goal, seen=()):
        return any(d == goal or (d not in seen and reaches(d, goal, seen + (d,))) for d in inner.get(start, ()))

    assert [name for name in inner if reaches(name, name)] == []
