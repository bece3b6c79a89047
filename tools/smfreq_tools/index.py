"""The index page of a batch folder: OUT/index.html, the event view: PGA and PSA(1 s) against
distance above one card per record of summary.csv (station, distance, magnitude, PGA, a preview).
A batch of records of several events has one such view per event (by the event's id in the
records' metadata), then the records of no event.
Every text on the page (names, statuses, numbers, errors, component names from run.json) is
HTML-escaped, and every link is a percent-encoded path inside OUT."""

from __future__ import annotations

import csv
import html
import json
import math
import os
import re
import urllib.parse

from .atomic import write_text
from .outputs import refuse_overlap
from .page import event_text
from .runfolder import (
    OLD_THUMB,
    REPORT_FILES,
    RUN_JSON,
    SUMMARY_COLUMNS,
    g4,
    read_measures,
    read_rotd,
)
from .text import Failure, cell_text

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Any, Optional, Sequence

    from .runfolder import Json

    # A record on the chart: (name, link, distance, PGA, PSA(1 s)).
    Point = tuple[str, str, float, Optional[float], Optional[float]]

# A card's picture: the page's preview (480 x 220), else the preview of a page drawn by an older
# version (a PNG of the same size), else the whole page as a PNG (report.png) made smaller.
THUMB = REPORT_FILES[1]


def finite(v: object) -> bool:
    return isinstance(v, (int, float)) and not isinstance(v, bool) and math.isfinite(v) and v > 0


def record_facts(folder: str, run: Json) -> dict[str, Any]:
    """Station, magnitude, epicentral distance (km), PGA and PSA(1 s) RotD50 of a run (with
    their unit), from run.json and its measures files; None for what the run does not have."""
    imp: Json = run["import"] if isinstance(run.get("import"), dict) else {}
    st: Json = imp["station"] if isinstance(imp.get("station"), dict) else {}
    ev: Json = imp["event"] if isinstance(imp.get("event"), dict) else {}
    dist: Json = run["distances"] if isinstance(run.get("distances"), dict) else {}
    facts: dict[str, Any] = {
        "station": " ".join(str(st[k]) for k in ("network", "code") if st.get(k)) or None,
        "magnitude": ev.get("magnitude") if finite(ev.get("magnitude")) else None,
        "mtype": str(ev.get("magnitude_type") or ""),
        "distance": dist.get("epicentral_km") if finite(dist.get("epicentral_km")) else None,
        "pga": None,
        "pga_unit": "",
        "psa1": None,
        "psa_unit": "",
    }
    files: Json = run["files"] if isinstance(run.get("files"), dict) else {}
    try:
        name = files.get("measures") or "measures.csv"
        if "/" not in name and os.path.isfile(os.path.join(folder, name)):
            table, units = read_measures(os.path.join(folder, name))
            rotd = (table.get("comp1") or {}).get("PGA RotD50", (None,))[0]
            if finite(rotd):
                facts["pga"], facts["pga_kind"] = rotd, "RotD50"
            else:
                peaks = [
                    abs(m["PGA"][0])
                    for m in table.values()
                    if finite(abs(m.get("PGA", (math.nan,))[0]))
                ]
                if peaks:
                    facts["pga"], facts["pga_kind"] = max(peaks), "largest component"
            facts["pga_unit"] = units.get("PGA", "")
        name = files.get("rotd") or "rotd.csv"
        if "/" not in name and os.path.isfile(os.path.join(folder, name)):
            curves, unit = read_rotd(os.path.join(folder, name))
            lowest: float | None = min(curves, default=None)
            z = 0.05 if 0.05 in curves else lowest

            if z is not None and "RotD50" in curves[z][1]:
                ts, ys = curves[z][0], curves[z][1]["RotD50"]
                k = min(range(len(ts)), key=lambda i: abs(ts[i] - 1.0), default=None)
                if k is not None and abs(ts[k] - 1.0) <= 0.02 and finite(ys[k]):
                    facts["psa1"], facts["psa_unit"] = ys[k], unit
    except (Failure, OSError, ValueError, KeyError, TypeError, IndexError):
        pass  # the card says what it has; the run's own page shows the file's fault
    return facts


