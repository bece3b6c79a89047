"""Shared fixtures of the pytest tests of the Python tools: where the programs are, and a
fresh folder per test. The build's programs come from SMFREQ_BUILD (default build/default)."""

import os
import subprocess
import sys

import pytest

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOLS = os.path.join(SOURCE, "tools")
sys.path.insert(0, TOOLS)


def _build():
    return os.environ.get("SMFREQ_BUILD") or os.path.join(SOURCE, "build", "default")


@pytest.fixture(scope="session")
def programs():
    build = _build()
    found = {name: os.path.join(build, name) for name in ("smfreq", "smfreq-run", "smfreq-import")}
    for name, path in found.items():
        if not os.access(path, os.X_OK):
            pytest.fail(f"{path} is missing: build the programs first (or set SMFREQ_BUILD)")
    found["mkrecord"] = os.path.join(build, "smfreq-mkrecord")
    # SMFREQ_TOOLS: another folder of the entry scripts (an installation, an older version).
    for tool in ("smfreq-report", "smfreq-plot", "smfreq-batch"):
        found[tool] = os.path.join(os.environ.get("SMFREQ_TOOLS") or TOOLS, tool)
    found["python"] = sys.executable
    found["source"] = SOURCE
    return found


@pytest.fixture
def work(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    return tmp_path


def tool(programs, name, *args, env=None, cwd=None, timeout=300):
    """Runs one of the Python tools with this Python; (status, stdout, stderr)."""
    done = subprocess.run(
        [programs["python"], programs[name], *map(str, args)],
        capture_output=True,
        text=True,
        errors="surrogateescape",
        env=env,
        cwd=cwd,
        timeout=timeout,
    )
    return done.returncode, done.stdout, done.stderr
