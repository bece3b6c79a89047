"""smfreq: strong-motion records in the frequency domain, with the programs' own code.

The types of the module built from smfreq_module.cpp, for editors and mypy. Arrays are float64
and read-only; bad input raises ValueError with the line the programs print."""

from __future__ import annotations

import os
from typing import Any, Iterable, Sequence

import numpy as np
import numpy.typing as npt
import pandas

_Path = str | os.PathLike[str]
_Array = npt.NDArray[np.float64]
# A list of values as the options take it: numbers, or the option's own text ("1,2,3,4").
_Values = Sequence[float] | npt.ArrayLike | str
# Each quality flag as run.json's "quality" holds it: {code, component, words}.
_Flags = list[dict[str, Any]]

class Record:
    """A three-component record (comp1, comp2, comp3)."""

    @property
    def t(self) -> _Array: ...
    @property
    def acc(self) -> _Array: ...
    @property
    def dt(self) -> float: ...
    @property
    def n(self) -> int: ...
    @property
    def names(self) -> list[str]: ...
    @property
    def units(self) -> str: ...
    @property
    def meta(self) -> dict[str, Any] | None: ...
    @property
    def path(self) -> str | None: ...
    def write(self, path: _Path) -> None: ...
    @staticmethod
    def from_arrays(
        acc: npt.ArrayLike,
        dt: float,
        names: Sequence[str] = ["comp1", "comp2", "comp3"],
        units: str = "gal",
        meta: dict[str, Any] | None = None,
    ) -> Record: ...

class Run:
    """The result of run(): the values behind smfreq-run's files."""

    @property
    def freq(self) -> _Array: ...
    @property
    def amp(self) -> _Array: ...
    @property
    def t(self) -> _Array: ...
    @property
    def out(self) -> _Array: ...
    @property
    def nf(self) -> int: ...
    @property
    def peaks(self) -> list[dict[str, Any]]: ...
    @property
    def settings(self) -> dict[str, Any]: ...
    @property
    def status(self) -> str: ...
    @property
    def processing(self) -> dict[str, Any] | None: ...
    @property
    def quality(self) -> _Flags: ...
    @property
    def record(self) -> Record: ...
    def write(self, folder: _Path) -> None: ...

class Measures:
    """The measures of smfreq-run --measures: arrays, and the files' texts."""

    @property
    def values(self) -> dict[str, _Array]: ...
    @property
    def files(self) -> dict[str, str]: ...
    @property
    def quality(self) -> _Flags: ...
    def to_pandas(self) -> dict[str, pandas.DataFrame]: ...
    def table(self) -> pandas.DataFrame: ...
    # Each array of `values` is an attribute too: m.pga is m.values["pga"].
    def __getattr__(self, arg0: str) -> _Array: ...

def file_kinds() -> dict[str, tuple[str, str]]: ...
def group_files(paths: Sequence[str]) -> list[dict[str, Any]]: ...
def distances(
    event_lat: float,
    event_lon: float,
    depth_km: float | None,
    station_lat: float,
    station_lon: float,
) -> dict[str, float | None] | None: ...
def read_record(path: _Path) -> Record: ...
def import_files(paths: Iterable[_Path], **kwargs: Any) -> Record: ...
def run(
    record: Record,
    bandpass: _Values | None = None,
    output: str = "acc",
    window: _Values | None = None,
    skip: int = 0,
    flip: Sequence[int] | str | None = (),
    name: str | None = None,
    pad: float | str | None = None,
    filter: str | None = None,
    *,
    processing: str | None = None,
    dead_channels: bool = False,
    snr_threshold: float | None = None,
    snr_band: _Values | None = None,
    keep_rejected: bool = False,
) -> Run: ...
def measures(run_or_record: Run | Record, **kwargs: Any) -> Measures: ...
def response_spectrum(
    acc: npt.ArrayLike,
    dt: float,
    periods: _Values,
    damping: float = 0.05,
    steps: str = "substeps",
) -> dict[str, _Array]: ...
def rotd(
    acc_h1: npt.ArrayLike,
    acc_h2: npt.ArrayLike,
    dt: float,
    periods: _Values,
    damping: float = 0.05,
    percentiles: _Values = [50.0, 100.0],
    step: float = 1.0,
    steps: str = "substeps",
) -> dict[str, _Array]: ...
def konno_ohmachi(
    freq: npt.ArrayLike, amp: npt.ArrayLike, centres: npt.ArrayLike, b: float = 20.0
) -> _Array: ...
def arias(acc: npt.ArrayLike, dt: float, units: str = "gal") -> float: ...
def significant_duration(
    acc: npt.ArrayLike, dt: float, start: float = 0.05, end: float = 0.95
) -> float | None: ...
def render_rows(kind: str, rows: npt.ArrayLike) -> str: ...