def chart(points: Sequence[Point]) -> str:
    """An SVG chart, log-log, of PGA and PSA(1 s) RotD50 against epicentral distance: points
    [(name, url, distance, pga, psa1)]; every point links to its record's page. Only numbers and
    escaped text reach the SVG."""
    W, H, L, R, T, B = 760, 360, 70, 20, 20, 50
    xs = [p[2] for p in points]
    ys = [v for p in points for v in (p[3], p[4]) if v]
    if not xs or not ys:
        return ""

    def span(vs: Sequence[float]) -> tuple[int, int]:
        lo, hi = math.floor(math.log10(min(vs))), math.ceil(math.log10(max(vs)))
        return lo, hi if hi > lo else lo + 1

    x0, x1 = span(xs)
    y0, y1 = span(ys)

    def X(v: float) -> float:
        return L + (math.log10(v) - x0) / (x1 - x0) * (W - L - R)

    def Y(v: float) -> float:
        return H - B - (math.log10(v) - y0) / (y1 - y0) * (H - T - B)

    out = [
        f'<svg class="chart" xmlns="http://www.w3.org/2000/svg" width="{W}" height="{H}" '
        f'viewBox="0 0 {W} {H}" role="img" aria-label="PGA and PSA(1 s) RotD50 against '
        'epicentral distance">',
        f'<rect x="{L}" y="{T}" width="{W - L - R}" height="{H - T - B}" fill="none" '
        'stroke="#888"/>',
    ]
    for e in range(x0, x1 + 1):
        x = X(10.0**e)
        out.append(
            f'<line x1="{x:.1f}" y1="{T}" x2="{x:.1f}" y2="{H - B}" stroke="#ddd"/>'
            f'<text x="{x:.1f}" y="{H - B + 16}" text-anchor="middle">{10.0 ** e:g}</text>'
        )
    for e in range(y0, y1 + 1):
        y = Y(10.0**e)
        out.append(
            f'<line x1="{L}" y1="{y:.1f}" x2="{W - R}" y2="{y:.1f}" stroke="#ddd"/>'
            f'<text x="{L - 6}" y="{y + 4:.1f}" text-anchor="end">{10.0 ** e:g}</text>'
        )
    out.append(
        f'<text x="{(L + W - R) / 2}" y="{H - 10}" text-anchor="middle">epicentral '
        "distance (km)</text>"
    )
    out.append(
        f'<text transform="translate(16 {(T + H - B) / 2}) rotate(-90)" '
        'text-anchor="middle">PGA, PSA(1 s) RotD50</text>'
    )
    for name, url, d, pga, psa in points:
        for v, colour, shape in ((pga, "#1f5fa8", "circle"), (psa, "#c0392b", "rect")):
            if not v:
                continue
            x, y = X(d), Y(v)
            mark = (
                f'<circle cx="{x:.1f}" cy="{y:.1f}" r="4.5" fill="{colour}"/>'
                if shape == "circle"
                else f'<rect x="{x - 4:.1f}" y="{y - 4:.1f}" width="8" height="8" '
                f'fill="{colour}"/>'
            )
            out.append(
                f'<a href="{html.escape(url)}"><title>{html.escape(name)}: {d:.1f} km, '
                f"{g4(v)}</title>{mark}</a>"
            )
    out.append("</svg>")
    return "\n".join(out)


def short(text: str | None) -> str:
    """A number of the summary to four significant digits; anything else as it stands."""
    try:
        return g4(float(text)) if text is not None else ""
    except (TypeError, ValueError):
        return text or ""


