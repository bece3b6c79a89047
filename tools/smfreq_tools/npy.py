"""A strict reader of the .npy files smfreq-run writes (motions.npy): version 1.0, a 2-D table
of little-endian doubles in rows. Only the header the run writes is taken, matched by a fixed
pattern (never evaluated); anything else is refused in one line naming the file."""

from __future__ import annotations

import array
import os
import re
import stat
import sys

from .text import Failure, shown

MAGIC = b"\x93NUMPY\x01\x00"
# The header of a table of doubles, `rows` rows of `columns`, as the run writes it: the data
# start at a multiple of 64 bytes after spaces and a newline.
_HEADER = re.compile(
    rb"\{'descr': '<f8', 'fortran_order': False, 'shape': \((0|[1-9][0-9]{0,14}),"
    rb" ([1-9][0-9]{0,5})\), \} *\n"
)


def read_table(path: str, columns: int) -> tuple[int, array.array[float]]:
    """(rows, values) of the .npy file at path: values an array('d') of rows x columns doubles,
    row after row, in the host's byte order."""
    try:
        with open(path, "rb") as f:
            # A file: its header, then its doubles read straight into the array (no copy of
            # a megabyte of bytes first); anything else (a pipe) read whole.
            if not stat.S_ISREG(os.fstat(f.fileno()).st_mode):
                return _table(path, f.read(), columns)
            head = f.read(10)
            if len(head) == 10 and head[:8] == MAGIC:
                head += f.read(int.from_bytes(head[8:10], "little"))
            rows = _header(path, head, columns)
            size, want = os.fstat(f.fileno()).st_size, len(head) + 8 * rows * columns
            values = array.array("d", bytes(8))
            if values.itemsize != 8:
                raise Failure(f"{path}: this Python's doubles are not 8 bytes")
            if size == want:
                values *= rows * columns
                got = f.readinto(values) if values else 0
            if size != want or got != 8 * len(values) or f.read(1):
                raise Failure(
                    f"{path}: {size} bytes, expected {want} ({rows} rows of {columns} "
                    f"doubles after a header of {len(head)} bytes)"
                )
    except OSError as e:
        raise Failure(f"{path}: cannot read ({e.strerror})") from e
    if sys.byteorder == "big":
        values.byteswap()
    return rows, values


def _header(path: str, data: bytes, columns: int) -> int:
    """The rows of the table whose file starts with data (at least its header)."""
    if len(data) < 10 or data[:8] != MAGIC:
        raise Failure(
            f"{path}: not a .npy file of version 1.0 (its first bytes are not "
            f"\\x93NUMPY\\x01\\x00)"
        )
    start = 10 + int.from_bytes(data[8:10], "little")
    head = data[10:start]
    m = _HEADER.fullmatch(head)
    if start % 64 or len(data) < start or not m or int(m.group(2)) != columns:
        got = shown(head[:100].decode("latin-1").rstrip())
        raise Failure(
            f"{path}: header {got!r} is not {{'descr': '<f8', 'fortran_order': False, "
            f"'shape': (ROWS, {columns}), }} ending at a multiple of 64 bytes"
        )
    return int(m.group(1))


def _table(path: str, data: bytes, columns: int) -> tuple[int, array.array[float]]:
    """read_table() of the whole file's bytes."""
    rows = _header(path, data, columns)
    start = 10 + int.from_bytes(data[8:10], "little")
    want = start + rows * columns * 8
    if len(data) != want:
        raise Failure(
            f"{path}: {len(data)} bytes, expected {want} ({rows} rows of {columns} "
            f"doubles after a header of {start} bytes)"
        )
    values = array.array("d")
    if values.itemsize != 8:
        raise Failure(f"{path}: this Python's doubles are not 8 bytes")
    values.frombytes(memoryview(data)[start:])
    if sys.byteorder == "big":
        values.byteswap()
    return rows, values
