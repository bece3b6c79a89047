"""smfreq-batch: smfreq-run over many records, each in its own folder, on this machine or as a
Slurm job array, with one summary table at the end.

  smfreq-batch [-j N] [-o OUT] [--resume] [--report] [--wait-lock] [RUN OPTIONS] INPUT...
  smfreq-batch --slurm [--partition P] [--array-limit N] [--per-task N] [--no-wait] [-o OUT]
               [--resume] [--report] [RUN OPTIONS] INPUT...
  smfreq-batch --plan [--per-task N] [-o OUT] [--report] [RUN OPTIONS] INPUT...
               then --task OUT N for each task number N it prints
  smfreq-batch --gather [-o OUT] [--flatfile-columns smfreq|esm|ngaw2]
  smfreq-batch --review OUT/review.csv --resume [-o OUT] [RUN OPTIONS] INPUT...

INPUT is a record that smfreq-run reads, or agency files that smfreq-import turns into one; which
files these are, and how they group into records, the importer says (smfreq-import --file-kinds):
K-NET files sharing a stem (STEM.NS, STEM.EW, STEM.UD) form one record named STEM; KiK-net
files form one record per sensor (STEM_borehole from .NS1/.EW1/.UD1, STEM_surface from
.NS2/.EW2/.UD2); each CSMIP Volume 1/2 file is one record; every other file the importer reads
and groups: it puts the files of one station and instrument together (miniSEED
with its StationXML, the three ESM files of a station, the AT2 components of a station and
event, SAC, SMC, COSMOS) and leaves a record as it is. smfreq-run imports them itself into
OUT/NAME/record.csv (and record.csv.json), in the same step as the run. A quoted pattern such as
'data/*.csv' is expanded here; a pattern or path that names no file is an error. `--` ends the
options.

Files that are no record are not run: an event file (JSON: a GeoJSON Feature, or an object with
time, lat, lon, depth or magnitude) is the --event of the imported records in its folder and
below, a catalogue (CSV naming time, latitude, longitude, depth and id in its first line, or a
GeoJSON FeatureCollection) their --events (each record gets the event whose P and S it holds);
the nearest one up a record's folders is its own, and an --event or --events given here wins.
README* and *.md are left out. The batch prints a line for each before anything runs.

RUN OPTIONS are every option of smfreq-run (see smfreq-run --help; this tool reads them from
smfreq-run --list-options) but -o/--output-dir and the program's own (--help, --version,
--check-options, --list-options): they are passed to every run as given, and checked once by
`smfreq-run --check-options` before any record runs (a refusal is a usage error, and nothing
runs). The word after an option that takes a value is its value. Every record runs as `smfreq-run
INPUT... -o OUT/NAME [RUN OPTIONS]` (its record, or its agency files), and with --report this
tool writes its page for the browser after it (OUT/NAME/report.html and its data view.js: no
program started per record); its folder holds the files smfreq-run writes, run.json (or
run-failed.json when its last attempt failed), run.log (what smfreq-run printed), the page with
--report, and batch.json (this tool's record of the attempt). OUT/summary.csv has one row
per record: name,status,nt,dt,peak1,units1,
peak2,units2,peak3,units3,quality,error (a component not in the record has no peak and the
units "missing"; quality lists the run's flags as CODE or CODE COMPONENT, "; " between them),
status being done, failed, or skipped (not run again under --resume: its earlier attempt is
done with the same inputs, options and products) or pending (its Slurm task is still queued or
running, at --gather). Exit status: 0 when every record is done or skipped, 1 when any failed
(or OUT is in use by another batch), 3 when none failed but some are pending (their Slurm tasks
are still queued or running: --gather again later), 2 for a usage error or an input that
names no file.

With --report, OUT/index.html is the event view of the batch (a chart of any measure against
distance, a table of the records; see smfreq-report --help), with the view's
script and style beside it (smfreq-view.js, smfreq-view.css).

OUT/flatfile.csv, written with the summary, is the table of the whole batch: one row per record
with the event, the station, the distances, the settings and, with --measures, the measures and
PSA RotD50 at every period of the run (its columns: docs/flatfile.md). --flatfile-columns esm or
ngaw2 writes it under the column names and units of the ESM 2018 or the NGA-West2 flatfile
instead (a row per record done or skipped; the runs compute the layout's periods too, as
--flatfile-periods unless it is given); --gather --flatfile-columns writes it again in another.

Records imported from miniSEED with their StationXML (corrected from counts) run with
--processing auto (corners from their SNR) unless --bandpass, --processing (none: no such
default) or --response none is given; agency-processed records, K-NET's and records given as
they are keep their own processing. batch.json says which ("processing").

With --bandpass auto, OUT/review.csv lists each record for a person, whose decision column
--review FILE applies: accept (a record a check rejected runs again with smfreq-run
--keep-rejected), reject (not run; rejected: review (NOTE)), corners:FC_HP,FC_LP or
corners:FL1,FL2,FH1,FH2 (runs again with those corners); with --resume only the records whose
decision changed run again. A row that cannot be used stops the batch before anything runs
(status 1, the file and line named).

One batch at a time writes into OUT (a lock on OUT/.batch/lock): another is refused, or waits
with --wait-lock. No input may be a file the batch writes (summary.csv, a record's run.log, ...).

With --slurm, OUT must be on a file system that the compute nodes share with this machine, and
smfreq-run, this script and python3 (of an installed package: its command and its Python) must
be reachable there under the same paths. The job script is OUT/.batch/job.sh and the tasks'
Slurm logs go to OUT/.batch/slurm/. Each array task runs several records, one after another (as
many at once as the CPUs Slurm gave the task), as this tool runs them on this machine.
--per-task N sets how many; by default the records are spread evenly over as many tasks as can
run at once (the --array-limit, and the CPUs of the partition as sinfo reports them), but a task
gets at least 50 records (about 0.05 s each for a K-NET-size record with --measures: seconds of
work, above the cost of starting a task), and the tasks stay within the cluster's MaxArraySize
(scontrol show config). --plan makes one task per record unless --per-task is given.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import csv
import dataclasses
import errno
import fcntl
import functools
import glob
import hashlib
import io
import itertools
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import time

from . import companions, review, slurm, stationlist
from .atomic import FileSet, cleanup_on_signals, make_exclusive, write_text
from .cli import Parser, UsageError
from .flatfile import FIXED_COLUMNS, FLATFILE, FlatfileWriter, record_problem
from .layouts import LAYOUTS, TABLES, layout_periods
from .outputs import overlap
from .stationlist import STATIONLIST, StationListWriter
from .view import SCRIPT, STYLE, VIEW_FILES, write_assets, write_record
from .runfolder import (
    RUN_FAILED_JSON,
    RUN_FILES,
    RUN_JSON,
    SUMMARY_COLUMNS,
    finished,
    last_attempt,
    read_json,
    rejection,
)
from .text import (
    Failure,
    cell_text,
    error_line,
    near_miss,
    one_line,
    readable_interval,
    run_main,
    say,
    shown,
    spreadsheet_cell,
)

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Callable, Collection, Iterable, Iterator, NoReturn, Sequence

    from .runfolder import Json

PROG = "smfreq-batch"
# The folder that holds the package: the build folder and an installation by cmake, where the
# entry scripts (smfreq-batch, smfreq-report) and the programs stand beside it, or tools/ of the
# source tree. An installed package (pip install tools/) has its commands elsewhere.
HERE = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))

# Names in OUT that belong to the batch, never to a record.
REVIEW = "review.csv"
RESERVED = {
    ".batch",
    "summary.csv",
    FLATFILE,
    REVIEW,
    STATIONLIST,
    "index.html",
    SCRIPT,
    STYLE,
    ".",
    "..",
}
# The batch's own files in a record's folder (import.log: the importer's log of the batches that
# ran it apart from smfreq-run, still reserved in folders they made); record.csv and its metadata
# only for imported records.
RECORD_FILES = ("batch.json", "run.log", "import.log", "report.log")
IMPORTED_FILES = ("record.csv", "record.csv.json")


class Busy(Exception):
    """OUT is in use: one line, status 1."""


# --- small helpers ------------------------------------------------------------------------------


def ended(program: str, returncode: int) -> str:
    if returncode < 0:
        return f"{program} was killed by signal {-returncode}"
    return f"{program} ended with status {returncode}"


def stamp(path: str) -> list[int] | None:
    """What tells one version of a file from the next: None when it is absent."""
    try:
        st = os.stat(path)
    except OSError:
        return None
    return [st.st_mtime_ns, st.st_size, st.st_ino]


def entry_command() -> list[str] | None:
    """The command that starts this tool again (a task of a Slurm job), as [Python, script]:
    python3 and the entry script beside the package, else (an installed package) this Python
    and the installed command that started it; None when there is neither."""
    beside = os.path.join(HERE, PROG)
    if os.path.isfile(beside):
        return ["python3", beside]
    started = os.path.realpath(sys.argv[0]) if sys.argv and sys.argv[0] else ""
    if os.path.basename(started) == PROG and os.path.isfile(started):
        return [sys.executable, started]
    return None


def find_program(name: str, beside: str | None = None) -> str | None:
    """name beside the given program, beside this tool (its entry script, or the installed
    command that started it), in the build tree, then on PATH."""
    folders = []
    if beside:
        folders.append(os.path.dirname(beside))
    folders += [HERE, os.path.join(HERE, "..", "build", "default")]
    entry = entry_command()
    if entry:
        folders.append(os.path.dirname(entry[1]))
    for folder in folders:
        path = os.path.join(folder, name)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return os.path.realpath(path)
    found = shutil.which(name)
    return os.path.realpath(found) if found else None


def clock(seconds: float) -> str:
    seconds = int(seconds + 0.5)
    h, rest = divmod(seconds, 3600)
    return f"{h}:{rest // 60:02d}:{rest % 60:02d}" if h else f"{rest // 60}:{rest % 60:02d}"


def utf8(text: str) -> bool:
    """True when text (a name from the file system) is valid UTF-8."""
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        return False
    return True


# --- what the programs say about themselves -----------------------------------------------------


def passed_options(listing: str) -> dict[str, bool]:
    """{option: takes a value} of the options passed on to smfreq-run, from what `smfreq-run
    --list-options` prints: each option and its aliases, but for the program's own (--help,
    --version, --check-options, --list-options) and -o/--output-dir (the batch gives each record
    its folder)."""
    try:
        options = json.loads(listing)["options"]
        passed = {}
        for option in options:
            if option["section"] == "program" or option["name"] == "--output-dir":
                continue
            for name in (option["name"], *option["aliases"]):
                if not (isinstance(name, str) and re.fullmatch(r"--?[A-Za-z][A-Za-z0-9-]*", name)):
                    raise ValueError(f"{name!r} is not an option")
                passed[name] = option["value"] is not None
        return passed
    except (ValueError, KeyError, TypeError) as e:
        raise UsageError(f"smfreq-run --list-options printed no list of options: {e}") from e


def file_kinds(text: str) -> dict[str, tuple[str, str]]:
    """{ext: (kind, suffix)} from the lines of `smfreq-import --file-kinds`."""
    kinds = {}
    for line in text.splitlines():
        fields = line.split("\t")
        if len(fields) == 3 and fields[1] in ("set", "single", "component"):
            kinds[fields[0].lower()] = (fields[1], fields[2])
    return kinds


def check_run_options(smfreq_run: str, run_args: Sequence[str]) -> None:
    """The run options, checked once by smfreq-run itself before any record runs: a usage error
    when it refuses them."""
    try:
        done = subprocess.run(
            [smfreq_run, "--check-options", *run_args],
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            errors="replace",
            timeout=60,
        )
    except (OSError, subprocess.TimeoutExpired) as e:
        raise UsageError(f"{smfreq_run} --check-options: {e}") from e
    if done.returncode != 0:
        reason = one_line(error_line(done.stderr)) or ended("smfreq-run", done.returncode)
        if reason.startswith("smfreq-run: "):
            reason = reason[len("smfreq-run: ") :]
        raise UsageError(f"smfreq-run refuses the options: {reason}")


def ask(program: str, *args: str) -> str:
    """What program prints for args (standard output); a usage error when it cannot say."""
    try:
        done = subprocess.run(
            [program, *args],
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            errors="replace",
            timeout=60,
        )
    except (OSError, subprocess.TimeoutExpired) as e:
        raise UsageError(f"{program} {' '.join(args)}: {e}") from e
    if done.returncode != 0:
        raise UsageError(
            f"{program} {' '.join(args)} failed: "
            f"{one_line(error_line(done.stderr)) or ended(program, done.returncode)}"
        )
    return done.stdout


def import_groups(smfreq_import: str, paths: Sequence[str]) -> list[Json]:
    """The importer's records of `paths` (smfreq-import --group)."""
    try:
        done = subprocess.run(
            [smfreq_import, "--group", *paths],
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            errors="replace",
            timeout=3600,
        )
    except (OSError, subprocess.TimeoutExpired) as e:
        raise UsageError(f"smfreq-import --group: {e}") from e
    if done.returncode != 0:
        raise UsageError(
            one_line(error_line(done.stderr))
            or f"smfreq-import --group: {ended('smfreq-import', done.returncode)}"
        )
    try:
        records: list[Json] = json.loads(done.stdout)["records"]
        return records
    except (ValueError, KeyError, TypeError) as e:
        raise UsageError(f"smfreq-import --group printed no list of records: {e}") from e


