"""Files written as a set: each under a temporary name made exclusively (O_EXCL) in its target's
folder, written, flushed to disk, and renamed into place only when every file of the set is
complete. On any failure, and on SIGINT or SIGTERM, the temporaries are removed and the earlier
files stay as they were."""

from __future__ import annotations

import atexit
import os
import signal

# threading's Lock itself, without the threading module's imports (a page is a short process).
from _thread import allocate_lock

from .text import Failure

TYPE_CHECKING = False
if TYPE_CHECKING:
    from types import FrameType, TracebackType
    from typing import Literal

# Temporaries of this process not yet renamed or removed, for the cleanup at exit and on signals.
_live: set[str] = set()
_lock = allocate_lock()


def _remove_live() -> None:
    with _lock:
        paths = list(_live)
        _live.clear()
    for path in paths:
        try:
            os.unlink(path)
        except OSError:
            pass


atexit.register(_remove_live)


def _on_signal(signum: int, frame: FrameType | None) -> None:
    _remove_live()
    raise SystemExit(128 + signum)


def cleanup_on_signals() -> None:
    """SIGTERM (and SIGHUP) end the program through SystemExit, so that every temporary is
    removed; SIGINT does so through KeyboardInterrupt already. Call from the main thread."""
    for sig in (signal.SIGTERM, signal.SIGHUP):
        try:
            signal.signal(sig, _on_signal)
        except (ValueError, OSError):  # not the main thread, or not settable here
            pass


def make_exclusive(folder: str, prefix: str, suffix: str) -> tuple[int, str]:
    """(descriptor, path) of a new file folder/prefix + random + suffix, created exclusively
    (O_EXCL, mode 0600, closed on exec), as tempfile.mkstemp makes it; this module does without
    tempfile, whose imports cost a page as much CPU time as drawing its preview."""
    flags = (
        os.O_RDWR
        | os.O_CREAT
        | os.O_EXCL
        | getattr(os, "O_CLOEXEC", 0)
        | getattr(os, "O_NOFOLLOW", 0)
    )
    for _ in range(100):
        path = os.path.join(folder, prefix + os.urandom(6).hex() + suffix)
        try:
            return os.open(path, flags, 0o600), path
        except FileExistsError:
            continue
    raise FileExistsError(f"{folder}: no free name for a temporary file")


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


class FileSet:
    """Use as a context manager: `with FileSet() as files: fd = files.open(path) ...;
    files.commit()`. Leaving the block without commit() removes every temporary."""

    def __init__(self) -> None:
        self.items: list[tuple[str, str]] = []  # [(temporary, target)]
        self.mode = 0o666 & ~_umask()

    def __enter__(self) -> FileSet:
        return self

    def __exit__(
        self,
        kind: type[BaseException] | None,
        value: BaseException | None,
        traceback: TracebackType | None,
    ) -> Literal[False]:
        self.discard()
        return False

    def open(self, target: str) -> tuple[int, str]:
        """A new temporary for target: (file descriptor open for writing, temporary path)."""
        folder, base = os.path.split(target)
        try:
            fd, tmp = make_exclusive(folder or ".", f".{base}.", ".tmp")
        except OSError as e:
            raise Failure(f"{target}: cannot write ({e.strerror})") from e
        with _lock:
            _live.add(tmp)
        self.items.append((tmp, target))
        return fd, tmp

    def write_text(self, target: str, text: str) -> None:
        fd, _ = self.open(target)
        with os.fdopen(fd, "w", encoding="utf-8", newline="") as f:
            f.write(text)
            f.flush()
            os.fsync(f.fileno())

    def commit(self) -> None:
        """Every temporary to disk, then each renamed over its target. A target that no rename
        can replace (a folder) stops the set before any of it is renamed."""
        for tmp, target in self.items:
            if os.path.isdir(target) and not os.path.islink(target):
                raise Failure(f"{target}: a folder stands at this name")
        for tmp, target in self.items:
            fd = os.open(tmp, os.O_RDONLY)
            try:
                os.fsync(fd)
            finally:
                os.close(fd)
            os.chmod(tmp, self.mode)
        folders = set()
        for tmp, target in self.items:
            os.replace(tmp, target)
            with _lock:
                _live.discard(tmp)
            folders.add(os.path.dirname(target) or ".")
        self.items = []
        for folder in folders:  # the renames themselves to disk
            try:
                fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
            except OSError:
                continue
            try:
                os.fsync(fd)
            except OSError:
                pass
            finally:
                os.close(fd)

    def discard(self) -> None:
        for tmp, _ in self.items:
            try:
                os.unlink(tmp)
            except OSError:
                pass
            with _lock:
                _live.discard(tmp)
        self.items = []


def write_text(path: str, text: str) -> None:
    """One text file, atomically."""
    with FileSet() as files:
        files.write_text(path, text)
        files.commit()
