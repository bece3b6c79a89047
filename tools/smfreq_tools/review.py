"""The decisions a person wrote into a batch's review.csv (smfreq-batch --review FILE): read from
the file, checked row by row, and turned into the options each record runs with.

A decision is one of:
  (empty)                    nothing to change;
  accept                     the record is used: a record that a check rejected runs again with
                             smfreq-run --keep-rejected (a record that was done stays as it is);
  reject                     the record is not used: it is not run, and its status is
                             "rejected: review (NOTE)";
  corners:FC_HP,FC_LP        the record runs again with these corners (Hz) in place of those its
                             SNR chose: --bandpass FC_HP,FC_LP with the Butterworth filter, or the
                             trapezoid FC_HP/2,FC_HP,FC_LP,1.25 FC_LP (at most the Nyquist
                             frequency) that --bandpass auto builds;
  corners:FL1,FL2,FH1,FH2    the same with the four corners of the trapezoid.
Case and blanks around a decision do not matter."""

from __future__ import annotations

import csv
import math
import os
import re
import stat

from .runfolder import RUN_JSON, read_json, rejection
from .text import cell_text, one_line

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Collection, Sequence

    from .runfolder import Json

# A review file of 100 000 records is about 20 MB; anything far larger is no review file.
SIZE_LIMIT = 64 * 1024 * 1024
# A note becomes part of a record's status ("rejected: review (NOTE)"): one line of words.
NOTE_LIMIT = 1000
# The highest corner taken (Hz): well above any record's Nyquist frequency.
CORNER_LIMIT = 1e5
# The options of smfreq-run that say how the corners are chosen, dropped when a person gives them.
BAND_OPTIONS = ("--bandpass", "--snr-threshold", "--snr-band")

ACCEPT, REJECT, CORNERS = "accept", "reject", "corners:"
FORMS = "accept, reject, corners:FC_HP,FC_LP or corners:FL1,FL2,FH1,FH2 (or empty)"
_CONTROL = re.compile("[\x00-\x1f\x7f]")
_NUMBER = re.compile(r"(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d{1,3})?", re.ASCII)


class ReviewError(Exception):
    """A review file that cannot be used: one line naming the file and line, status 1."""


def _shown(text: str) -> str:
    """text for a message: one line, at most 60 characters."""
    text = one_line(text)
    return text if len(text) <= 60 else text[:57] + "..."


def corners_of(text: str) -> list[float] | str:
    """The corners of corners:..., or why they are none."""
    cells = [c.strip() for c in text.split(",")]
    if len(cells) not in (2, 4):
        return f"'{_shown(text)}' is not two corners FC_HP,FC_LP or four FL1,FL2,FH1,FH2"
    values = []
    for c in cells:
        if not _NUMBER.fullmatch(c):
            return f"'{_shown(c)}' is not a frequency in Hz"
        v = float(c)
        if not (math.isfinite(v) and v <= CORNER_LIMIT):
            return f"'{_shown(c)}' Hz is out of range (at most {CORNER_LIMIT:g})"
        values.append(v)
    if len(values) == 2 and not values[0] < values[1]:
        return f"'{_shown(text)}': FC_HP must be below FC_LP"
    if len(values) == 4 and not (values[0] <= values[1] < values[2] <= values[3]):
        return f"'{_shown(text)}': the corners must be FL1 <= FL2 < FH1 <= FH2"
    if values[-1] <= 0:
        return f"'{_shown(text)}': the low-pass corner must be above 0"
    return values


def decision_of(text: str) -> str:
    """The decision in a cell, in its one spelling (corners as Python writes the numbers);
    ValueError naming what is wrong."""
    word = text.strip().lower()
    if word in ("", ACCEPT, REJECT):
        return word
    if word.startswith(CORNERS):
        corners = corners_of(word[len(CORNERS) :])
        if isinstance(corners, str):
            raise ValueError(corners)
        return CORNERS + ",".join(repr(c) for c in corners)
    raise ValueError(f"the decision '{_shown(text)}' is none of {FORMS}")


def _read_text(path: str) -> str:
    try:
        # Opened without waiting (a FIFO's open would wait for a writer for ever) and judged by
        # what was opened, not by the name.
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0))
        try:
            regular = stat.S_ISREG(os.fstat(fd).st_mode)
        except OSError:
            os.close(fd)
            raise
        if not regular:
            os.close(fd)
            raise ReviewError(f"{path}: not a regular file")
        with open(fd, "rb") as f:
            data = f.read(SIZE_LIMIT + 1)
    except OSError as e:
        raise ReviewError(f"{path}: cannot read ({e.strerror})") from e
    if len(data) > SIZE_LIMIT:
        raise ReviewError(f"{path}: larger than {SIZE_LIMIT // (1024 * 1024)} MiB; no review file")
    try:
        return data.decode("utf-8-sig")
    except UnicodeDecodeError as e:
        line = data[: e.start].count(b"\n") + 1
        raise ReviewError(f"{path} line {line}: not UTF-8 text") from None