# --- command line -------------------------------------------------------------------------------

# The batch's own options that take a value, and where parse_args() puts them.
OWN_VALUES = {
    "-j": "jobs",
    "-o": "out",
    "-x": "smfreq_run",
    "--partition": "partition",
    "--array-limit": "array_limit",
    "--wait-limit": "wait_limit",
    "--per-task": "per_task",
    "--review": "review",
    "--flatfile-columns": "flatfile_columns",
}
OWN_FLAGS = ("--resume", "--report", "--gather", "--slurm", "--no-wait", "--wait-lock", "--plan")


def positive(option: str, text: str) -> int:
    if not re.fullmatch(r"[1-9][0-9]*", text):
        raise UsageError(f"{option}: '{text}' is not a positive whole number")
    return int(text)


@dataclasses.dataclass
class Args:
    """The command line of a batch: its own options, its inputs, and the options passed on to
    smfreq-run as given (in order, each with its value)."""

    jobs: int | None = None
    out: str = "smfreq-out"
    smfreq_run: str | None = None
    partition: str | None = None
    array_limit: int | None = None
    per_task: int | None = None
    review: str | None = None
    wait_limit: int = 86400
    flatfile_columns: str | None = None
    resume: bool = False
    report: bool = False
    gather: bool = False
    slurm: bool = False
    no_wait: bool = False
    wait_lock: bool = False
    plan: bool = False
    inputs: list[str] = dataclasses.field(default_factory=list)
    run_args: list[str] = dataclasses.field(default_factory=list)

    @property
    def flags(self) -> set[str]:
        """The batch's own flags given."""
        return {flag for flag in OWN_FLAGS if getattr(self, flag[2:].replace("-", "_"))}


class _PassOn(argparse.Action):
    """An option of smfreq-run: appended to run_args as given, with its value."""

    def __call__(
        self,
        parser: argparse.ArgumentParser,
        namespace: argparse.Namespace,
        values: str | Sequence[Any] | None,
        option_string: str | None = None,
    ) -> None:
        given = [option_string or self.dest]
        if isinstance(values, str):
            given.append(values)
        namespace.run_args = [*namespace.run_args, *given]


def _parser(run_options: dict[str, bool] | None) -> Parser:
    """The batch's own options, and those of smfreq-run it passes on ({option: takes a value})
    that are not the batch's own too (--report, --wait-lock)."""
    parser = Parser(PROG)
    parser.add_argument("-h", "--help", action="store_true")
    for name, dest in OWN_VALUES.items():
        parser.add_argument(name, dest=dest)
    for flag in OWN_FLAGS:
        parser.add_argument(flag, action="store_true")
    parser.set_defaults(run_args=[])
    own = {"-h", "--help", *OWN_VALUES, *OWN_FLAGS}
    for name, takes_value in (run_options or {}).items():
        if name not in own:
            parser.add_argument(
                name, action=_PassOn, dest="run_args", nargs=None if takes_value else 0
            )
    return parser


def parse_args(
    argv: Sequence[str], options_of_run: Callable[[str | None], dict[str, bool]]
) -> Args:
    """The batch's own options, its inputs, and the options passed to smfreq-run as given.
    options_of_run(smfreq_run_path) -> {option: takes a value}, asked only when an option is
    not the batch's own: the options of the smfreq-run that -x names are the ones passed on.
    (The batch's own options are read first, alone: a value of smfreq-run's option that is
    also an option of the batch's, `--name -j`, is read as the batch's.)"""
    parsed, unknown = _parser(None).parse(argv)
    if parsed.help:
        raise HelpWanted()
    if unknown:
        run_options = options_of_run(parsed.smfreq_run)
        parsed, unknown = _parser(run_options).parse(argv)
        if unknown:
            name = unknown[0].split("=", 1)[0] if unknown[0].startswith("--") else unknown[0]
            hint = near_miss(name, [*OWN_VALUES, *OWN_FLAGS, "--task", *run_options])
            raise UsageError(
                f"unknown option {name} (neither smfreq-batch's nor "
                "smfreq-run's" + (f"; did you mean {hint}?)" if hint else ")")
            )
    args = Args(smfreq_run=parsed.smfreq_run, partition=parsed.partition, review=parsed.review)
    if parsed.flatfile_columns is not None:
        if parsed.flatfile_columns not in LAYOUTS:
            raise UsageError(
                f"--flatfile-columns: '{parsed.flatfile_columns}' is none of " + ", ".join(LAYOUTS)
            )
        args.flatfile_columns = parsed.flatfile_columns
    if parsed.out is not None:
        args.out = parsed.out
    for flag in OWN_FLAGS:
        attr = flag[2:].replace("-", "_")
        setattr(args, attr, getattr(parsed, attr))
    args.inputs = parsed.words
    args.run_args = parsed.run_args
    if parsed.jobs is not None:
        args.jobs = positive("-j", parsed.jobs)
    if parsed.array_limit is not None:
        args.array_limit = positive("--array-limit", parsed.array_limit)
    if parsed.per_task is not None:
        args.per_task = positive("--per-task", parsed.per_task)
    if parsed.wait_limit is not None:
        args.wait_limit = positive("--wait-limit", parsed.wait_limit)
    return args


class HelpWanted(Exception):
    pass


def run_arg(run_args: Sequence[str], option: str) -> str | None:
    """The value of option among the run options (the last one given), or None."""
    value = None
    for k, a in enumerate(run_args):
        if a == option and k + 1 < len(run_args):
            value = run_args[k + 1]
    return value


