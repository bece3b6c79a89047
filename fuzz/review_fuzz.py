"""Mutated review files through the reader of smfreq-batch --review for a while: each file gives
decisions, which then turn into run options, or is refused with one ReviewError; anything else
(another exception, a decision the reader's own spelling does not read back) is a failure, and
the file that caused it is printed in base64.

  python3 fuzz/review_fuzz.py SECONDS [SEED]

The seeds are the files in fuzz/corpus/review; the mutations flip, insert, delete and repeat
bytes, splice two files, and put in the pieces a review file is made of (quotes, commas, line
ends, decisions, numbers at the edges of what a float holds)."""

from __future__ import annotations

import base64
import os
import random
import sys
import tempfile
import time
import traceback

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tools"))
from smfreq_tools import review  # noqa: E402

NAMES = {"site1", "site2", "=cmd", "st\u00e9"}
# fmt: off
PIECES = [
    b",", b'"', b'""', b"\n", b"\r\n", b"\r", b"\x00", b"\xef\xbb\xbf", b"\xff", b"\xc3",
    b"accept", b"reject", b"corners:", b"CORNERS:", b"0.1,20", b"0.05,0.1,20,25", b"1e308",
    b"1e999", b"nan", b"-0", b"0", b"1e-320", b"inf", b".5", b"5.", b"e5", b"site1", b"=cmd",
    b"name", b"decision", b"note", b" ", b"\t", b"'", "\u2028".encode(),
]
# fmt: on


def mutate(rng: random.Random, data: bytes, seeds: list[bytes]) -> bytes:
    b = bytearray(data)
    for _ in range(rng.randint(1, 6)):
        k = rng.randint(0, len(b))
        op = rng.randrange(6)
        if op == 0 and b:
            b[min(k, len(b) - 1)] ^= 1 << rng.randrange(8)
        elif op == 1:
            b[k:k] = rng.choice(PIECES)
        elif op == 2 and b:
            del b[k : k + rng.randint(1, 8)]
        elif op == 3 and b:
            j = rng.randint(0, len(b))
            piece = b[min(j, k) : max(j, k)][:64]
            b[k:k] = piece * rng.randint(1, 4)
        elif op == 4:
            other = rng.choice(seeds)
            j = rng.randint(0, len(other))
            b = b[:k] + bytearray(other[j:])
        else:
            b[k:k] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 4)))
    return bytes(b[:8192])


def check(path: str) -> None:
    """Reads the file; raises AssertionError (or whatever the reader lets out) on a failure."""
    try:
        rows = review.read_review(path, NAMES)
    except review.ReviewError as e:
        assert "\n" not in str(e), f"a refusal of more than one line: {e!r}"
        return
    for name, row in rows.items():
        assert name in NAMES
        decision = row["decision"]
        # What goes into a status, a summary cell or a message is one line.
        for key in ("decision", "text", "note"):
            assert not any(c in row[key] for c in "\r\n\x00"), (key, row[key])
        # The one spelling reads back as itself.
        assert review.decision_of(decision) == decision, (decision, row["text"])
        entry = dict(row)
        for args in ([], ["--filter", "butterworth"], ["--bandpass", "auto", "--snr-band", "1,2"]):
            resolved = review.resolve(entry, args, os.path.dirname(path), None)
            run_args = review.review_args(args, resolved)
            assert all(isinstance(a, str) for a in run_args)
            if resolved.get("bandpass"):
                corners = [float(c) for c in resolved["bandpass"].split(",")]
                assert len(corners) in (2, 4) and corners == sorted(corners), corners
        review.review_status(entry)


def main() -> int:
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 30.0
    rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 1)
    corpus = os.path.join(here, "corpus", "review")
    seeds = []
    for name in sorted(os.listdir(corpus)):
        with open(os.path.join(corpus, name), "rb") as f:
            seeds.append(f.read())
    runs = 0
    end = time.monotonic() + seconds
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "review.csv")
        while time.monotonic() < end:
            data = mutate(rng, rng.choice(seeds), seeds) if runs >= len(seeds) else seeds[runs]
            with open(path, "wb") as f:
                f.write(data)
            try:
                check(path)
            except Exception:  # noqa: BLE001: every other outcome is the failure looked for
                traceback.print_exc()
                print("input (base64):", base64.b64encode(data).decode())
                print("review_fuzz found a failure")
                return 1
            runs += 1
    print(f"review_fuzz: Done {runs} runs in {seconds:g} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
