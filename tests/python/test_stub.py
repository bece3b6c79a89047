"""The module's stub (python/smfreq.pyi) against the module itself: the same functions, classes,
properties and methods, each function and method with the same parameters in the same order,
of the same kind and with the same defaults (read from the signatures pybind11 writes into the
docstrings, which inspect cannot see), the copy beside the built module the same file, and
mypy's stubtest content with the stub."""

import ast
import os
import pathlib
import subprocess
import sys

import pytest
import smfreq

from conftest import SOURCE

STUB = SOURCE / "python" / "smfreq.pyi"
NO_DEFAULT = "no default"


def parameters(node, method):
    """[(name, kind, default)] of a function's AST; a method's first parameter left out."""
    a = node.args
    positional = a.posonlyargs + a.args
    defaults = [NO_DEFAULT] * (len(positional) - len(a.defaults))
    defaults += [ast.literal_eval(d) for d in a.defaults]
    params = [(p.arg, "positional", d) for p, d in zip(positional, defaults)]
    if method:
        params = params[1:]
    if a.vararg:
        params.append((a.vararg.arg, "*", NO_DEFAULT))
    for p, d in zip(a.kwonlyargs, a.kw_defaults):
        params.append((p.arg, "keyword", NO_DEFAULT if d is None else ast.literal_eval(d)))
    if a.kwarg:
        params.append((a.kwarg.arg, "**", NO_DEFAULT))
    return params


def runtime_parameters(function, method):
    """parameters() of the signature on the first line of a pybind11 function's docstring."""
    line = (function.__doc__ or "").splitlines()[0]
    node = ast.parse(f"def {line}: ...").body[0]
    assert node.name == function.__name__, line
    return parameters(node, method)


def kind(value):
    if isinstance(value, property):
        return "property"
    if isinstance(value, staticmethod):
        return "staticmethod"
    return "method"


def stub_kind(node):
    decorators = {d.id for d in node.decorator_list if isinstance(d, ast.Name)}
    return (
        "property"
        if "property" in decorators
        else ("staticmethod" if "staticmethod" in decorators else "method")
    )


def public(name):
    return not name.startswith("_") or name == "__getattr__"


def stub_tree(text):
    """{name: node} of the stub's functions and classes, {class: {member: node}}."""
    tree = ast.parse(text)
    functions = {n.name: n for n in tree.body if isinstance(n, ast.FunctionDef)}
    classes = {
        n.name: {m.name: m for m in n.body if isinstance(m, ast.FunctionDef)}
        for n in tree.body
        if isinstance(n, ast.ClassDef) and public(n.name)
    }
    return functions, classes


def differences(stub_text):
    """Every way the stub differs from the module, one line each."""
    functions, classes = stub_tree(stub_text)
    found = []
    module_names = {n for n in vars(smfreq) if public(n) and not n.startswith("__")}
    stub_names = set(functions) | set(classes)
    found += [f"{n}: not in the stub" for n in sorted(module_names - stub_names)]
    found += [f"{n}: not in the module" for n in sorted(stub_names - module_names)]
    for name in sorted(module_names & set(functions)):
        got, want = parameters(functions[name], False), runtime_parameters(
            getattr(smfreq, name), False
        )
        if got != want:
            found.append(f"{name}: the stub has {got}, the module {want}")
    for cls in sorted(module_names & set(classes)):
        members = {n: v for n, v in vars(getattr(smfreq, cls)).items() if public(n)}
        stub_members = classes[cls]
        for n in sorted(set(members) ^ set(stub_members)):
            found.append(f"{cls}.{n}: not in the {'stub' if n in members else 'module'}")
        for n in sorted(set(members) & set(stub_members)):
            runtime_kind, node = kind(members[n]), stub_members[n]
            if stub_kind(node) != runtime_kind:
                found.append(f"{cls}.{n}: a {stub_kind(node)} in the stub, a {runtime_kind}")
            elif runtime_kind != "property":
                method = runtime_kind == "method"
                function = members[n].__func__ if not method else members[n]
                got, want = parameters(node, method), runtime_parameters(function, method)
                if got != want:
                    found.append(f"{cls}.{n}: the stub has {got}, the module {want}")
    return found


def test_the_stub_describes_the_module():
    assert differences(STUB.read_text(encoding="utf-8")) == []


def _changed(text, old, new=""):
    assert old in text
    return text.replace(old, new, 1)


@pytest.mark.parametrize(
    "change, found",
    [
        (("    pad: float | str | None = None,\n",), "run: the stub has"),
        (('output: str = "acc"', 'output: str = "vel"'), "run: the stub has"),
        (("def arias(acc", "def arias(*, acc"), "arias: the stub has"),
        (("    @property\n    def nf(self) -> int: ...\n",), "Run.nf: not in the stub"),
        (
            ("    def to_pandas(self)", "    @property\n    def to_pandas(self)"),
            "Measures.to_pandas",
        ),
        (("def render_rows(", "def render_row("), "render_rows: not in the stub"),
    ],
)
def test_a_stub_that_differs_is_found(change, found):
    """The comparison itself: each change to the stub is one it reports."""
    lines = differences(_changed(STUB.read_text(encoding="utf-8"), *change))
    assert any(found in line for line in lines), lines


def test_the_copy_beside_the_module_is_the_stub():
    """Editors and mypy find the stub beside the module: the build copies it there."""
    beside = pathlib.Path(smfreq.__file__).with_name("smfreq.pyi")
    assert beside.read_bytes() == STUB.read_bytes(), f"{beside}: build again to copy the stub"


ALLOWED = """\
# pybind11's classes have their own metaclass and an __init__ that refuses to make one.
smfreq.Record
smfreq.Run
smfreq.Measures
smfreq\\.(Record|Run|Measures)\\.__init__
"""


def test_stubtest(tmp_path):
    """mypy's stubtest, on the module as built and the stub beside it: the stub is valid for
    mypy and names what the module has, each as the kind of thing it is. (It cannot see the
    parameters of pybind11's functions: the test above compares them.)"""
    pytest.importorskip("mypy.stubtest", reason="mypy is not installed (Debian: mypy)")
    (tmp_path / "allowlist.txt").write_text(ALLOWED)
    # pandas has no types in Debian: DataFrame is Any to mypy.
    (tmp_path / "mypy.ini").write_text(
        f"[mypy]\ncache_dir = {tmp_path / 'cache'}\n[mypy-pandas.*]\nignore_missing_imports = True\n"
    )
    folder = os.path.dirname(smfreq.__file__)
    env = dict(os.environ, MYPYPATH=folder, PYTHONPATH=folder)
    done = subprocess.run(
        [
            sys.executable,
            "-m",
            "mypy.stubtest",
            "smfreq",
            "--mypy-config-file",
            str(tmp_path / "mypy.ini"),
            "--allowlist",
            str(tmp_path / "allowlist.txt"),
        ],
        capture_output=True,
        text=True,
        env=env,
        cwd=tmp_path,
        timeout=300,
    )
    assert done.returncode == 0, done.stdout + done.stderr