# --- the records of a batch ---------------------------------------------------------------------


def expand_inputs(inputs: Iterable[str], notes: list[str] | None = None) -> list[str]:
    """Input paths in the order given, quoted patterns expanded; missing ones are an error. A
    folder given by name is an error; one a pattern matched is passed over, with a line in
    notes (a whole event's folder often holds a folder of raw data beside the event file)."""
    paths = []
    for item in inputs:
        if not utf8(item):
            raise UsageError(f"'{item}': the name is not UTF-8; rename the file")
        if os.path.exists(item):
            matches = [item]
        elif glob.has_magic(item):
            matches = sorted(glob.glob(item))
            if not matches:
                raise UsageError(f"no file matches the pattern '{item}'")
            if all(os.path.isdir(m) for m in matches):
                raise UsageError(f"the pattern '{item}' matches folders only; give their files")
        else:
            raise UsageError(f"no such file: {item}")
        for path in matches:
            if not utf8(path):
                raise UsageError(f"'{path}': the name is not UTF-8; rename the file")
            if os.path.isdir(path) and path == item:
                raise UsageError(f"'{path}' is a folder; give the record files in it")
            if os.path.isdir(path):
                if notes is not None:
                    notes.append(f"{os.path.abspath(path)}: a folder, left out (give its files)")
                continue
            if not os.access(path, os.R_OK):
                raise UsageError(f"cannot read '{path}'")
            paths.append(os.path.abspath(path))
    # The same file reached twice (overlapping patterns) counts once.
    unique = list(dict.fromkeys(paths))
    # The metadata that smfreq-import writes beside a record (rec.csv.json) goes with the record.
    given = set(unique)
    return [p for p in unique if not (p.endswith(".json") and p[:-5] in given)]


def plan_records(
    paths: Sequence[str],
    kinds: dict[str, tuple[str, str]],
    group: Callable[[list[str]], list[Json]] | None = None,
) -> list[Json]:
    """Group input files into records: [{"name", "inputs", "import"}], in input order. kinds:
    {ext: (kind, suffix)} of the importer; group(paths): the importer's records of the files
    whose extension says nothing (data-centre files, records), or None to take each of those
    as a record."""
    placed: list[tuple[int, Json]] = []  # (position of the record's first file, record)
    sets: dict[tuple[str, str], Json] = {}
    others: list[tuple[int, str, str]] = []  # (position, path, name)
    for position, path in enumerate(paths):
        base = os.path.basename(path)
        stem, dot, ext = base.rpartition(".")
        ext = ext.lower() if dot else ""
        kind, suffix = kinds.get(ext, (None, "")) if dot and stem else (None, "")
        if kind == "set":
            name = stem + suffix
            key = (os.path.dirname(path), name)
            if key not in sets:
                sets[key] = {"name": name, "inputs": [], "import": True}
                placed.append((position, sets[key]))
            sets[key]["inputs"].append(path)
        elif kind == "component" and group:
            # One component to a file (AT2): the importer groups the files of one station.
            others.append((position, path, stem))
        elif kind == "component":
            up = ext.upper()
            raise UsageError(
                f"'{path}' holds one component; import its components together first "
                f"(smfreq-import -o REC.csv H1.{up} H2.{up} [UP.{up}]) and give the record"
            )
        elif kind == "single":
            placed.append((position, {"name": stem, "inputs": [path], "import": True}))
        else:
            others.append((position, path, stem if dot and stem else base))
    if others and group:
        first = {path: position for position, path, _ in others}
        for rec in group([path for _, path, _ in others]):
            placed.append(
                (
                    first[rec["inputs"][0]],
                    {
                        "name": rec["name"],
                        "inputs": list(rec["inputs"]),
                        "import": bool(rec["import"]),
                    },
                )
            )
    else:
        placed += [
            (position, {"name": name, "inputs": [path], "import": False})
            for position, path, name in others
        ]
    records = [rec for _, rec in sorted(placed, key=lambda item: item[0])]
    owner: dict[str, str] = {}
    for rec in records:
        name = rec["name"]
        if name in RESERVED or "/" in name:
            raise UsageError(
                f"the record name '{name}' (from {rec['inputs'][0]}) is taken by "
                "the batch's own files; rename the file"
            )
        if name in owner:
            raise UsageError(
                f"'{owner[name]}' and '{rec['inputs'][0]}' would share the folder "
                f"{name}; rename one of them"
            )
        owner[name] = rec["inputs"][0]
    return records


def outputs_of(out: str, records: Iterable[Json], run_args: Sequence[str]) -> Iterator[str]:
    """Every file the batch may write: its own, and every record's (smfreq-run's included),
    one at a time (some thirty a record: never all held at once)."""
    wave = run_arg(run_args, "--name")
    yield from (
        os.path.join(out, n)
        for n in ("summary.csv", FLATFILE, REVIEW, STATIONLIST, "index.html", SCRIPT, STYLE)
    )
    yield from (os.path.join(out, ".batch", n) for n in ("plan.json", "job.sh", "lock"))
    for rec in records:
        folder = os.path.join(out, rec["name"])
        names = list(RUN_FILES) + list(RECORD_FILES) + list(VIEW_FILES)
        if rec["import"]:
            names += IMPORTED_FILES
        if wave:
            names.append(wave)
        yield from (os.path.join(folder, n) for n in names)


def check_outputs(out: str, records: Iterable[Json], run_args: Sequence[str]) -> None:
    """No file the batch writes may be one it reads; no waveform may take a batch file's name."""
    wave = run_arg(run_args, "--name")
    if wave is not None and wave in RECORD_FILES + IMPORTED_FILES:
        raise UsageError(f"--name {wave}: the batch writes that file into each record's folder")
    inputs = []
    for rec in records:
        for path in record_inputs(rec):
            inputs.append(path)
            if not rec["import"] and os.path.exists(path + ".json"):
                inputs.append(path + ".json")
    found = overlap(outputs_of(out, records, run_args), inputs)
    if found:
        raise UsageError(
            f"the input {found[1]} is {found[0]}, a file the batch writes; move or "
            "rename it, or choose another -o"
        )


# --- one record ---------------------------------------------------------------------------------


def status_path(out: str, name: str) -> str:
    return os.path.join(out, name, "batch.json")


def input_stamps(rec: Json) -> list[list[Any]]:
    """[path, mtime_ns, size, ctime_ns] of each input, its event file or catalogue included
    (None for each of one that is absent). The change time is the system's own: any write sets
    it, also one that puts the modification time and size back as they were."""
    stamps: list[list[Any]] = []
    for p in record_inputs(rec):
        try:
            st = os.stat(p)
        except OSError:
            stamps.append([p, None, None, None])
            continue
        stamps.append([p, st.st_mtime_ns, st.st_size, st.st_ctime_ns])
    return stamps


def same_inputs(kept: Any, now: list[list[Any]]) -> bool:
    """Whether the inputs' stamps batch.json keeps are those of now; a batch.json of an earlier
    version keeps [path, mtime_ns, size] alone, compared as far as it goes."""
    return (
        isinstance(kept, list)
        and len(kept) == len(now)
        and all(isinstance(k, list) and len(k) >= 3 and k == n[: len(k)] for k, n in zip(kept, now))
    )


def record_inputs(rec: Json) -> list[str]:
    """The files a record's run reads: its inputs, and the event file or catalogue of its
    folder."""
    return [*rec["inputs"], *rec.get("event_args", [])[1:]]


def record_args(plan: Json, rec: Json) -> list[str]:
    """The run options of a record: the batch's, the processing the batch chose for it
    (processing_default()), then the --event or --events of its folder, changed as the
    person's decision of --review says (review_args())."""
    return review.review_args(own_args(plan["run_args"], rec), rec.get("review"))


def own_args(run_args: Sequence[str], rec: Json) -> list[str]:
    """A record's run options before a person's decision."""
    return [*run_args, *rec.get("processing_args", []), *rec.get("event_args", [])]


# What a record's processing is when the user chose none: "auto" for a record the importer
# corrects from counts through a StationXML (--processing auto: its corners from its SNR, the
# Butterworth filter, padding, dead channels), "record" for the rest (agency-processed data,
# K-NET's counts scaled by their header, a record as it is: the processing of its agency or its
# maker), "given" when the user's options say (--bandpass, --processing, --response none).
def stationxml(path: str) -> bool:
    """Whether path is a StationXML document (its first kilobytes name the root element)."""
    try:
        with open(path, "rb") as f:
            head = f.read(4096)
    except OSError:
        return False
    return b"<FDSNStationXML" in head


def processing_default(run_args: Sequence[str], records: Iterable[Json]) -> None:
    """Each record's "processing" (above), and for "auto" its "processing_args"."""
    given = (
        run_arg(run_args, "--bandpass") is not None
        or run_arg(run_args, "--processing") is not None
        or run_arg(run_args, "--response") == "none"
    )
    for rec in records:
        if given:
            rec["processing"] = "given"
        elif rec["import"] and any(stationxml(p) for p in rec["inputs"]):
            rec["processing"] = "auto"
            rec["processing_args"] = ["--processing", "auto"]
        else:
            rec["processing"] = "record"


def auto_band(args: Sequence[str]) -> bool:
    """Whether a run with these options chooses its corners from its SNR."""
    band = run_arg(args, "--bandpass")
    return band == "auto" or (band is None and run_arg(args, "--processing") == "auto")


