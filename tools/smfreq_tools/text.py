"""Messages of the tools: one line each, with text from files and names shown, never obeyed."""

from __future__ import annotations

import csv
import io
import os
import re
import sys

# typing only for the type checker (annotations are not evaluated): a page is a short process.
TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Callable, Iterable, NoReturn, Sequence, TextIO


def shown(text: object) -> str:
    """text as it may stand on a terminal: control characters (C0, DEL, C1) and bytes that were
    not UTF-8 (surrogate escapes of file names) written as \\xNN, a backslash as \\\\."""
    out = []
    for ch in str(text):
        o = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif o < 0x20 or o == 0x7F or 0x80 <= o < 0xA0:
            out.append(f"\\x{o:02x}")
        elif 0xDC80 <= o <= 0xDCFF:  # a byte of a name that is not UTF-8
            out.append(f"\\x{o - 0xDC00:02x}")
        elif 0xD800 <= o <= 0xDFFF:
            out.append(f"\\u{o:04x}")
        else:
            out.append(ch)
    return "".join(out)


def one_line(text: object) -> str:
    """Runs of white space (line ends included) as one blank."""
    return " ".join(str(text).split())


# A cell a spreadsheet would take for a formula: its first character after any apostrophes (the
# apostrophes so that the mark below reads back unambiguously).
_FORMULA = re.compile("'*[=+\\-@\t\r]")
# A number as the runs write one (shortest decimals, C's and Python's inf and nan).
_NUMBER = re.compile(r"[+-]?(?:(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?|inf|nan)", re.ASCII)


def spreadsheet_cell(text: str) -> str:
    """A CSV cell a spreadsheet shows as text: text beginning with =, +, -, @, a tab or a carriage
    return (after any apostrophes) gets a leading apostrophe; numbers stay as they are."""
    if _FORMULA.match(text) and not _NUMBER.fullmatch(text):
        return "'" + text
    return text


def cell_text(cell: str) -> str:
    """The text of a cell written by spreadsheet_cell."""
    return cell[1:] if cell.startswith("'") and _FORMULA.match(cell, 1) else cell


def csv_table(columns: Sequence[str], rows: Iterable[dict[str, Any]]) -> str:
    """A CSV table (a header line, then one line per row; empty where a row has no value) whose
    every cell goes through spreadsheet_cell."""
    text = io.StringIO()
    writer = csv.writer(text, lineterminator="\n")
    writer.writerow([spreadsheet_cell(c) for c in columns])
    for r in rows:
        writer.writerow([spreadsheet_cell("" if r.get(c) is None else str(r[c])) for c in columns])
    return text.getvalue()


def error_line(text: str) -> str:
    """The reason in what a program printed on standard error: its last line that is neither a
    warning nor a hint in brackets (such as a pointer to --help)."""
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    reasons = [line for line in lines if "warning:" not in line and not line.startswith("(")]
    return (reasons or lines or [""])[-1]


def say(prog: str, message: str, stream: TextIO | None = None) -> None:
    """One line 'prog: message' on standard error (or stream), terminal controls escaped."""
    print(f"{prog}: {shown(message)}", file=stream or sys.stderr, flush=True)


class Failure(Exception):
    """A reason to stop, shown as one line."""


def run_main(main: Callable[[Sequence[str]], int]) -> NoReturn:
    """Runs main(argv) and exits with its status; a reader that stopped early (`| head`) ends
    the program quietly, an interrupt with status 130."""
    try:
        status = main(sys.argv[1:])
    except BrokenPipeError:
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        status = 1
    except KeyboardInterrupt:
        status = 130
    sys.exit(status)


def _edit_distance(a: str, b: str) -> int:
    """Letters to add, drop, change or swap to turn a into b (optimal string alignment)."""
    d = [[0] * (len(b) + 1) for _ in range(len(a) + 1)]
    for i in range(len(a) + 1):
        d[i][0] = i
    for j in range(len(b) + 1):
        d[0][j] = j
    for i in range(1, len(a) + 1):
        for j in range(1, len(b) + 1):
            d[i][j] = min(
                d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])
            )
            if i > 1 and j > 1 and a[i - 1] == b[j - 2] and a[i - 2] == b[j - 1]:
                d[i][j] = min(d[i][j], d[i - 2][j - 2] + 1)
    return d[len(a)][len(b)]


