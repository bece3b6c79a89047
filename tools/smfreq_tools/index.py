"""The index page of a batch folder: OUT/index.html, one thumbnail per record of summary.csv.
Every text on the page (names, statuses, numbers, errors, component names from run.json) is
HTML-escaped, and every link is a percent-encoded path inside OUT."""

import csv
import html
import json
import os
import re
import urllib.parse

from .atomic import write_text
from .outputs import refuse_overlap
from .runfolder import RUN_JSON, SUMMARY_COLUMNS, g4
from .text import Failure


def short(text):
    """A number of the summary to four significant digits; anything else as it stands."""
    try:
        return g4(float(text))
    except (TypeError, ValueError):
        return text or ""


INDEX_STYLE = """
body { font-family: sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.3em; margin-bottom: 0.2em; }
p.counts { margin-top: 0; color: #555; }
ul.records { list-style: none; padding: 0; display: flex; flex-wrap: wrap; gap: 1em; }
li.record { width: 260px; border: 1px solid #ccc; border-radius: 4px; padding: 6px; }
li.record img { width: 248px; height: 351px; border: 1px solid #eee; display: block; }
li.record .name { font-weight: bold; margin-top: 4px; word-break: break-all; }
li.record .status { display: inline-block; padding: 0 6px; border-radius: 3px; color: #fff; }
li.done .status { background: #2e8b3a; }
li.failed .status { background: #c0392b; }
li.skipped .status { background: #888; }
li.record .noreport { width: 248px; height: 120px; background: #f6f6f6; color: #777;
  display: flex; align-items: center; justify-content: center; }
li.record .error { color: #c0392b; font-size: 0.9em; }
li.record .quality { color: #a04000; font-size: 0.9em; }
li.record .facts { font-size: 0.9em; color: #444; }
"""


def index(out):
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
                raise Failure(f"{summary}: line 1: no column '{missing[0]}' "
                              f"(expected {','.join(SUMMARY_COLUMNS)})")
            rows = list(reader)
    except (OSError, UnicodeDecodeError, csv.Error) as e:
        raise Failure(f"{summary}: cannot read ({e})") from e
    counts = {}
    items = []
    for r in rows:
        name = (r.get("name") or "").strip()
        status = (r.get("status") or "").strip() or "unknown"
        counts[status] = counts.get(status, 0) + 1
        esc = html.escape
        url = urllib.parse.quote(name)
        # Only a plain folder name of OUT gets links: never a path out of it.
        local = bool(name) and "/" not in name and name not in (".", "..")
        folder = os.path.join(out, name)
        has = {ext: local and os.path.isfile(os.path.join(folder, f"report.{ext}"))
               for ext in ("png", "svg", "pdf", "json")}
        has["json"] = local and os.path.isfile(os.path.join(folder, RUN_JSON))
        comps = ["", "", ""]
        if has["json"]:
            try:
                with open(os.path.join(folder, RUN_JSON), encoding="utf-8") as f:
                    c = json.load(f).get("components")
                if isinstance(c, list) and len(c) == 3:
                    comps = [f"{x} " for x in c]
            except (OSError, ValueError, AttributeError):
                pass
        css = re.sub(r"[^a-z]", "", status.lower()) or "unknown"
        parts = [f'<li class="record {css}" id="{esc("record-" + url)}">']
        if has["png"]:
            parts.append(f'<a href="{esc(url)}/report.png"><img src="{esc(url)}/report.png" '
                         f'alt="report page of {esc(name)}" width="248" height="351"></a>')
        else:
            parts.append('<div class="noreport">no report page</div>')
        parts.append(f'<div class="name">{esc(name)}</div>')
        parts.append(f'<span class="status">{esc(status)}</span>')
        facts = []
        if r.get("nt"):
            facts.append(f"nt {esc(r['nt'])}")
        if r.get("dt"):
            facts.append(f"dt {esc(r['dt'])} s")
        # A component the record lacks is said once: its name and "missing", never a value.
        peaks = [f"{esc(comps[c - 1])}missing" if r.get(f"units{c}") == "missing" else
                 f"{esc(comps[c - 1])}{esc(short(r.get(f'peak{c}')))} "
                 f"{esc(r.get(f'units{c}') or '')}".strip()
                 for c in (1, 2, 3) if r.get(f"peak{c}") or r.get(f"units{c}") == "missing"]
        if peaks:
            facts.append("peaks " + ", ".join(peaks))
        if facts:
            parts.append(f'<div class="facts">{" · ".join(facts)}</div>')
        if r.get("quality"):
            parts.append(f'<div class="quality">flags: {esc(r["quality"])}</div>')
        if r.get("error"):
            parts.append(f'<div class="error">{esc(r["error"])}</div>')
        links = [f'<a href="{esc(url)}/report.{ext}">{ext.upper()}</a>'
                 for ext in ("png", "svg", "pdf") if has[ext]]
        if has["json"]:
            links.append(f'<a href="{esc(url)}/run.json">run.json</a>')
        if links:
            parts.append(f'<div class="links">{" · ".join(links)}</div>')
        parts.append("</li>")
        items.append("\n".join(parts))
    title = f"smfreq batch: {os.path.basename(os.path.abspath(out))}"
    count_text = ", ".join(f"{n} {s}" for s, n in sorted(counts.items()))
    page = "\n".join([
        "<!DOCTYPE html>", '<html lang="en">', "<head>", '<meta charset="utf-8">',
        '<link rel="icon" href="data:,">', f"<title>{html.escape(title)}</title>",
        f"<style>{INDEX_STYLE}</style>", "</head>", "<body>",
        f"<h1>{html.escape(title)}</h1>",
        f'<p class="counts">{len(rows)} records: {html.escape(count_text) or "none"} '
        '(from summary.csv; each thumbnail opens the report page)</p>',
        '<ul class="records">', *items, "</ul>", "</body>", "</html>", ""])
    target = os.path.join(out, "index.html")
    refuse_overlap([target], [summary])
    write_text(target, page)
    return target