def _run(cmd: Sequence[str], log_path: str, env: dict[str, str] | None = None) -> tuple[int, str]:
    """Runs cmd with its standard output and error into log_path; (status, standard error). The
    log is written like every other file of the batch: into a temporary made exclusively beside
    it, renamed into place when the program has ended, so that a link planted at its name is
    replaced and never written through."""
    with FileSet() as files:
        fd, _ = files.open(log_path)
        with open(fd, "w", encoding="utf-8", errors="replace") as log:
            done = subprocess.run(
                cmd,
                stdin=subprocess.DEVNULL,
                stdout=log,
                env=env,
                stderr=subprocess.PIPE,
                text=True,
                errors="replace",
            )
            log.write(done.stderr)
        files.commit()
    return done.returncode, done.stderr


def attempt_error(program: str, returncode: int, stderr: str, info: Json) -> str:
    """The reason of a failed attempt: a signal first (a killed program's last line is no
    reason), then the record of the failure, then what the program printed."""
    if returncode < 0:
        return ended(program, returncode)
    reason = info.get("error") if info.get("status") == "failed" else None
    return one_line(reason or error_line(stderr) or ended(program, returncode))


def run_record(plan: Json, index: int) -> bool:
    """Import (when needed), run and report record number index; write its batch.json. True
    when done."""
    out = plan["out"]
    rec = plan["records"][index]
    folder = os.path.join(out, rec["name"])
    started = time.monotonic()
    # result: the file this attempt wrote its record into (run.json or run-failed.json), so that
    # an earlier run's numbers are never reported for this attempt.
    note: dict[str, Any] = {
        "stage": "run",
        "exit": None,
        "error": None,
        "result": None,
        "run_json": None,
        "run_args": record_args(plan, rec),
        "report": bool(plan.get("report")),
        "report_files": None,
        "inputs": input_stamps(rec),
        "host": os.uname().nodename,
    }
    if rec.get("processing"):
        note["processing"] = rec["processing"]
    if rec.get("review"):
        # The decision applied (--review): --resume runs the record again when it changes.
        note["review"] = rec["review"]["decision"]
    try:
        os.makedirs(folder, exist_ok=True)
        try:
            os.unlink(status_path(out, rec["name"]))
        except FileNotFoundError:
            pass
        before = {n: stamp(os.path.join(folder, n)) for n in (RUN_JSON, RUN_FAILED_JSON)}
        # A record, or agency files, which smfreq-run imports into the folder in the same step
        # (the imported record goes into place with the run's files, or not at all).
        # (Inputs are absolute paths: none reads as an option.)
        # The page draws the three motions of a run with --measures: the run writes them, as
        # motions.npy alone (their text, motions.csv, costs the run more than the page), and
        # thinned to what the page draws (motions-envelope.npy: thinned in C++, not here).
        motions: list[str] = []
        if plan.get("report") and "--measures" in plan["run_args"]:
            given = set(plan["run_args"])
            if not {"--motions", "--motions-npy"} & given:
                motions.append("--motions-npy")
            if "--motions-envelope" not in given:
                motions.append("--motions-envelope")
        rc, err = _run(
            [plan["smfreq_run"], *rec["inputs"], "-o", folder] + record_args(plan, rec) + motions,
            os.path.join(folder, "run.log"),
        )
        note["exit"] = rc
        after = {n: stamp(os.path.join(folder, n)) for n in (RUN_JSON, RUN_FAILED_JSON)}
        # run-failed.json present and new: this attempt failed; else a new run.json is its record.
        if after[RUN_FAILED_JSON] is not None and after[RUN_FAILED_JSON] != before[RUN_FAILED_JSON]:
            note["result"] = RUN_FAILED_JSON
        elif after[RUN_JSON] is not None and after[RUN_JSON] != before[RUN_JSON]:
            note["result"] = RUN_JSON
        info = (read_json(os.path.join(folder, note["result"])) or {}) if note["result"] else {}
        if note["result"] == RUN_FAILED_JSON:
            info = dict(info, status="failed")
        if rc != 0 or note["result"] != RUN_JSON or not finished(info):
            if rc == 0:
                note["error"] = "smfreq-run ended with status 0 but wrote no run.json saying done"
            else:
                note["error"] = attempt_error("smfreq-run", rc, err, info)
            return False
        note["run_json"] = after[RUN_JSON]
        note["row"], done_info = row_cache(out, folder)
        note["products"] = product_stamps(folder, done_info)
        if plan.get("report"):
            note["stage"] = "report"
            why = record_view(folder, rec["name"])
            if why:
                note["error"] = "report page: " + why
                return False
            note["report_files"] = [stamp(os.path.join(folder, n)) for n in VIEW_FILES]
        note["stage"] = "done"
        return True
    except OSError as e:
        note["error"] = one_line(f"{e.filename or ''}: {e.strerror}" if e.strerror else str(e))
        return False
    except Failure as e:
        note["error"] = one_line(str(e))
        return False
    finally:
        note["wall_s"] = round(time.monotonic() - started, 3)
        try:
            write_text(status_path(out, rec["name"]), note_text(note))
        except OSError as e:
            say(PROG, f"{rec['name']}: cannot write batch.json: {e}")


def product_stamps(folder: str, info: Json | None = None) -> list[list[Any]] | None:
    """[[name, stamp]] of run.json and of every file it names, as a run left them: what --resume
    compares, instead of reading run.json again. info: run.json when already read. None when
    run.json cannot be read."""
    if info is None:
        info = read_json(os.path.join(folder, RUN_JSON))
    files = info.get("files") if info else None
    if not isinstance(files, dict):
        return None
    names = [RUN_JSON] + [n for n in files.values() if isinstance(n, str) and n != RUN_JSON]
    return [[n, stamp(os.path.join(folder, n))] for n in dict.fromkeys(names)]


def note_text(note: Json) -> str:
    """The text of batch.json: one entry a line, but the kept row (a few hundred cells) on one
    line of its own, written by the JSON encoder's fast path."""
    rest = {k: v for k, v in note.items() if k != "row"}
    text = json.dumps(rest, indent=1)
    if "row" not in note:
        return text + "\n"
    return text[:-2] + ',\n "row": ' + json.dumps(note["row"]) + "\n}\n"


def record_view(folder: str, name: str) -> str | None:
    """The record's page and data for the browser (report.html, view.js), written here in the
    batch's own process: no program started per record. None when done, else why not."""
    try:
        write_record(folder, name)
        # The page's script and style beside the records, from the first page on (the index
        # writes them again at the end): a page opened while the batch runs is drawn.
        write_assets(os.path.dirname(folder))
    except Failure as e:
        return one_line(str(e))
    except (KeyError, TypeError, ValueError, IndexError, AttributeError) as e:
        return one_line(f"run.json or a file it names holds something unexpected ({e})")
    return None


def staging_left(folder: str) -> bool:
    """True when a staging folder of smfreq-run or smfreq-import (.smfreq-XXXXXX) is in folder:
    a run killed outright left it, and its files may be half committed."""
    try:
        names = os.listdir(folder)
    except OSError:
        return False
    return any(len(n) == 14 and n.startswith(".smfreq-") for n in names)


def done_reason(plan: Json, rec: Json) -> str | None:
    """None when the record's earlier attempt is complete for this batch: done, with the same
    inputs (unchanged since), the same run options, its run.json the one it made and every
    product asked for made and unchanged. Else why it runs again. An input, run.json and each
    file it names are unchanged when their stamps (modification time in nanoseconds, size and,
    for the inputs, change time, for the products, inode) are those batch.json keeps: their
    contents are not read."""
    folder = os.path.join(plan["out"], rec["name"])
    note = read_json(status_path(plan["out"], rec["name"]))
    if note is None:
        return "no batch.json of an earlier attempt"
    if note.get("stage") != "done":
        return "its last attempt did not finish"
    if note.get("run_args") != record_args(plan, rec):
        if (note.get("review") or "") != (rec.get("review") or {}).get("decision", ""):
            return "its review decision changed"
        return "its earlier run had other options"
    if not same_inputs(note.get("inputs"), input_stamps(rec)):
        return "its input files changed or are others"
    if os.path.lexists(os.path.join(folder, RUN_FAILED_JSON)):
        return "a later run failed (run-failed.json)"
    if staging_left(folder):
        # The next run finishes what the killed one left (it rolls its commit back).
        return "a run was cut short in its folder"
    products = note.get("products")
    if (
        isinstance(products, list)
        and all(
            isinstance(p, list) and len(p) == 2 and isinstance(p[0], str) and "/" not in p[0]
            for p in products
        )
        and products[:1] != []
        and products[0][0] == RUN_JSON
    ):
        for name, kept in products:
            now = stamp(os.path.join(folder, name))
            if name == RUN_JSON and now != kept:
                return "its run.json is not the one its run wrote"
            if now is None:
                return f"its file {name} is missing"
            if now != kept:
                return f"its file {name} changed since its run"
        return report_reason(plan, note, folder)
    info = read_json(os.path.join(folder, RUN_JSON))
    if (
        not info
        or not finished(info)
        or note.get("run_json") != stamp(os.path.join(folder, RUN_JSON))
    ):
        return "its run.json is not the one its run wrote"
    files: Json = info["files"] if isinstance(info.get("files"), dict) else {}
    for name in files.values():
        if not isinstance(name, str) or not os.path.isfile(os.path.join(folder, name)):
            return f"its file {name} is missing"
    return report_reason(plan, note, folder)


