#!/usr/bin/env python3
"""Loads a batch folder's index.html in headless chromium over a local HTTP server and checks it.

  browse.py OUT NAME... [--screenshot FILE] [--chart N]

Passes when the page loads with no request that fails and no console error, the page shows each
NAME, every image the page holds was fetched by the browser, and every link and image address of
the page, as the browser rendered it, resolves to a file. With --chart N, the event view's chart is there with N points, each a link.
Exit 0 pass, 1 fail, 77 no chromium.
Every wait is bounded.
"""

import html.parser
import http.server
import shutil
import subprocess
import sys
import tempfile
import threading
import urllib.error
import urllib.parse
import urllib.request

BROWSER_SECONDS = 90


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.hrefs, self.srcs, self.names, self._in_name = [], [], [], False
        self.charts, self.points, self._in_chart = 0, 0, False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "svg" and a.get("class") == "chart":
            self.charts += 1
            self._in_chart = True
        if tag == "a" and "href" in a:
            self.hrefs.append(a["href"])
            self.points += self._in_chart
        if tag == "img" and "src" in a:
            self.srcs.append(a["src"])
        self._in_name = tag == "div" and a.get("class") == "name"

    def handle_endtag(self, tag):
        if tag == "svg":
            self._in_chart = False

    def handle_data(self, data):
        if self._in_name:
            self.names.append(data)
            self._in_name = False


def main(argv):
    shot, points = None, None
    if "--chart" in argv:
        k = argv.index("--chart")
        points = int(argv[k + 1])
        argv = argv[:k] + argv[k + 2 :]
    if "--screenshot" in argv:
        k = argv.index("--screenshot")
        shot = argv[k + 1]
        argv = argv[:k] + argv[k + 2 :]
    out, names = argv[0], argv[1:]
    browser = shutil.which("chromium") or shutil.which("chromium-browser")
    if not browser:
        print("chromium is not installed (Debian package chromium): skipped")
        return 77

    log = []

    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *a, **k):
            super().__init__(*a, directory=out, **k)

        def log_message(self, fmt, *args):
            pass

        def log_request(self, code="-", size="-"):
            log.append((urllib.parse.unquote(self.path), int(code) if str(code).isdigit() else 0))

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.timeout = 5
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = f"http://127.0.0.1:{server.server_address[1]}/"
    failures = []
    try:
        with tempfile.TemporaryDirectory() as profile:
            flags = [
                browser,
                "--headless",
                "--no-sandbox",
                "--disable-gpu",
                "--disable-quic",
                "--no-first-run",
                "--disable-background-networking",
                "--disable-component-update",
                "--disable-sync",
                f"--user-data-dir={profile}",
                "--enable-logging=stderr",
                "--v=0",
                "--window-size=1300,1000",
            ]
            try:
                res = subprocess.run(
                    flags + ["--dump-dom", base + "index.html"],
                    capture_output=True,
                    text=True,
                    timeout=BROWSER_SECONDS,
                    check=False,
                )
                if shot:
                    subprocess.run(
                        flags + [f"--screenshot={shot}", base + "index.html"],
                        capture_output=True,
                        timeout=BROWSER_SECONDS,
                        check=False,
                    )
            except subprocess.TimeoutExpired:
                print(f"FAIL: chromium did not finish within {BROWSER_SECONDS} s")
                return 1
        dom = res.stdout
        if res.returncode != 0 or "<html" not in dom:
            tail = res.stderr.strip().splitlines()[-3:]
            print(f"FAIL: chromium status {res.returncode}, no page: {' | '.join(tail)}")
            return 1
        # Console messages and failed loads that chromium reports while loading the page.
        for line in res.stderr.splitlines():
            if ":CONSOLE(" in line or "Failed to load resource" in line:
                failures.append(f"browser console: {line.strip()}")
        page = Page()
        page.feed(dom)
        for n in names:
            if n not in page.names:
                failures.append(f"record {n!r} is not shown (shown: {page.names})")
        if not page.srcs:
            failures.append("the page shows no thumbnail")
        if points is not None and (page.charts != 1 or page.points != points):
            failures.append(
                f"{page.charts} charts with {page.points} points, expected 1 chart "
                f"with {points}"
            )
        fetched = {p for p, code in log if code == 200}
        for path, code in log:
            if code >= 400:
                failures.append(f"the browser's request for {path} got status {code}")
        for src in page.srcs:
            path = urllib.parse.unquote(
                urllib.parse.urlparse(urllib.parse.urljoin(base + "index.html", src)).path
            )
            if path not in fetched:
                failures.append(f"thumbnail {src} was not loaded by the browser")
        for ref in page.hrefs + page.srcs:
            url = urllib.parse.urljoin(base + "index.html", ref)
            try:
                with urllib.request.urlopen(url, timeout=10) as r:
                    if r.status != 200 or not r.read():
                        failures.append(f"link {ref} gives status {r.status} or nothing")
            except urllib.error.URLError as e:
                failures.append(f"link {ref} does not resolve ({e})")
    finally:
        server.shutdown()
        server.server_close()
    for f in failures:
        print(f"FAIL: {f}")
    print(
        f"{len(page.names)} records shown, {len(page.srcs)} thumbnails, {page.points} points, "
        f"{len(page.hrefs)} links checked"
    )
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
