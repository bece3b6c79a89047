"""Shared fixtures of the module's tests: the programs to compare with, and the sources."""
import os
import pathlib
import subprocess

import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("SMFREQ_BUILD", SOURCE / "build" / "default"))
RECORD = SOURCE / "examples" / "record.csv"
KNET = [SOURCE / "examples" / "import" / f"XYZ0012103040506.{c}" for c in ("NS", "EW", "UD")]


def program(name, *args, cwd=None):
    """Runs a program of the build; returns the completed process (never raises)."""
    return subprocess.run(
        [str(BUILD / name), *map(str, args)], capture_output=True, text=True, cwd=cwd
    )


def message(proc, name):
    """The one line a program printed for a refused input, without its name."""
    first = proc.stderr.splitlines()[0]
    assert first.startswith(name + ": "), proc.stderr
    return first[len(name) + 2 :]


@pytest.fixture
def cli_run(tmp_path):
    """smfreq-run RECORD -o DIR OPTIONS...; returns DIR."""

    def go(record, *options, out="cli"):
        d = tmp_path / out
        proc = program("smfreq-run", record, "-o", d, "-q", *options)
        assert proc.returncode == 0, proc.stderr
        return d

    return go