def report_reason(plan: Json, note: Json, folder: str) -> str | None:
    """Why the report page of a finished record is made again under --resume, or None."""
    if plan.get("report"):
        if not note.get("report") or note.get("report_files") != [
            stamp(os.path.join(folder, n)) for n in VIEW_FILES
        ]:
            return "its report page is missing or not the one made for it"
    return None


def summary_row(
    plan: Json,
    rec: Json,
    queued: Collection[str] = (),
    log: str | None = None,
    skipped: bool | None = None,
) -> tuple[dict[str, str], Json | None, Json | None]:
    """The summary row of a record, from its batch.json and the run's record; pending when it
    has no result yet and its name is in queued (its task is queued or running). log: the Slurm
    log of its task; skipped: whether it is in the plan's skip list, when known. With the row,
    what its flatfile row comes from: the row that batch.json keeps (cached_row()) when the files
    it was made of are unchanged, else run.json as read (for a finished record), else None."""
    out = plan["out"]
    folder = os.path.join(out, rec["name"])
    row = dict.fromkeys(SUMMARY_COLUMNS, "")
    row["name"] = rec["name"]
    info = {}
    if skipped is None:
        skipped = rec["name"] in plan.get("skip", [])
    note = read_json(status_path(out, rec["name"]))
    if skipped:
        row["status"] = "skipped"
        kept = cached_row(out, folder, note, False)
        if kept:
            row.update(kept["summary"])
            return row, kept, None
        info = read_json(os.path.join(folder, RUN_JSON), True) or {}
    else:
        if note is not None and note.get("stage") == "done":
            kept = cached_row(out, folder, note, True)
            if kept:
                row["status"] = "done"
                row.update(kept["summary"])
                return row, kept, None
        if note is None and rec["name"] in queued:
            row["status"] = "pending"
        elif note is None:
            row["status"] = "failed"
            where = (
                f"; see {log or os.path.join(out, '.batch', 'slurm')}" if plan.get("job") else ""
            )
            row["error"] = "no result: the record's run did not finish" + where
        elif note.get("stage") == "done":
            # A later run of the folder (by hand, or by GNU parallel) may have failed since.
            info, which = last_attempt(folder, True)
            row["status"] = "failed" if which != RUN_JSON else "done"
            # A rejected record is finished: its reason stands where a failure's would.
            if which == RUN_JSON and rejection(info):
                row["status"] = "rejected"
                row["error"] = one_line(rejection(info))
            if which == RUN_FAILED_JSON:
                row["error"] = one_line(info.get("error") or "failed (run-failed.json)")
            elif which is None:
                row["error"] = "its run.json is missing"
        else:
            row["status"] = "failed"
            row["error"] = one_line(note.get("error") or "failed")
            # Only this attempt's own record describes it (a failed run may state nt and dt).
            if note.get("result") in (RUN_JSON, RUN_FAILED_JSON):
                info = read_json(os.path.join(folder, note["result"]), True) or {}
    if info:
        row.update(summary_fields(info))
    return row, None, info if row["status"] in ("done", "skipped", "rejected") else None


def summary_fields(info: Json) -> dict[str, str]:
    """The fields of a summary row that come from the run's record (numbers as their text)."""
    row: dict[str, str] = {}
    row["nt"] = str(info.get("nt") or "")
    # dt as a person reads it (0.005, not 0.004999999999999893); run.json keeps every bit.
    row["dt"] = str(info.get("dt") or "")
    try:
        if float(row["dt"]) > 0:
            row["dt"] = readable_interval(float(row["dt"]))
    except ValueError:
        pass
    peaks: list[Any] = info["peaks"] if isinstance(info.get("peaks"), list) else []
    for k, peak in enumerate(peaks[:3], start=1):
        if isinstance(peak, dict) and peak.get("missing") in (True, "true"):
            row[f"units{k}"] = "missing"  # not in the record: no value, never its zeros
        elif isinstance(peak, dict):
            row[f"peak{k}"] = str(peak.get("value") if peak.get("value") is not None else "")
            row[f"units{k}"] = str(peak.get("units") or "")
    flags: list[Any] = info["quality"] if isinstance(info.get("quality"), list) else []
    row["quality"] = "; ".join(
        " ".join(str(x) for x in (f.get("code"), f.get("component")) if x)
        for f in flags
        if isinstance(f, dict) and f.get("code")
    )
    return row


# OUT/review.csv of a batch run with --bandpass auto: one row per record for a person to go
# through, with the corners the run chose; decision and note are theirs, kept from the earlier
# review.csv of the same record when the batch writes it again.
REVIEW_COLUMNS = ["name", "status", "reason"]
REVIEW_COLUMNS += [f"fc_{s}_comp{k} (Hz)" for s in ("hp", "lp") for k in (1, 2, 3)]
REVIEW_COLUMNS += ["decision", "note"]


def review_reason(row: dict[str, str], info: Json) -> str:
    """Why a person should look: the error of a failed record, what rejects it (rejected: CODE
    (words)), or the codes of its flags (a record kept with --keep-rejected included)."""
    if row["status"] == "failed":
        return row["error"]
    if row["status"] == "rejected":
        return one_line(f"rejected: {row['error']}")
    flags = [f for f in info.get("quality") or [] if isinstance(f, dict) and f.get("code")]
    return "; ".join(sorted({str(f["code"]) for f in flags}))


def review_text(out: str, rows: Iterable[dict[str, str]]) -> str:
    """The text of OUT/review.csv for the rows (name, status, error) of the summary: the
    decision and note of each record kept from the earlier review.csv (a person's edits are
    never lost to a batch, whether applied or not). Cells a spreadsheet would take for a formula
    begin with an apostrophe."""
    kept: dict[str, dict[str, str]] = {}
    try:
        with open(os.path.join(out, REVIEW), encoding="utf-8", newline="") as f:
            for line in csv.DictReader(f):
                if line.get("name"):
                    kept[cell_text(line["name"])] = {
                        k: cell_text(v) for k, v in line.items() if isinstance(v, str)
                    }
    except (OSError, UnicodeDecodeError, csv.Error):
        pass
    text = io.StringIO()
    writer = csv.DictWriter(text, fieldnames=REVIEW_COLUMNS, lineterminator="\n")
    writer.writeheader()
    for row in rows:
        info = {}
        if row["status"] != "failed":
            info = read_json(os.path.join(out, row["name"], RUN_JSON), True) or {}
        line = dict.fromkeys(REVIEW_COLUMNS, "")
        line.update(name=row["name"], status=row["status"], reason=review_reason(row, info))
        corners = (info.get("processing") or {}).get("corners") or {}
        for k in (1, 2, 3):
            pair = corners.get(f"comp{k}") if isinstance(corners, dict) else None
            if isinstance(pair, dict):
                line[f"fc_hp_comp{k} (Hz)"] = str(pair.get("highpass_hz", ""))
                line[f"fc_lp_comp{k} (Hz)"] = str(pair.get("lowpass_hz", ""))
        old: dict[str, str] = kept.get(row["name"]) or {}
        line.update(decision=old.get("decision") or "", note=old.get("note") or "")
        writer.writerow({k: spreadsheet_cell(one_line(v)) for k, v in line.items()})
    return text.getvalue()


def station_feature(folder: str, info: Json, fixed: dict[str, str]) -> Json | None:
    """The record's Feature of OUT/stationlist.json (stationlist.feature()), or None when its
    files cannot give one (the list then leaves the record out)."""
    try:
        return stationlist.feature(folder, info, fixed)
    except (Failure, KeyError, TypeError, ValueError, IndexError) as e:
        say(PROG, f"{os.path.basename(folder)}: left out of {STATIONLIST}: {one_line(str(e))}")
        return None


# The row of a finished record that its batch.json keeps ("row"): its summary fields and flatfile
# cells as its files gave them when its run ended, with the stamps of those files (run.json,
# measures.csv, rotd.csv). A gather takes it instead of reading the files again while every stamp
# holds. Its columns, the same in most records of a batch, are kept once per batch, in
# OUT/.batch/layouts/ID.json. ROW_VERSION changes with what a row holds.
ROW_VERSION = 3


# The layouts this process has written: {(OUT, columns): id}.
_layouts: dict[tuple[str, tuple[Any, ...]], str] = {}


def layout_path(out: str, layout: str) -> str:
    return os.path.join(out, ".batch", "layouts", layout + ".json")


def row_cache(out: str, folder: str) -> tuple[Json | None, Json | None]:
    """The row that batch.json keeps for the finished record in folder (None when its files
    cannot give one: a gather then reads them, and says why), and its run.json as read."""
    names = [RUN_JSON]
    stamps = [stamp(os.path.join(folder, RUN_JSON))]
    info = read_json(os.path.join(folder, RUN_JSON), True)
    # A rejected record's row is read from its files at each gather (its status is its own).
    if info is None or info.get("status") != "done" or not isinstance(info.get("files"), dict):
        return None, info
    for key in ("measures", "rotd", "rsa"):
        name = info["files"].get(key)
        if isinstance(name, str) and name and "/" not in name and name not in (".", ".."):
            names.append(name)
            stamps.append(stamp(os.path.join(folder, name)))
    cells = record_problem(folder, info)
    if isinstance(cells, str) or None in stamps:
        return None, info
    if stamps != [stamp(os.path.join(folder, name)) for name in names]:
        return None, info  # changed while read
    fixed, measured = cells
    met = (out, tuple((column, slot, order) for (slot, order), (column, _) in measured.items()))
    layout = _layouts.get(met)
    if layout is None:
        text = json.dumps([[column, slot, list(order)] for column, slot, order in met[1]])
        layout = hashlib.sha256(text.encode()).hexdigest()[:32]
        path = layout_path(out, layout)
        if not os.path.exists(path):
            os.makedirs(os.path.dirname(path), exist_ok=True)
            write_text(path, text + "\n")
        _layouts[met] = layout
    return {
        "version": ROW_VERSION,
        "files": [[name, st] for name, st in zip(names, stamps)],
        "summary": summary_fields(info),
        "fixed": [fixed.get(name, "") for name in FIXED_COLUMNS[3:]],
        "layout": layout,
        "values": [text for _, text in measured.values()],
        "station": station_feature(folder, info, fixed),
    }, info


