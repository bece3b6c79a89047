"""The batch as a Slurm job array: the job script, its submission and the wait for it.

No text of an option reaches a shell or sbatch's parser unquoted: the script's one command
quotes its words for the shell, the #SBATCH values are quoted for sbatch (which reads quotes
and backslashes on those lines), `%` of a folder name is written `%%` (Slurm's file name
patterns), and what cannot be quoted is refused with one line: a line end or a backslash in the
folder (a backslash turns Slurm's patterns off), a partition name of other characters than
letters, digits and `_ - . , +`."""

from __future__ import annotations

import os
import re
import shlex
import shutil
import subprocess
import time

from .atomic import write_text
from .text import error_line, one_line, say

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Callable, Iterable, Sequence

    from .batch import Progress

PROG = "smfreq-batch"


class SlurmError(Exception):
    """sbatch or squeue said no: one line, status 1."""


def slurm_command(name: str) -> str:
    path = shutil.which(name)
    if not path:
        raise ValueError(f"--slurm needs {name} on PATH (Slurm's client commands)")
    return path


def check_values(out: str, partition: str | None) -> str | None:
    """The reason why out or partition cannot go into a job script, or None."""
    if any(ord(ch) < 0x20 or ord(ch) == 0x7F for ch in out):
        return f"-o: the folder name holds a line end or another control character: '{out}'"
    if "\\" in out:
        return f"-o: a backslash in the folder name turns off Slurm's log file names: '{out}'"
    if partition is not None and not re.fullmatch(r"[A-Za-z0-9_.,+-]+", partition):
        return (
            f"--partition: '{partition}' is not a partition name (letters, digits and "
            "_ - . , + only)"
        )
    return None


def sbatch_word(text: str) -> str:
    """A value on an #SBATCH line: in double quotes, with a quote or backslash escaped."""
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def compress(indices: Iterable[int]) -> str:
    """1,2,3,5 -> '1-3,5' for sbatch --array."""
    parts = []
    start = prev = None
    for i in indices:
        if prev is not None and i == prev + 1:
            prev = i
            continue
        if start is not None:
            parts.append(f"{start}-{prev}" if prev != start else str(start))
        start = prev = i
    if start is not None:
        parts.append(f"{start}-{prev}" if prev != start else str(start))
    return ",".join(parts)


def job_script(
    out: str,
    entry: str,
    todo: Iterable[int],
    partition: str | None,
    array_limit: int | None,
    python: str = "python3",
) -> str:
    """The job-array script: array task I runs task I of the plan (todo: the plan's task
    numbers from 0) by `python entry --task OUT I`."""
    spec = compress([i + 1 for i in todo]) + (f"%{array_limit}" if array_limit else "")
    log = os.path.join(out, ".batch", "slurm").replace("%", "%%") + "/%A_%a.out"
    lines = [
        "#!/bin/sh",
        f"# Written by {PROG}: array task I runs the records of task I of .batch/plan.json.",
        "#SBATCH --job-name=smfreq-batch",
        f"#SBATCH --array={spec}",
        "#SBATCH --ntasks=1",
        "#SBATCH --cpus-per-task=1",
        f"#SBATCH --output={sbatch_word(log)}",
    ]
    if partition:
        lines.append(f"#SBATCH --partition={sbatch_word(partition)}")
    lines.append(
        f"exec {shlex.quote(python)} {shlex.quote(entry)} --task {shlex.quote(out)} "
        '"$SLURM_ARRAY_TASK_ID"'
    )
    return "\n".join(lines) + "\n"


def max_array_size() -> int | None:
    """The cluster's MaxArraySize (task numbers must stay below it); None when unknown."""
    scontrol = shutil.which("scontrol")
    if not scontrol:
        return None
    done = subprocess.run(
        [scontrol, "show", "config"],
        stdin=subprocess.DEVNULL,
        capture_output=True,
        text=True,
        errors="replace",
    )
    found = re.search(r"^MaxArraySize\s*=\s*([0-9]+)", done.stdout, re.M)
    return int(found.group(1)) if done.returncode == 0 and found else None