def near_miss(arg: str, known: Iterable[str]) -> str | None:
    """The one known long option arg is a near miss of (at most two letters added, dropped,
    changed or swapped, or arg the start of only that one), else None: the rule of the
    programs' "did you mean"."""
    if len(arg) < 3 or not arg.startswith("--") or len(arg) > 64:
        return None
    longs = [k for k in dict.fromkeys(known) if k.startswith("--") and len(k) >= 3]
    near: dict[int, list[str]] = {}
    for k in longs:
        dist = _edit_distance(arg, k)
        if dist <= 2:
            near.setdefault(dist, []).append(k)
    if near and len(near[min(near)]) == 1:
        return near[min(near)][0]
    prefixed = [k for k in longs if k.startswith(arg)]
    return prefixed[0] if len(prefixed) == 1 else None


def unknown_option(arg: str, known: Iterable[str]) -> str:
    """The programs' words for an unknown option: "unknown option '--bandpas' (did you mean
    --bandpass?)"."""
    hint = near_miss(arg, known)
    return f"unknown option '{shown(arg)}'" + (f" (did you mean {hint}?)" if hint else "")


# The exit statuses every program and tool of smfreq shares (the README's table).
EXIT_DONE = 0
EXIT_FAILED = 1  # the input was read and cannot be used, or the run failed
EXIT_USAGE = 2  # a usage error, or an input that does not exist or cannot be read


def readable(value: float | str, resolution: float) -> str:
    """A number for people: the shortest plain decimal within half of resolution of value
    (30.650000000000002 at 0.01 is '30.65'); the shortest text that reads back as value when
    resolution is not a positive finite number. Data files and run.json keep every bit."""
    v = float(value)
    if v != v or v in (float("inf"), float("-inf")):
        return repr(v)
    try:
        r = float(resolution)
    except (TypeError, ValueError):
        r = 0.0
    if not (r > 0.0) or r == float("inf") or abs(v) >= 1e17:
        return repr(v + 0.0) if v != int(v) or abs(v) >= 1e16 else str(int(v))
    for decimals in range(18):
        text = f"{v:.{decimals}f}"
        back = float(text)
        if abs(back - v) <= r / 2:
            return "0" if back == 0.0 else text
    return repr(v)


def readable_interval(value: float | str) -> str:
    """A sampling interval or a length, to a millionth of itself."""
    return readable(value, abs(float(value)) * 1e-6)


def filter_words(agency_filter: Any) -> str:
    """An agency's filter (agency_filter of the import metadata) in words, as smfreq-import's
    summary says it: 'band-pass 0.05–0.1 Hz to 23–25 Hz ramps', 'band-pass 0.1 to 25 Hz',
    'high-pass 0.2 Hz (butterworth, order 2)'; '' for none or a form not known here."""
    if not isinstance(agency_filter, dict):
        return ""

    def num(x: object) -> bool:
        return isinstance(x, (int, float)) and not isinstance(x, bool)

    def pair(key: str) -> bool:
        p = agency_filter.get(key)
        return isinstance(p, list) and len(p) == 2 and all(num(x) for x in p)

    hz = readable_interval
    if pair("highpass_ramp_hz") and pair("lowpass_ramp_hz"):
        h, lo = agency_filter["highpass_ramp_hz"], agency_filter["lowpass_ramp_hz"]
        return f"band-pass {hz(h[0])}–{hz(h[1])} Hz to {hz(lo[0])}–{hz(lo[1])} Hz ramps"
    hp: Any = agency_filter.get("highpass_hz")
    lp: Any = agency_filter.get("lowpass_hz")

    if num(hp) and num(lp):
        text = f"band-pass {hz(hp)} to {hz(lp)} Hz"
    elif num(hp):
        text = f"high-pass {hz(hp)} Hz"
    elif num(lp):
        text = f"low-pass {hz(lp)} Hz"
    else:
        return ""
    more = []
    if isinstance(agency_filter.get("type"), str) and agency_filter["type"]:
        more.append(agency_filter["type"])
    if num(agency_filter.get("order")):
        more.append(f"order {hz(agency_filter['order'])}")
    return f"{text} ({', '.join(more)})" if more else text