INDEX_STYLE = """
body { font-family: sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.3em; margin-bottom: 0.2em; }
p.counts { margin-top: 0; color: #555; }
ul.records { list-style: none; padding: 0; display: flex; flex-wrap: wrap; gap: 1em; }
li.record { width: 484px; border: 1px solid #ccc; border-radius: 4px; padding: 6px; }
li.record img { max-width: 480px; height: auto; border: 1px solid #eee; display: block; }
li.record .name { font-weight: bold; margin-top: 4px; word-break: break-all; }
li.record .status { display: inline-block; padding: 0 6px; border-radius: 3px; color: #fff; }
li.done .status { background: #2e8b3a; }
li.failed .status { background: #c0392b; }
li.skipped .status { background: #888; }
li.record .noreport { width: 480px; height: 120px; background: #f6f6f6; color: #777;
  display: flex; align-items: center; justify-content: center; }
li.record .error { color: #c0392b; font-size: 0.9em; }
li.record .quality { color: #a04000; font-size: 0.9em; }
li.record .facts { font-size: 0.9em; color: #444; }
li.record .event { font-weight: bold; color: #1f3f6a; }
.event-view svg text { font-size: 12px; fill: #333; }
section.event h2 { font-size: 1.1em; margin: 1.2em 0 0.2em; color: #1f3f6a; }
.event-view .pga { color: #1f5fa8; }
.event-view .psa { color: #c0392b; }
"""

# Sorts the cards by a number each holds (data-distance, data-order); it reads nothing else.
SORT_SCRIPT = """
document.querySelectorAll("button[data-key]").forEach(function (button) {
  button.addEventListener("click", function () {
    var key = button.getAttribute("data-key");
    document.querySelectorAll("ul.records").forEach(function (list) {
      var cards = Array.prototype.slice.call(list.children);
      cards.sort(function (a, b) {
        return Number(a.getAttribute("data-" + key)) - Number(b.getAttribute("data-" + key)) ||
          Number(a.getAttribute("data-order")) - Number(b.getAttribute("data-order"));
      });
      cards.forEach(function (card) { list.appendChild(card); });
    });
  });
});
"""


def event_of(run: Json | None) -> tuple[str, str] | None:
    """(key, heading) of the event of a run's record: its id (else its origin time, else its
    name) and the words of a section's heading; None for a record of no event."""
    imp = run.get("import") if run else None
    ev = imp.get("event") if isinstance(imp, dict) else None
    if not isinstance(ev, dict):
        return None
    key = next((str(ev[k]) for k in ("id", "origin_time_utc", "name") if ev.get(k)), None)
    if key is None:
        return None
    return key, event_text(ev)


def event_view(
    points: Sequence[tuple[str, str, float, float | None, float | None, str, str]], total: int
) -> list[str]:
    """The chart of PGA and PSA(1 s) against distance of some records, with its legend; [] when
    none has a distance and measures."""
    svg = chart([p[:5] for p in points])
    if not svg:
        return []
    esc = html.escape
    units = {p[5] for p in points if p[3]} | {p[6] for p in points if p[4]}
    return [
        '<div class="event-view">',
        svg,
        '<p class="legend"><span class="pga">●</span> PGA (RotD50 of the horizontal '
        'pair) · <span class="psa">■</span> PSA(1 s) RotD50, 5 % damping'
        + (f" · in {esc(', '.join(sorted(u for u in units if u)))}" if units else "")
        + f" · {len(points)} of {total} records placed (those with a distance and "
        "measures); each point opens its page</p>",
        "</div>",
    ]


SORT_BUTTONS = [
    '<p class="sort">Order: <button type="button" data-key="distance">by distance</button> '
    '<button type="button" data-key="order">as in summary.csv</button></p>'
]