def read_review(path: str, names: Collection[str]) -> dict[str, dict[str, str]]:
    """{name: {"decision", "text", "note"}} of each row of the review file at path: the decision
    in its one spelling (decision_of()), the cell as the person wrote it, and the note. Every
    name must be one of names, once; a row that cannot be read is a ReviewError naming its
    line."""
    text = _read_text(path)
    reader = csv.reader(text.splitlines(keepends=True))
    rows: dict[str, dict[str, str]] = {}
    try:
        header = next(reader, None)
        columns = [one_line(c) for c in header or []]
        if "name" not in columns or "decision" not in columns:
            raise ReviewError(
                f"{path} line 1: no 'name' and 'decision' columns (the first line of a "
                "batch's review.csv)"
            )
        at = {c: columns.index(c) for c in ("name", "decision", "note") if c in columns}
        for cells in reader:
            line = reader.line_num
            if not any(c.strip() for c in cells):
                continue
            if len(cells) > len(columns):
                raise ReviewError(
                    f"{path} line {line}: {len(cells)} cells where the first line names "
                    f"{len(columns)} (a comma in a note needs the note in double quotes)"
                )

            def cell(column: str) -> str:
                k = at.get(column)
                return cell_text(cells[k]) if k is not None and k < len(cells) else ""

            name = cell("name")
            if name not in names:
                raise ReviewError(
                    f"{path} line {line}: '{_shown(name)}' is no record of this batch"
                )
            if name in rows:
                raise ReviewError(f"{path} line {line}: '{_shown(name)}' has a row above already")
            try:
                decision = decision_of(cell("decision"))
            except ValueError as e:
                raise ReviewError(f"{path} line {line} ({_shown(name)}): {e}") from None
            note = _CONTROL.sub("\ufffd", one_line(cell("note")))
            if len(note) > NOTE_LIMIT:
                raise ReviewError(
                    f"{path} line {line} ({_shown(name)}): a note of {len(note)} characters "
                    f"(at most {NOTE_LIMIT})"
                )
            rows[name] = {"decision": decision, "text": one_line(cell("decision")), "note": note}
    except csv.Error as e:
        raise ReviewError(f"{path} line {reader.line_num}: {e}") from None
    return rows


def _option(args: Sequence[str], option: str) -> str | None:
    value = None
    for k, a in enumerate(args[:-1]):
        if a == option:
            value = args[k + 1]
    return value


def butterworth(args: Sequence[str]) -> bool:
    """Whether a run with these options filters with Butterworth slopes (else the trapezoid)."""
    kind = _option(args, "--filter")
    if kind is not None:
        return kind.startswith("butterworth")
    return _option(args, "--processing") == "auto"


def trapezoid(corners: list[float], dt: Any) -> list[float]:
    """The trapezoid of a pair of corners, as --bandpass auto builds it: FC_HP/2, FC_HP, FC_LP,
    1.25 FC_LP (at most the Nyquist frequency of the record's dt, when known)."""
    top = 1.25 * corners[1]
    if isinstance(dt, (int, float)) and not isinstance(dt, bool) and dt > 0:
        top = min(top, 0.5 / dt)
    return [0.5 * corners[0], corners[0], corners[1], max(top, corners[1])]


def resolve(entry: dict[str, str], args: Sequence[str], folder: str, kept: Json | None) -> Json:
    """What a record's decision does to its run, for the plan: {"decision", "text", "note"} and
    "reject" (not run), "keep_rejected" (--keep-rejected) or "bandpass" (its corners). args: the
    record's run options; folder: its folder; kept: its batch.json (None when it has none)."""
    review: Json = dict(entry)
    decision = entry["decision"]
    if decision == REJECT:
        review["reject"] = True
    elif decision == ACCEPT:
        # Rejected by a check, or kept by an accept already: --keep-rejected; a record that was
        # done runs with the options it had.
        earlier = kept.get("run_args") if kept else None
        info = read_json(os.path.join(folder, RUN_JSON)) or {}
        if rejection(info) or (isinstance(earlier, list) and "--keep-rejected" in earlier):
            review["keep_rejected"] = True
    elif decision.startswith(CORNERS):
        corners = [float(c) for c in decision[len(CORNERS) :].split(",")]
        if len(corners) == 2 and not butterworth(args):
            info = read_json(os.path.join(folder, RUN_JSON)) or {}
            corners = trapezoid(corners, info.get("dt"))
        review["bandpass"] = ",".join(repr(c) for c in corners)
    return review


def review_args(args: Sequence[str], review: Json | None) -> list[str]:
    """A record's run options with its decision applied (resolve()): the corners given in place
    of the options that choose them, and --keep-rejected."""
    args = list(args)
    if not review:
        return args
    if review.get("bandpass"):
        kept = []
        k = 0
        while k < len(args):
            if args[k] in BAND_OPTIONS and k + 1 < len(args):
                k += 2
                continue
            kept.append(args[k])
            k += 1
        args = [*kept, "--bandpass", str(review["bandpass"])]
    if review.get("keep_rejected") and "--keep-rejected" not in args:
        args.append("--keep-rejected")
    return args


def review_status(review: Json | None) -> str | None:
    """The error cell of a record a person rejected ("review (NOTE)"), or None."""
    if not review or not review.get("reject"):
        return None
    return f"review ({review.get('note') or 'no note'})"
