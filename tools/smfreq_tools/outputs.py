"""No file a tool writes may be one it reads: every output is checked against every input by
path (links resolved) and by device and inode (hard links, bind mounts), before anything runs."""

from __future__ import annotations

import os

from .text import Failure

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Iterable


def _identity(path: str) -> tuple[int, int] | None:
    try:
        st = os.stat(path)
    except OSError:
        return None
    return (st.st_dev, st.st_ino)


def overlap(outputs: Iterable[str], inputs: Iterable[str]) -> tuple[str, str] | None:
    """The first (output, input) pair that is one file, or None. outputs and inputs are paths;
    an output that does not exist yet can still be an input by name."""
    by_path: dict[str, str] = {}
    by_id: dict[tuple[int, int], str] = {}
    for path in inputs:
        by_path.setdefault(os.path.realpath(path), path)
        ident = _identity(path)
        if ident:
            by_id.setdefault(ident, path)
    for out in outputs:
        hit = by_path.get(os.path.realpath(out))
        if hit is None:
            ident = _identity(out)
            hit = by_id.get(ident) if ident else None
        if hit is not None:
            return out, hit
    return None


def refuse_overlap(
    outputs: Iterable[str], inputs: Iterable[str], what: str = "would overwrite"
) -> None:
    """Raises Failure, one line naming both, when an output is an input."""
    found = overlap(outputs, inputs)
    if found:
        out, inp = found
        if os.path.realpath(out) == os.path.realpath(inp) and out == inp:
            raise Failure(f"{out}: {what} this input itself; rename it")
        raise Failure(f"{out}: {what} the input {inp}; rename one of them")