def index(out: str) -> str:
    if not os.path.isdir(out):
        raise Failure(f"{out}: no such folder")
    summary = os.path.join(out, "summary.csv")
    if not os.path.isfile(summary):
        raise Failure(f"{summary}: missing (written by smfreq-batch)")
    try:
        with open(summary, encoding="utf-8-sig", newline="") as f:
            reader = csv.DictReader(f)
            missing = [c for c in ("name", "status") if c not in (reader.fieldnames or [])]
            if missing:
                raise Failure(
                    f"{summary}: line 1: no column '{missing[0]}' "
                    f"(expected {','.join(SUMMARY_COLUMNS)})"
                )
            rows = list(reader)
    except (OSError, UnicodeDecodeError, csv.Error) as e:
        raise Failure(f"{summary}: cannot read ({e})") from e
    counts: dict[str, int] = {}
    items: list[tuple[float | None, int, str]] = []  # (distance or None, order, html)
    points: list[tuple[str, str, float, float | None, float | None, str, str]] = []
    # The event of each record (items[k] and the points of record k), and the events' headings.
    item_event: list[str | None] = []
    point_event: list[str | None] = []
    headings: dict[str, str] = {}
    esc = html.escape
    for order, r in enumerate(rows):
        name = cell_text((r.get("name") or "").strip())
        status = (r.get("status") or "").strip() or "unknown"
        counts[status] = counts.get(status, 0) + 1
        url = urllib.parse.quote(name)
        # Only a plain folder name of OUT gets links: never a path out of it.
        local = bool(name) and "/" not in name and name not in (".", "..")
        folder = os.path.join(out, name)
        has = {
            n: local and os.path.isfile(os.path.join(folder, n))
            for n in (THUMB, OLD_THUMB, "report.svg", "report.pdf", "report.png", RUN_JSON)
        }
        run = None
        if has[RUN_JSON]:
            try:
                with open(os.path.join(folder, RUN_JSON), encoding="utf-8") as f:
                    run = json.load(f)
            except (OSError, ValueError):
                run = None
        run = run if isinstance(run, dict) else None
        comps = ["", "", ""]
        c = run.get("components") if run else None
        if isinstance(c, list) and len(c) == 3:
            comps = [f"{x} " for x in c]
        facts = record_facts(folder, run) if run and status in ("done", "rejected") else {}
        event = event_of(run)
        if event:
            headings.setdefault(*event)
        item_event.append(event[0] if event else None)
        page = next(
            (f"{url}/{n}" for n in ("report.svg", "report.pdf", "report.png") if has[n]), None
        )
        css = re.sub(r"[^a-z]", "", status.lower()) or "unknown"
        dist = facts.get("distance")
        parts = [
            f'<li class="record {css}" id="{esc("record-" + url)}" data-order="{order}" '
            f'data-distance="{dist if dist is not None else 1e300:.6g}">'
        ]
        img = next((n for n in (THUMB, OLD_THUMB, "report.png") if has[n]), None)
        if img:
            size = 'width="248" height="351"' if img == "report.png" else 'width="480" height="220"'
            picture = f'<img src="{esc(url)}/{img}" alt="report page of {esc(name)}" {size}>'
            # The picture opens the page; a preview whose page is gone stands alone.
            parts.append(f'<a href="{esc(page)}">{picture}</a>' if page else picture)

        else:
            parts.append('<div class="noreport">no report page</div>')
        parts.append(f'<div class="name">{esc(name)}</div>')
        parts.append(f'<span class="status">{esc(status)}</span>')
        said = []
        if facts.get("station"):
            said.append(f"station {esc(facts['station'])}")
        if dist is not None:
            said.append(f"{dist:.1f} km")
        if facts.get("magnitude") is not None:
            said.append(
                f"M {facts['magnitude']:g}"
                + (f" ({esc(facts['mtype'])})" if facts.get("mtype") else "")
            )
        if facts.get("pga") is not None:
            said.append(
                f"PGA {g4(facts['pga'])} {esc(facts['pga_unit'])} " f"({esc(facts['pga_kind'])})"
            )
        if said:
            parts.append(f'<div class="event">{" · ".join(said)}</div>')
        # A rejected record's numbers are not the ground's: it is listed, not plotted.
        if dist is not None and status == "done" and (facts.get("pga") or facts.get("psa1")):
            point_event.append(item_event[-1])
            points.append(
                (
                    name,
                    page or f"#record-{url}",
                    dist,
                    facts["pga"],
                    facts["psa1"],
                    facts["pga_unit"],
                    facts["psa_unit"],
                )
            )
        more = []
        if r.get("nt"):
            more.append(f"nt {esc(r['nt'])}")
        if r.get("dt"):
            more.append(f"dt {esc(r['dt'])} s")
        # A component the record lacks is said once: its name and "missing", never a value.
        peaks = [
            f"{esc(comps[c - 1])}missing"
            if r.get(f"units{c}") == "missing"
            else f"{esc(comps[c - 1])}{esc(short(r.get(f'peak{c}')))} "
            f"{esc(r.get(f'units{c}') or '')}".strip()
            for c in (1, 2, 3)
            if r.get(f"peak{c}") or r.get(f"units{c}") == "missing"
        ]
        if peaks:
            more.append("peaks " + ", ".join(peaks))
        if more:
            parts.append(f'<div class="facts">{" · ".join(more)}</div>')
        if r.get("quality"):
            parts.append(f'<div class="quality">flags: {esc(r["quality"])}</div>')
        if r.get("error"):
            parts.append(f'<div class="error">{esc(r["error"])}</div>')
        links = [
            f'<a href="{esc(url)}/{n}">{n.split(".")[-1].upper()}</a>'
            for n in ("report.svg", "report.pdf", "report.png")
            if has[n]
        ]
        if has[RUN_JSON]:
            links.append(f'<a href="{esc(url)}/run.json">run.json</a>')
        if links:
            parts.append(f'<div class="links">{" · ".join(links)}</div>')
        parts.append("</li>")
        items.append((dist, order, "\n".join(parts)))

    # Nearest first; records without a distance after them, in the order of summary.csv.
    def nearest_first(keep: Sequence[int]) -> list[str]:
        chosen = sorted(
            (items[k] for k in keep), key=lambda it: (it[0] is None, it[0] or 0.0, it[1])
        )
        return ['<ul class="records">', *(it[2] for it in chosen), "</ul>"]

    title = f"smfreq batch: {os.path.basename(os.path.abspath(out))}"
    count_text = ", ".join(f"{n} {s}" for s, n in sorted(counts.items()))
    body: list[str] = []
    if len(headings) < 2:
        body += event_view(points, len(rows))
        body += SORT_BUTTONS
        body += nearest_first(range(len(items)))
    else:
        # One section per event, in the order of their first records; then the records of none.
        body += SORT_BUTTONS
        for key in [*headings, None]:
            keep = [k for k, e in enumerate(item_event) if e == key]
            if not keep:
                continue
            heading = headings[key] if key is not None else "No event"
            body.append(
                f'<section class="event"><h2>{esc(heading)}</h2>'
                f'<p class="counts">{len(keep)} record{"s" if len(keep) > 1 else ""}</p>'
            )
            body += event_view([p for p, e in zip(points, point_event) if e == key], len(keep))
            body += nearest_first(keep)
            body.append("</section>")
    document = "\n".join(
        [
            "<!DOCTYPE html>",
            '<html lang="en">',
            "<head>",
            '<meta charset="utf-8">',
            '<link rel="icon" href="data:,">',
            f"<title>{html.escape(title)}</title>",
            f"<style>{INDEX_STYLE}</style>",
            "</head>",
            "<body>",
            f"<h1>{html.escape(title)}</h1>",
            f'<p class="counts">{len(rows)} records: {html.escape(count_text) or "none"} '
            "(from summary.csv; each thumbnail opens the report page)</p>",
            *body,
            f"<script>{SORT_SCRIPT}</script>",
            "</body>",
            "</html>",
            "",
        ]
    )
    target = os.path.join(out, "index.html")
    refuse_overlap([target], [summary])
    write_text(target, document)
    return target