@functools.lru_cache(maxsize=64)
def load_layout(out: str, layout: str) -> list[tuple[str, int, tuple[Any, ...]]] | None:
    """The columns of a kept row: [(column, slot, order)]; None when unreadable."""
    try:
        with open(layout_path(out, layout), encoding="utf-8") as f:
            return [(str(c), int(slot), tuple(order)) for c, slot, order in json.load(f)]
    except (OSError, ValueError, TypeError):
        return None


def cached_row(out: str, folder: str, note: Json | None, check_failed: bool) -> Json | None:
    """The row batch.json keeps (row_cache()), with its cells, when the files it was made of
    are unchanged (and, check_failed, no later run failed); else None."""
    kept = note.get("row") if note else None
    try:
        if not isinstance(kept, dict) or kept.get("version") != ROW_VERSION:
            return None
        if check_failed and os.path.lexists(os.path.join(folder, RUN_FAILED_JSON)):
            return None
        for name, st in kept["files"]:
            if "/" in name or stamp(os.path.join(folder, name)) != st:
                return None
        layout = load_layout(out, kept["layout"])
        values, fixed, summary = kept["values"], kept["fixed"], kept["summary"]
        if (
            layout is None
            or len(layout) != len(values)
            or len(fixed) != len(FIXED_COLUMNS) - 3
            or not set(map(type, [*values, *fixed, *summary.values()])) <= {str}
            or not set(summary) <= set(SUMMARY_COLUMNS[2:])
        ):
            return None
        kept["columns"] = layout
        return kept
    except (TypeError, ValueError, KeyError, AttributeError):
        return None


def write_summary(plan: Json, queued: Collection[str] = ()) -> tuple[dict[str, int], list[Json]]:
    """OUT/summary.csv and OUT/flatfile.csv, a row at a time as each record's files are read
    (the flatfile's rows spooled to a temporary file until its columns are known); both go into
    place together. The counts of each status, and the name and error of each failed record."""
    out = plan["out"]
    tasks = plan_tasks(plan) if plan.get("job") else []
    logs = {}
    for t, indices in enumerate(tasks, start=1):
        for i in indices:
            logs[i] = os.path.join(out, ".batch", "slurm", f"{plan['job']}_{t}.out")
    skip = set(plan.get("skip", []))
    counts = dict.fromkeys(("done", "skipped", "failed", "pending", "rejected"), 0)
    failed = []
    # OUT/review.csv of --bandpass auto: the name, status and error of each record.
    reviews: list[dict[str, str]] | None = None
    if any(auto_band(own_args(plan["run_args"], rec)) for rec in plan["records"]):
        reviews = []
    with FileSet() as files:
        fd, _ = files.open(os.path.join(out, "summary.csv"))
        spool_fd, spool_path = make_exclusive(os.path.join(out, ".batch"), ".flatfile.", ".tmp")
        os.unlink(spool_path)
        with open(fd, "w", encoding="utf-8", newline="") as summary, open(
            spool_fd, "w+", encoding="utf-8"
        ) as spool:
            writer = csv.DictWriter(summary, fieldnames=SUMMARY_COLUMNS, lineterminator="\n")
            writer.writeheader()
            flat = FlatfileWriter(spool)
            fd, _ = files.open(os.path.join(out, STATIONLIST))
            stations_file = open(fd, "w", encoding="utf-8", newline="")
            stations = StationListWriter(stations_file)
            for i, rec in enumerate(plan["records"]):
                row, kept, info = summary_row(plan, rec, queued, logs.get(i), rec["name"] in skip)
                reviewed = review.review_status(rec.get("review"))
                if reviewed:
                    row.update(status="rejected", error=reviewed)
                if kept is not None:
                    number = flat.layout(kept["layout"], kept["columns"])
                    flat.add_kept(row, kept["fixed"], number, kept["values"])
                    if row["status"] in ("done", "skipped"):
                        stations.add(kept.get("station"))
                else:
                    cells = None
                    if info is not None:
                        # The flatfile goes into place with the summary whose rows it follows;
                        # a finished record whose files it cannot read is failed in both.
                        found = record_problem(os.path.join(out, rec["name"]), info)
                        if isinstance(found, str):
                            row.update(status="failed", error=found)
                        else:
                            cells = found
                            if row["status"] in ("done", "skipped"):
                                folder = os.path.join(out, rec["name"])
                                stations.add(station_feature(folder, info, cells[0]))
                    flat.add(row, cells)
                writer.writerow({k: spreadsheet_cell(v) for k, v in row.items()})
                if reviews is not None:
                    reviews.append({k: row[k] for k in ("name", "status", "error")})
                counts[row["status"]] += 1
                if row["status"] == "failed":
                    failed.append({"name": row["name"], "error": row["error"]})
            summary.flush()
            os.fsync(summary.fileno())
            with stations_file:
                stations.close()
                stations_file.flush()
                os.fsync(stations_file.fileno())
            fd, _ = files.open(os.path.join(out, FLATFILE))
            with open(fd, "w", encoding="utf-8", newline="") as f:
                flat.write(f, plan.get("flatfile_columns") or "smfreq")
                f.flush()
                os.fsync(f.fileno())
        if reviews is not None:
            files.write_text(os.path.join(out, REVIEW), review_text(out, reviews))
        files.commit()
    return counts, failed


# --- progress -----------------------------------------------------------------------------------


class Progress:
    """done/total, failures and time left on one line of a terminal; nothing elsewhere."""

    def __init__(self, total: int, already: int) -> None:
        self.total = total
        self.already = already
        self.start = time.monotonic()
        self.shown = sys.stderr.isatty()

    def show(self, finished: int, failed: int) -> None:
        if not self.shown:
            return
        done = self.already + finished
        line = f"{PROG}: {done}/{self.total} done, {failed} failed"
        if 0 < finished and done < self.total:
            per = (time.monotonic() - self.start) / finished
            line += f", about {clock(per * (self.total - done))} left"
        sys.stderr.write("\r" + line + "\x1b[K")
        sys.stderr.flush()

    def end(self) -> None:
        if self.shown:
            sys.stderr.write("\r\x1b[K")
            sys.stderr.flush()


# --- the plan, the lock ------------------------------------------------------------------------

# The least records a Slurm task gets by default. A K-NET-size record (13 800 samples) with
# --measures takes about 0.05 s, so a task of 50 works for seconds, above the second or more a
# cluster takes to schedule and start a task (and the Python start of each task).
MIN_PER_TASK = 50