def submit(out: str, text: str) -> str:
    """Writes OUT/.batch/job.sh, the job script text (job_script()), and submits it; the job
    id."""
    sbatch = slurm_command("sbatch")
    batch_dir = os.path.join(out, ".batch")
    os.makedirs(os.path.join(batch_dir, "slurm"), exist_ok=True)
    script = os.path.join(batch_dir, "job.sh")
    write_text(script, text)
    os.chmod(script, 0o755)

    done = subprocess.run(
        [sbatch, "--parsable", script],
        stdin=subprocess.DEVNULL,
        capture_output=True,
        text=True,
        errors="replace",
        cwd=out,
    )
    if done.returncode != 0:
        raise SlurmError(
            "sbatch refused the job array: "
            + one_line(error_line(done.stderr) or f"status {done.returncode}")
        )
    job = done.stdout.strip().split(";")[0]
    if not re.fullmatch(r"[0-9]+", job):
        raise SlurmError(f"sbatch gave no job id: {one_line(done.stdout)}")
    return job


def array_indices(text: str) -> set[int]:
    """The array task numbers squeue shows for one line: '4', '[5-8%2]', '[1,3-4]'."""
    text = text.strip().strip("[]").split("%")[0]
    found: set[int] = set()

    for part in text.split(","):
        m = re.fullmatch(r"([0-9]+)(?:-([0-9]+))?", part.strip())
        if m:
            first = int(m.group(1))
            found.update(range(first, int(m.group(2) or first) + 1))
    return found


def queued_task_ids(job: str) -> set[int] | None:
    """The array task numbers of the job still pending or running (a set); None when squeue
    gives no answer."""
    done = subprocess.run(
        [shutil.which("squeue") or "squeue", "-h", "-r", "-j", str(job), "-o", "%K"],
        stdin=subprocess.DEVNULL,
        capture_output=True,
        text=True,
        errors="replace",
    )
    if done.returncode != 0:
        # A job that left the controller's memory is no longer known: nothing of it is queued.
        return set() if "Invalid job id" in done.stderr else None
    found = set()
    for line in done.stdout.splitlines():
        found |= array_indices(line)
    return found


def queued_tasks(job: str) -> int | None:
    """How many tasks of the job are still pending or running; None when squeue gives no
    answer."""
    ids = queued_task_ids(job)
    return None if ids is None else len(ids)


def partition_cpus(partition: str | None) -> int | None:
    """The CPUs of the partition (the default one when None), as sinfo reports them; None when
    unknown."""
    sinfo = shutil.which("sinfo")
    if not sinfo:
        return None
    done = subprocess.run(
        [sinfo, "-h", "-o", "%P %C"],
        stdin=subprocess.DEVNULL,
        capture_output=True,
        text=True,
        errors="replace",
    )
    if done.returncode != 0:
        return None
    for line in done.stdout.splitlines():
        fields = line.split()
        if len(fields) != 2:
            continue
        name, cpus = fields
        mine = name.rstrip("*") == partition if partition else name.endswith("*")
        # %C: allocated/idle/other/total
        m = re.fullmatch(r"[0-9]+/[0-9]+/[0-9]+/([0-9]+)", cpus)
        if mine and m and int(m.group(1)) > 0:
            return int(m.group(1))
    return None


def wait_for_job(
    job: str,
    limit: float,
    progress: Progress,
    count: Callable[[], tuple[int, int]],
    all_written: Callable[[], bool],
) -> bool:
    """Polls squeue until the array has left the queue, at most limit seconds. True when it
    has. count() gives (finished, failed) for the progress line; all_written() is true once
    every record of the job has its result, when the tasks are about to end: squeue is then
    asked at once, and often, rather than after the next long pause."""
    began = time.monotonic()
    pause = 1.0
    silent_since = None
    written = False
    quick = 0.2
    while True:
        left = queued_tasks(job)
        if progress.shown:
            progress.show(*count())
        if left == 0:
            progress.end()
            return True
        if left is None:
            silent_since = silent_since or time.monotonic()
            if time.monotonic() - silent_since > 120:
                progress.end()
                say(PROG, "squeue has not answered for 2 minutes")
                return False
        else:
            silent_since = None
        if time.monotonic() - began > limit:
            progress.end()
            say(PROG, f"job {job} still has tasks queued after {int(limit)} s")
            return False
        if written:
            time.sleep(quick)
            quick = min(quick * 1.5, 2.0)
            continue
        # Sleep for the pause, looking at the records' results (cheap: files here) meanwhile.
        until = time.monotonic() + pause
        while time.monotonic() < until:
            time.sleep(0.2)
            if all_written():
                written = True
                break
        pause = min(pause * 1.5, 10.0)


def settle(paths: Sequence[str], limit: float = 30.0) -> None:
    """After the array: give a shared file system up to limit seconds to show every path on
    this machine (NFS caches what a folder holds)."""
    began = time.monotonic()
    while time.monotonic() - began < limit:
        if all(os.path.exists(p) for p in paths):
            return
        time.sleep(2)