def split_tasks(
    todo: Iterable[int], per_task: int | None, slots: int | None, max_tasks: int | None
) -> list[list[int]]:
    """The tasks of a batch: the record numbers todo in consecutive slices. With per_task,
    slices of that many. Else the records are spread evenly over slots tasks (as many as can
    run at once; unknown: None), each of at least MIN_PER_TASK records, and never over more
    than max_tasks (the cluster's array size)."""
    todo = list(todo)
    if not todo:
        return []
    if per_task:
        return [todo[k : k + per_task] for k in range(0, len(todo), per_task)]
    size = max(MIN_PER_TASK, -(-len(todo) // slots)) if slots else MIN_PER_TASK
    if max_tasks:
        size = max(size, -(-len(todo) // max_tasks))
    count = -(-len(todo) // size)
    base, extra = divmod(len(todo), count)
    tasks, k = [], 0
    for t in range(count):
        n = base + (1 if t < extra else 0)
        tasks.append(todo[k : k + n])
        k += n
    return tasks


def plan_tasks(plan: Json) -> list[list[int]]:
    """The plan's tasks (lists of record numbers); one record each for a plan without them."""
    tasks: list[list[int]] | None = plan.get("tasks")
    return tasks if tasks else [[i] for i in range(len(plan["records"]))]


def plan_path(out: str) -> str:
    return os.path.join(out, ".batch", "plan.json")


def save_plan(plan: Json) -> None:
    os.makedirs(os.path.join(plan["out"], ".batch"), exist_ok=True)
    write_text(plan_path(plan["out"]), json.dumps(plan, indent=1) + "\n")


def check_plan(plan: object) -> str | None:
    """The reason why a plan.json is not one this tool wrote, or None."""
    if not isinstance(plan, dict):
        return "not a JSON object"
    for key, kind in (("out", str), ("smfreq_run", str), ("run_args", list), ("records", list)):
        if not isinstance(plan.get(key), kind):
            return f'no "{key}" entry of the right kind'
    if plan.get("flatfile_columns", "smfreq") not in LAYOUTS:
        return '"flatfile_columns" is none of ' + ", ".join(LAYOUTS)
    if not all(isinstance(a, str) for a in plan["run_args"]):
        return '"run_args" holds something other than text'
    for rec in plan["records"]:
        if not (
            isinstance(rec, dict)
            and isinstance(rec.get("name"), str)
            and isinstance(rec.get("inputs"), list)
            and rec["inputs"]
            and all(isinstance(p, str) for p in rec["inputs"])
        ):
            return "a record without a name or inputs"
        if rec.get("processing_args", []) not in ([], ["--processing", "auto"]):
            return f"the record '{rec['name']}' has processing options other than --processing auto"
        extra = rec.get("event_args", [])
        if not (
            isinstance(extra, list)
            and len(extra) in (0, 2)
            and all(isinstance(a, str) for a in extra)
            and extra[:1] in ([], ["--event"], ["--events"])
        ):
            return f"the record '{rec['name']}' has event options other than --event or --events"
        if rec["name"] in RESERVED or "/" in rec["name"] or not rec["name"]:
            return f"the record name '{rec['name']}' is not a folder name of OUT"
        if not isinstance(rec.get("review", {}), dict):
            return f"the record '{rec['name']}' has a review that is not an object"
    if not isinstance(plan.get("skip", []), list):
        return '"skip" is not a list'
    tasks = plan.get("tasks")
    if tasks is not None and not (
        isinstance(tasks, list)
        and all(
            isinstance(t, list)
            and t
            and all(type(i) is int and 0 <= i < len(plan["records"]) for i in t)
            for t in tasks
        )
    ):
        return '"tasks" is not a list of lists of record numbers'
    return None


def load_plan(out: str) -> Json:
    path = plan_path(out)
    try:
        with open(path, encoding="utf-8") as f:
            plan = json.load(f)
    except FileNotFoundError:
        raise UsageError(f"{out} holds no batch ({path} is missing)") from None
    except (OSError, ValueError) as e:
        raise UsageError(f"{path}: cannot read ({e})") from e
    why = check_plan(plan)
    if why:
        raise UsageError(f"{path}: not a plan of {PROG} ({why})")
    checked: Json = plan  # a JSON object: check_plan() says so
    checked["out"] = out
    return checked


class Lock:
    """flock on OUT/.batch/lock, held until the program ends."""

    def __init__(self, out: str, wait: bool) -> None:
        folder = os.path.join(out, ".batch")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "lock")
        self.fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC, 0o644)
        try:
            fcntl.flock(self.fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError as e:
            if e.errno not in (errno.EWOULDBLOCK, errno.EAGAIN):
                raise
            holder = os.pread(self.fd, 64, 0).decode("ascii", "replace").strip()
            if not wait:
                os.close(self.fd)
                raise Busy(
                    f"{out}: another {PROG} writes into this folder"
                    + (f" (pid {holder})" if holder else "")
                    + "; wait for it with --wait-lock, or choose another -o"
                ) from None
            say(
                PROG,
                f"{out}: waiting for the {PROG} that writes into it"
                + (f" (pid {holder})" if holder else ""),
            )
            fcntl.flock(self.fd, fcntl.LOCK_EX)
        os.ftruncate(self.fd, 0)
        os.pwrite(self.fd, f"{os.getpid()}\n".encode(), 0)


# --- the batch ----------------------------------------------------------------------------------


def run_local(plan: Json, todo: Sequence[int], jobs: int) -> int:
    """Runs the records numbered todo, jobs at once; how many failed. The one runner of
    records: a batch on this machine and each task of a planned batch (Slurm, GNU parallel)."""
    progress = Progress(len(plan["records"]), len(plan["records"]) - len(todo))
    finished = failed = 0
    progress.show(0, 0)
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=jobs)
    # Records are handed to the pool a few at a time, never all at once: what the batch holds
    # stays the same for 100 or 100 000 of them.
    waiting = iter(todo)
    running: set[concurrent.futures.Future[bool]] = set()
    try:
        while True:
            for i in itertools.islice(waiting, 2 * jobs - len(running)):
                running.add(pool.submit(run_record, plan, i))
            if not running:
                break
            ended, running = concurrent.futures.wait(
                running, return_when=concurrent.futures.FIRST_COMPLETED
            )
            for future in ended:
                finished += 1
                failed += 0 if future.result() else 1
                progress.show(finished, failed)
    except (KeyboardInterrupt, SystemExit):
        progress.end()
        say(PROG, "interrupted; the summary lists the records that finished")
        pool.shutdown(wait=True, cancel_futures=True)
        raise
    pool.shutdown(wait=True)
    progress.end()
    return failed


def finish(plan: Json, queued: Collection[str] = ()) -> int:
    """Write the summary (and the index page), list the failures; the exit status. queued: the
    names of records whose Slurm task is still queued or running."""
    counts, failed = write_summary(plan, queued)
    status = 0
    if plan.get("report"):
        report = plan.get("smfreq_report") or find_program("smfreq-report")
        if not report:
            say(PROG, "smfreq-report not found; no index page")
            status = 1
        else:
            done = subprocess.run(
                [report, "--index", plan["out"]],
                stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL,
            )
            if done.returncode != 0:
                say(PROG, f"smfreq-report --index {plan['out']} failed")
                status = 1
    for row in failed:
        print(shown(f"FAILED  {row['name']}: {row['error']}"))
    print(
        shown(
            f"{PROG}: {counts['done'] + counts['skipped']} of {len(plan['records'])} records done"
            + (f" ({counts['skipped']} from an earlier run)" if counts["skipped"] else "")
            + (f", {counts['rejected']} rejected" if counts["rejected"] else "")
            + f", {counts['failed']} failed"
            + (f", {counts['pending']} pending" if counts["pending"] else "")
            + "; summary in "
            + os.path.join(plan["out"], "summary.csv")
        ),
        flush=True,
    )
    if failed:
        return 1
    return 3 if counts["pending"] else status


def job_still_queued(out: str) -> int:
    """Tasks of an earlier Slurm job of OUT still queued or running (0 when none or unknown)."""
    try:
        with open(plan_path(out), encoding="utf-8") as f:
            plan = json.load(f)
    except (OSError, ValueError):
        return 0
    job = plan.get("job") if isinstance(plan, dict) else None
    if not job or not shutil.which("squeue") or not re.fullmatch(r"[0-9]+", str(job)):
        return 0
    return slurm.queued_tasks(str(job)) or 0


def task_jobs() -> int:
    """Records run at once inside a task: the CPUs Slurm gave it, else one (GNU parallel
    starts as many tasks as the host has processors)."""
    text = os.environ.get("SLURM_CPUS_PER_TASK", "")
    return int(text) if re.fullmatch(r"[1-9][0-9]{0,3}", text) else 1


def task(argv: Sequence[str]) -> int:
    """One task of a planned batch: --task OUT N (1-based), as a Slurm array task or under GNU
    parallel. Runs the records of task N as a batch on this machine runs them, each with its
    own folder, batch.json and summary row; status 0 when they are all done."""
    if len(argv) != 3 or not re.fullmatch(r"[1-9][0-9]*", argv[2]):
        raise UsageError("--task needs OUT and a task number")
    plan = load_plan(os.path.abspath(argv[1]))
    tasks = plan_tasks(plan)
    index = int(argv[2]) - 1
    if index >= len(tasks):
        raise UsageError(f"task {argv[2]}: the batch has {len(tasks)} tasks")
    return 0 if run_local(plan, tasks[index], task_jobs()) == 0 else 1


def gather(args: Args, out: str) -> int:
    """--gather: the summary (and index page) of the batch in OUT, again."""
    if args.inputs or args.slurm or args.resume or args.run_args or args.plan or args.review:
        raise UsageError("--gather takes only -o OUT and --flatfile-columns")
    if not os.path.isdir(out):
        raise UsageError(f"{out} holds no batch (no such folder)")
    Lock(out, args.wait_lock)
    plan = load_plan(out)
    if args.flatfile_columns:
        plan["flatfile_columns"] = args.flatfile_columns
        save_plan(plan)
    queued = set()
    if plan.get("job") and shutil.which("squeue"):
        ids = slurm.queued_task_ids(str(plan["job"]))
        if ids is None:
            say(
                PROG,
                f"squeue gives no answer; records of job {plan['job']} without a result "
                "count as failed",
            )
        elif ids:
            tasks = plan_tasks(plan)
            queued = {
                plan["records"][i]["name"] for t in ids if 0 < t <= len(tasks) for i in tasks[t - 1]
            }
            say(
                PROG,
                f"job {plan['job']} still has {len(ids)} task(s) queued or running; "
                "their records without a result are pending",
            )
    return finish(plan, queued)


def check_modes(args: Args, out: str) -> None:
    if not args.slurm:
        for flag, value in [
            ("--partition", args.partition),
            ("--array-limit", args.array_limit),
            ("--no-wait", args.no_wait),
        ]:
            if value:
                raise UsageError(f"{flag} goes with --slurm")
    elif args.jobs:
        raise UsageError("-j is for runs on this machine; with --slurm use --array-limit")
    if args.per_task and not (args.slurm or args.plan):
        raise UsageError("--per-task goes with --slurm or --plan")
    if args.plan and (args.slurm or args.resume or args.jobs):
        raise UsageError("--plan goes with neither --slurm, --resume nor -j")
    if args.slurm:
        why = slurm.check_values(out, args.partition)
        if why:
            raise UsageError(why)
    if not args.inputs:
        raise UsageError("no INPUT given")


def make_plan(args: Args, out: str) -> Json:
    """The records and the programs; every check that needs no output folder."""
    smfreq_run = locate_run(args.smfreq_run)
    check_run_options(smfreq_run, args.run_args)
    folders: list[str] = []
    paths, beside = companions.split_inputs(expand_inputs(args.inputs, folders))
    smfreq_import = find_program("smfreq-import", smfreq_run)
    kinds = file_kinds(ask(smfreq_import, "--file-kinds")) if smfreq_import else {}
    records = plan_records(
        paths, kinds, functools.partial(import_groups, smfreq_import) if smfreq_import else None
    )
    notes = folders + companions.attach(records, beside, args.run_args)
    if any(rec["import"] for rec in records) and not smfreq_import:
        raise UsageError(
            "agency files need smfreq-import, which was not found beside "
            f"{smfreq_run}, beside this tool, or on PATH"
        )
    smfreq_report = find_program("smfreq-report", smfreq_run) if args.report else None
    if args.report and not smfreq_report:
        raise UsageError(
            "--report needs smfreq-report, which was not found beside "
            f"{smfreq_run}, beside this tool, or on PATH"
        )
    check_outputs(out, records, args.run_args)
    if args.slurm:
        if not entry_command():
            raise UsageError(
                f"--slurm starts {PROG} again in each task, and neither its script nor its "
                "installed command was found (run the one beside the programs, or the one "
                "pip installed)"
            )
        slurm.slurm_command("sbatch")
        slurm.slurm_command("squeue")
        limit = slurm.max_array_size()
        if limit is not None and limit < 2:
            raise UsageError(f"this cluster takes no job arrays (MaxArraySize={limit})")
        if limit is not None and args.per_task and -(-len(records) // args.per_task) >= limit:
            raise UsageError(
                f"--per-task {args.per_task} makes "
                f"{-(-len(records) // args.per_task)} tasks of the {len(records)} "
                f"records, and this cluster takes array task numbers below {limit} "
                "(MaxArraySize): give a larger --per-task, or leave it out"
            )
        max_tasks = limit - 1 if limit is not None else None
    else:
        max_tasks = None
    if os.path.exists(out) and not os.path.isdir(out):
        raise UsageError(f"-o {args.out}: not a folder")
    processing_default(args.run_args, records)
    apply_reviews(args, out, records)
    return {
        "out": out,
        "smfreq_run": smfreq_run,
        "smfreq_import": smfreq_import,
        "smfreq_report": smfreq_report,
        "run_args": args.run_args,
        "report": args.report,
        "flatfile_columns": args.flatfile_columns or "smfreq",
        "records": records,
        "notes": notes,
        "skip": [],
        "job": None,
        "tasks": None,
        "max_tasks": max_tasks,
    }


def apply_reviews(args: Args, out: str, records: list[Json]) -> None:
    """The person's decisions of --review FILE, or under --resume those the earlier plan of OUT
    applied, resolved for each record (review.resolve()) into its "review"."""
    entries: dict[str, Json] = {}
    if args.review is not None:
        if not os.path.exists(args.review):
            raise UsageError(f"--review {args.review}: no such file")
        entries = review.read_review(args.review, {rec["name"] for rec in records})
    elif args.resume:
        try:
            with open(plan_path(out), encoding="utf-8") as f:
                earlier = json.load(f)
            for rec in earlier["records"]:
                entry = rec.get("review")
                if isinstance(entry, dict) and isinstance(entry.get("decision"), str):
                    entries[rec["name"]] = {
                        k: review.decision_of(entry["decision"]) if k == "decision" else str(v)
                        for k, v in entry.items()
                        if k in ("decision", "text", "note")
                    }
        except (OSError, ValueError, KeyError, TypeError, AttributeError):
            entries = {}
    for rec in records:
        entry = entries.get(rec["name"])
        if entry and entry.get("decision"):
            folder = os.path.join(out, rec["name"])
            rec["review"] = review.resolve(
                entry,
                own_args(args.run_args, rec),
                folder,
                read_json(status_path(out, rec["name"])),
            )


def run_on_slurm(plan: Json, args: Args, todo: Sequence[int]) -> int:
    out, records = plan["out"], plan["records"]
    slots = [n for n in (args.array_limit, slurm.partition_cpus(args.partition)) if n]
    plan["tasks"] = split_tasks(
        todo, args.per_task, min(slots) if slots else None, plan.get("max_tasks")
    )
    save_plan(plan)
    python, script = entry_command() or ["python3", os.path.join(HERE, PROG)]
    tasks = range(len(plan["tasks"]))
    plan["job"] = slurm.submit(
        out, slurm.job_script(out, script, tasks, args.partition, args.array_limit, python)
    )

    save_plan(plan)
    what = f"{len(plan['tasks'])} tasks for {len(todo)} records"
    if args.no_wait:
        print(plan["job"])
        say(
            PROG,
            f"job array {plan['job']} ({what}) submitted; when it has "
            f"finished, write the summary with: {PROG} --gather -o {shlex.quote(out)}",
        )
        return 0
    say(PROG, f"job array {plan['job']} ({what}) submitted; waiting")
    progress = Progress(len(records), len(records) - len(todo))

    # Whether each record that has its result failed: a task writes it once, so each batch.json
    # is read once, not at every look.
    results: dict[int, bool] = {}

    def count() -> tuple[int, int]:
        for i in todo:
            if i not in results:
                note = read_json(status_path(out, records[i]["name"]))
                if note is not None:
                    results[i] = note.get("stage") != "done"
        return len(results), sum(results.values())

    missing = [status_path(out, records[i]["name"]) for i in todo]

    def all_written() -> bool:
        while missing and os.path.exists(missing[-1]):
            missing.pop()
        return not missing

    try:
        finished = slurm.wait_for_job(plan["job"], args.wait_limit, progress, count, all_written)
    except KeyboardInterrupt:
        finished = False
        say(PROG, "stopped waiting")
    if not finished:
        say(
            PROG,
            f"job {plan['job']} goes on; write the summary later with: {PROG} "
            f"--gather -o {shlex.quote(out)}",
        )
        return 1
    slurm.settle([status_path(out, records[i]["name"]) for i in todo])
    return finish(plan)


def main_batch(argv: Sequence[str]) -> int:
    if argv[:1] == ["--task"]:
        return task(argv)

    def options_of_run(path: str | None) -> dict[str, bool]:
        return passed_options(ask(locate_run(path), "--list-options"))

    args = parse_args(argv, options_of_run)
    if not utf8(args.out):
        raise UsageError(f"-o '{args.out}': the name is not UTF-8")
    out = os.path.abspath(args.out)
    if args.gather:
        return gather(args, out)
    if args.flatfile_columns in TABLES and run_arg(args.run_args, "--flatfile-periods") is None:
        # The layout's spectra are at its own periods: the runs compute them too.
        periods = ",".join(layout_periods(args.flatfile_columns))
        args.run_args = [*args.run_args, "--flatfile-periods", periods]
    check_modes(args, out)
    plan = make_plan(args, out)
    records = plan["records"]
    for line in plan["notes"]:
        say(PROG, line)
    os.makedirs(out, exist_ok=True)
    Lock(out, args.wait_lock)
    queued = job_still_queued(out)
    if queued:
        raise Busy(
            f"{out}: {queued} task(s) of its earlier Slurm job are still queued or "
            "running; let them finish (then --gather), or choose another -o"
        )

    # A record a person rejected (--review) is not run.
    todo = [i for i, rec in enumerate(records) if not (rec.get("review") or {}).get("reject")]
    if args.resume:
        todo = []
        for i, rec in enumerate(records):
            if (rec.get("review") or {}).get("reject"):
                continue
            why = done_reason(plan, rec)
            if why is None:
                plan["skip"].append(rec["name"])
                continue
            todo.append(i)
            if os.path.lexists(status_path(out, rec["name"])):
                say(PROG, f"{rec['name']}: running it again: {why}")
    # A record about to run has no result until its run writes one.
    for i in todo:
        try:
            os.unlink(status_path(out, records[i]["name"]))
        except FileNotFoundError:
            pass
    save_plan(plan)

    if args.plan:
        plan["tasks"] = split_tasks(todo, args.per_task or 1, None, None)
        save_plan(plan)
        for n in range(len(plan["tasks"])):
            print(n + 1)
        return 0
    if args.slurm:
        return run_on_slurm(plan, args, todo) if todo else finish(plan)
    if todo:
        try:
            run_local(plan, todo, args.jobs or len(os.sched_getaffinity(0)))
        except (KeyboardInterrupt, SystemExit) as e:
            finish(plan)
            return e.code if isinstance(e, SystemExit) and isinstance(e.code, int) else 130
    return finish(plan)


def locate_run(given: str | None) -> str:
    path = os.path.realpath(given) if given else find_program("smfreq-run")
    if not path or not (os.path.isfile(path) and os.access(path, os.X_OK)):
        raise UsageError(f"smfreq-run not found{': ' + given if given else ''}; name it with -x")
    return path


def usage_text() -> str:
    return __doc__.strip()


def main(argv: Sequence[str]) -> int:
    cleanup_on_signals()
    try:
        return main_batch(argv)
    except HelpWanted:
        print(usage_text())
        return 0
    except UsageError as e:
        say(PROG, f"{e} (see {PROG} --help)" if "--help" not in str(e) else str(e))
        return 2
    except (Busy, slurm.SlurmError, review.ReviewError) as e:
        say(PROG, str(e))
        return 1
    except ValueError as e:  # a Slurm command missing
        say(PROG, str(e))
        return 2
    except OSError as e:
        say(PROG, f"{e.filename}: {e.strerror}" if e.filename else str(e))
        return 1


def entry() -> NoReturn:
    """The command smfreq-batch (its entry script, or the command pip installs): main() of the
    command line, whose status is the exit status."""
    run_main(main)
