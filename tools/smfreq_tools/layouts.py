"""The flatfile of a batch under the column names and units of two published flatfiles that ground
motion modellers load with existing readers: `esm` (the ESM 2018 flatfile) and `ngaw2` (the
NGA-West2 flatfile of RotD50). docs/flatfile.md maps every column to the program's own.

A layout's row is made from the row of the program's own layout (flatfile.py) and the cells a
record adds for the layouts alone (flatfile.layout_cells): the same numbers, converted from the
record's units to the layout's. Where the layout has a column this program does not compute (or
whose unit it cannot state), the cell is empty, never a zero or the -999 some files use."""

from __future__ import annotations

import functools
import re

TYPE_CHECKING = False
if TYPE_CHECKING:
    from typing import Callable

    Row = dict[str, str]

LAYOUTS = ("smfreq", "esm", "ngaw2")

# The damping ratio of both layouts' spectra.
DAMPING = 0.05

# The periods of the layouts' spectra, as their column names write them.
ESM_PERIODS = (
    "0_010 0_025 0_040 0_050 0_070 0_100 0_150 0_200 0_250 0_300 0_350 0_400 0_450 0_500 0_600 "
    "0_700 0_750 0_800 0_900 1_000 1_200 1_400 1_600 1_800 2_000 2_500 3_000 3_500 4_000 4_500 "
    "5_000 6_000 7_000 8_000 9_000 10_000"
).split()
NGAW2_PERIODS = (
    "0.010 0.020 0.022 0.025 0.029 0.030 0.032 0.035 0.036 0.040 0.042 0.044 0.045 0.046 0.048 "
    "0.050 0.055 0.060 0.065 0.067 0.070 0.075 0.080 0.085 0.090 0.095 0.100 0.110 0.120 0.130 "
    "0.133 0.140 0.150 0.160 0.170 0.180 0.190 0.200 0.220 0.240 0.250 0.260 0.280 0.290 0.300 "
    "0.320 0.340 0.350 0.360 0.380 0.400 0.420 0.440 0.450 0.460 0.480 0.500 0.550 0.600 0.650 "
    "0.667 0.700 0.750 0.800 0.850 0.900 0.950 1.000 1.100 1.200 1.300 1.400 1.500 1.600 1.700 "
    "1.800 1.900 2.000 2.200 2.400 2.500 2.600 2.800 3.000 3.200 3.400 3.500 3.600 3.800 4.000 "
    "4.200 4.400 4.600 4.800 5.000 5.500 6.000 6.500 7.000 7.500 8.000 8.500 9.000 9.500 10.000 "
    "11.000 12.000 13.000 14.000 15.000 20.000"
).split()


def layout_periods(layout: str) -> list[str]:
    """The periods of a layout's spectra, in s, as decimals (0.01 for ESM's T0_010)."""
    texts = ESM_PERIODS if layout == "esm" else NGAW2_PERIODS
    return [repr(float(t.replace("_", "."))) for t in texts]


# Every period of either layout: the periods whose spectra a record keeps for them.
PERIODS = frozenset(
    [float(t.replace("_", ".")) for t in ESM_PERIODS] + [float(t) for t in NGAW2_PERIODS]
)

# One unit of the record's acceleration, velocity or displacement in cm/s^2, cm/s or cm.
TO_CM = {
    "gal": 1.0,
    "cm/s": 1.0,
    "cm": 1.0,
    "m/s2": 100.0,
    "m/s": 100.0,
    "m": 100.0,
    "g": 980.665,
    "g*s": 980.665,
    "g*s2": 980.665,
}
# Standard gravity in cm/s^2 (docs/methods.md).
G_CM = 980.665
# The acceleration units and what one of them is in g.
TO_G = {"gal": ("/", G_CM), "m/s2": ("/", 9.80665), "g": ("*", 1.0)}

# The ESM 2018 columns of the event, the station and the record, in the file's order.
ESM_META = (
    "event_id event_time ISC_ev_id USGS_ev_id INGV_ev_id EMSC_ev_id ev_nation_code ev_latitude "
    "ev_longitude ev_depth_km ev_hyp_ref fm_type_code ML ML_ref Mw Mw_ref Ms Ms_ref EMEC_Mw "
    "EMEC_Mw_type EMEC_Mw_ref event_source_id es_strike es_dip es_rake es_strike_dip_rake_ref "
    "es_z_top es_z_top_ref es_length es_width es_geometry_ref network_code station_code "
    "location_code instrument_code sensor_depth_m proximity_code housing_code installation_code "
    "st_nation_code st_latitude st_longitude st_elevation ec8_code ec8_code_method ec8_code_ref "
    "vs30_m_sec vs30_ref vs30_calc_method vs30_meas_type slope_deg vs30_m_sec_WA epi_dist epi_az "
    "JB_dist rup_dist Rx_dist Ry0_dist instrument_type_code late_triggered_flag_01 U_channel_code "
    "U_azimuth_deg V_channel_code V_azimuth_deg W_channel_code U_hp V_hp W_hp U_lp V_lp W_lp"
).split()
# The ESM components: U, V (the horizontals) and W (the vertical), then the pair's rotated ones.
ESM_COMPONENTS = ("U", "V", "W", "rotD50", "rotD100", "rotD00")
ESM_SCALARS = ("pga", "pgv", "pgd", "T90", "housner", "CAV", "ia")

# The NGA-West2 columns before the peaks, in the file's order ("Station ID  No." has two blanks).
NGAW2_META = [
    "Record Sequence Number",
    "EQID",
    "Earthquake Name",
    "YEAR",
    "MODY",
    "HRMN",
    "Station Name",
    "Station Sequence Number",
    "Station ID  No.",
    "Earthquake Magnitude",
    "Magnitude Type",
    "Magnitude Uncertainty: Kagan Model",
    "Magnitude Uncertainty: Statistical",
    "Magnitude Sample Size",
    "Magnitude Uncertainty: Study Class",
    "Mo (dyne.cm)",
    "Strike (deg)",
    "Dip (deg)",
    "Rake Angle (deg)",
    "Mechanism Based on Rake Angle",
    "P-plunge (deg)",
    "P-trend (deg)",
    "T-plunge (deg)",
    "T-trend (deg)",
    "Hypocenter Latitude (deg)",
    "Hypocenter Longitude (deg)",
    "Hypocenter Depth (km)",
    "Coseismic Surface Rupture: 1=Yes; 0=No;    -999=Unknown",
    "Coseismic Surface Rupture (Including Inferred)",
    "Basis for Inference of Surface Rupture",
    "Finite Rupture Model: 1=Yes;  0=No",
    "Depth to Top Of Fault Rupture Model",
    "Fault Rupture Length for Calculation of Ry (km)",
    "Fault Rupture Width (km)",
    "Fault Rupture Area (km^2)",
    "Avg Fault Disp (cm)",
    "Rise Time (s)",
    "Avg Slip Velocity (cm/s)",
    "Static Stress Drop (bars)",
    "Preferred Rupture Velocity (km/s)",
    "Average Vr/Vs",
    "Percent of Moment Release in the Top 5 Km of Crust",
    "Existence of Shallow Asperity: 0=No; 1=Yes",
    "Depth to Top of Shallowest Asperity (km)",
    "Earthquake in Extensional Regime: 1=Yes; 0=No",
    "Fault Name",
    "Slip Rate (mm/Yr)",
    "EpiD (km)",
    "HypD (km)",
    "Joyner-Boore Dist. (km)",
    "Campbell R Dist. (km)",
    "RmsD (km)",
    "ClstD (km)",
    "Rx",
    "FW/HW Indicator",
    "Source to Site Azimuth (deg)",
    "X",
    "Theta.D (deg)",
    "SSGA (Strike Slip)",
    "Y",
    "Phi.D (deg)",
    "SSGA (Dip Slip)",
    "s",
    "d",
    "ctildepr",
    "Unused Column",
    "D",
    "Rfn.Hyp",
    "Rfp.Hyp",
    "Unused Column",
    "Unused Column",
    "Unused Column",
    "T",
    "GMX's C1",
    "GMX's C2",
    "GMX's C3",
    "Campbell's GEOCODE",
    "Bray and Rodriguez-Marek SGS",
    "Depth",
    "Preferred NEHRP Based on Vs30",
    "Vs30 (m/s) selected for analysis",
    "Column Not Used",
    "Measured/Inferred Class",
    "Sigma of Vs30 (in natural log Units)",
    "NEHRP Classification from CGS's Site Condition Map",
    "Geological Unit",
    "Geology",
    "Owner",
    "Station Latitude",
    "Station Longitude",
    "STORIES",
    "INSTLOC",
    "Depth to Basement Rock",
    "Site Visited",
    "NGA Type",
    "Age",
    "Grain Size",
    "Depositional History",
    "Northern CA/Southern CA - H11 Z1 (m)",
    "Northern CA/Southern CA - H11 Z1.5 (m)",
    "Northern CA/Southern CA - H11 Z2.5 (m)",
    "Northern CA/Southern CA - S4 Z1 (m)",
    "Northern CA/Southern CA - S4 Z1.5 (m)",
    "Northern CA/Southern CA - S4 Z2.5 (m)",
    "Depth to Franciscan Rock (km)",
    "Basin",
    "h (m)",
    "hnorm (m)",
    "Rsbe (m)",
    "Rcebe (m)",
    "Rebe (m)",
    "Rsbe1 (m)",
    "File Name (Horizontal 1)",
    "File Name (Horizontal 2)",
    "File Name (Vertical)",
    "H1 azimth (degrees)",
    "H2 azimith (degrees)",
    "Type of Recording",
    "Instrument Model",
    "PEA Processing Flag",
    "Type of Filter",
    "npass",
    "nroll",
    "HP-H1 (Hz)",
    "HP-H2 (Hz)",
    "LP-H1 (Hz)",
    "LP-H2 (Hz)",
    "Factor",
    "Lowest Usable Freq - H1 (Hz)",
    "Lowest Usable Freq - H2 (H2)",
    "Lowest Usable Freq - Ave. Component (Hz)",
]


def esm_columns() -> list[str]:
    columns = list(ESM_META)
    columns += [f"{c}_{s}" for s in ESM_SCALARS for c in ESM_COMPONENTS]
    columns += [f"{c}_T{t}" for c in ESM_COMPONENTS for t in ESM_PERIODS]
    return columns


def ngaw2_columns() -> list[str]:
    return NGAW2_META + ["PGA (g)", "PGV (cm/sec)", "PGD (cm)"] + [f"T{t}S" for t in NGAW2_PERIODS]


def extra_name(what: str, period: float) -> str:
    """The name, before its unit, of a cell a record keeps for the layouts alone: PSA of
    comp1..comp3 or of a rotated component at a layout's period, 5 % damping."""
    return f"layouts: PSA {what} T={period!r} s"


def candidates(name: str) -> list[tuple[str, str]]:
    """The columns `name (UNIT)` a row may hold a measure in, with their units."""
    return [(f"{name} ({unit})", unit) for unit in TO_CM]


def convert(text: str, factor: float) -> str:
    """A number of a run's file times factor: its own text when the factor is 1, so that the
    value keeps every bit; else the shortest text of the product."""
    if factor == 1.0:
        return text
    return repr(float(text) * factor)


def same(text: str, unit: str | None) -> str:
    return text


def in_cm(text: str, unit: str | None) -> str:
    return convert(text, TO_CM[unit]) if unit else text


def in_g(text: str, unit: str | None) -> str:
    if unit not in TO_G:
        return ""
    how, by = TO_G[unit]
    return repr(float(text) / by) if how == "/" else convert(text, by)


# The ESM 2018 columns that are the program's own columns as they stand.
ESM_SAME = {
    "event_id": "event_id",
    "event_time": "origin_time_utc",
    "ev_latitude": "event_latitude (deg)",
    "ev_longitude": "event_longitude (deg)",
    "ev_depth_km": "event_depth (km)",
    "network_code": "network",
    "station_code": "station_code",
    "sensor_depth_m": "sensor_depth (m)",
    "st_latitude": "station_latitude (deg)",
    "st_longitude": "station_longitude (deg)",
    "st_elevation": "station_elevation (m)",
    "epi_dist": "epicentral_distance (km)",
    "epi_az": "azimuth (deg)",
    "U_channel_code": "comp1_name",
    "V_channel_code": "comp2_name",
    "W_channel_code": "comp3_name",
    # One band applies to the three components: its pass band's edges.
    "U_hp": "bandpass_fL2 (Hz)",
    "V_hp": "bandpass_fL2 (Hz)",
    "W_hp": "bandpass_fL2 (Hz)",
    "U_lp": "bandpass_fH1 (Hz)",
    "V_lp": "bandpass_fH1 (Hz)",
    "W_lp": "bandpass_fH1 (Hz)",
}

# The NGA-West2 columns that are the program's own columns as they stand.
NGAW2_SAME = {
    "EQID": "event_id",
    "Earthquake Name": "event_name",
    "Station Name": "station_name",
    "Station ID  No.": "station_code",
    "Earthquake Magnitude": "magnitude",
    "Magnitude Type": "magnitude_type",
    "Hypocenter Latitude (deg)": "event_latitude (deg)",
    "Hypocenter Longitude (deg)": "event_longitude (deg)",
    "Hypocenter Depth (km)": "event_depth (km)",
    "EpiD (km)": "epicentral_distance (km)",
    "HypD (km)": "hypocentral_distance (km)",
    "Source to Site Azimuth (deg)": "azimuth (deg)",
    "Owner": "network",
    "Station Latitude": "station_latitude (deg)",
    "Station Longitude": "station_longitude (deg)",
    "Instrument Model": "instrument",
    "HP-H1 (Hz)": "bandpass_fL2 (Hz)",
    "HP-H2 (Hz)": "bandpass_fL2 (Hz)",
    "LP-H1 (Hz)": "bandpass_fH1 (Hz)",
    "LP-H2 (Hz)": "bandpass_fH1 (Hz)",
    "Lowest Usable Freq - H1 (Hz)": "usable_low (Hz)",
    "Lowest Usable Freq - H2 (H2)": "usable_low (Hz)",
    "Lowest Usable Freq - Ave. Component (Hz)": "usable_low (Hz)",
}

if TYPE_CHECKING:
    # (the layout's column, the conversion, the program's column or the name of a measure)
    Spec = list[tuple[str, Callable[[str, "str | None"], str], str]]


def esm_spec() -> Spec:
    comps = {"U": "comp1", "V": "comp2", "W": "comp3"}
    rotated = ("RotD50", "RotD100", "RotD00")
    spec: Spec = [(k, same, v) for k, v in ESM_SAME.items()]
    for scalar, ours in (("pga", "PGA"), ("pgv", "PGV"), ("pgd", "PGD")):
        spec += [(f"{c}_{scalar}", in_cm, f"{ours} {k}") for c, k in comps.items()]
        spec += [(f"rot{what[3:]}_{scalar}", in_cm, f"{ours} {what}") for what in rotated]
    spec += [(f"{c}_T90", same, f"D5-95 {k} (s)") for c, k in comps.items()]
    spec += [(f"{c}_CAV", in_cm, f"CAV {k}") for c, k in comps.items()]
    for t in ESM_PERIODS:
        period = float(t.replace("_", "."))
        spec += [(f"{c}_T{t}", in_cm, extra_name(k, period)) for c, k in comps.items()]
        spec += [(f"rot{w[3:]}_T{t}", in_cm, extra_name(w, period)) for w in rotated]
    return spec


def ngaw2_spec() -> Spec:
    spec: Spec = [(k, same, v) for k, v in NGAW2_SAME.items()]
    spec += [("PGA (g)", in_g, "PGA RotD50"), ("PGV (cm/sec)", in_cm, "PGV RotD50")]
    spec += [("PGD (cm)", in_cm, "PGD RotD50")]
    spec += [(f"T{t}S", in_g, extra_name("RotD50", float(t))) for t in NGAW2_PERIODS]
    return spec


ORIGIN = re.compile(r"(\d{4})-(\d\d)-(\d\d)[T ](\d\d):(\d\d)")


def esm_more(get: Callable[[str], str], out: dict[str, str]) -> None:
    """The magnitude in the column of its type (mw, ml or ms: Mww and Mwr are Mw)."""
    mtype = get("magnitude_type").lower()
    for column in ("ML", "Mw", "Ms"):
        if mtype.startswith(column.lower()):
            out[column] = get("magnitude")


def ngaw2_more(get: Callable[[str], str], out: dict[str, str]) -> None:
    """The date and time of the origin as the file writes them: 2019, 1015 (MMDD), 533 (HHMM)."""
    m = ORIGIN.match(get("origin_time_utc"))
    if m:
        out["YEAR"] = m.group(1)
        out["MODY"] = str(int(m.group(2) + m.group(3)))
        out["HRMN"] = str(int(m.group(4) + m.group(5)))


# Each layout: its columns, the cells taken from the program's columns, and the others.
TABLES = {
    "esm": (esm_columns, esm_spec, esm_more),
    "ngaw2": (ngaw2_columns, ngaw2_spec, ngaw2_more),
}


@functools.lru_cache(maxsize=None)
def columns(layout: str) -> tuple[str, ...]:
    return tuple(TABLES[layout][0]())


class Rows:
    """The rows of a layout from rows of the program's own layout whose columns are `names`:
    where each of its cells is among them is worked out once, for every row."""

    def __init__(self, layout: str, names: list[str]) -> None:
        _, spec, self.more = TABLES[layout]
        at = {name: k for k, name in enumerate(names)}
        self.layout = layout
        self.at = at
        # For each cell: its conversion and the places (with their units) it may be taken from.
        self.plan = []
        for column, how, name in spec():
            places: list[tuple[int, str | None]] = []
            if how is same:
                places = [(at[name], None)] if name in at else []
            else:
                places = [(at[c], unit) for c, unit in candidates(name) if c in at]
            self.plan.append((column, how, places))

    def cells(self, cells: list[str]) -> list[str]:
        """The layout's cells of a row of the program's layout (its cells' texts)."""
        out: dict[str, str] = {}
        for column, how, places in self.plan:
            for k, unit in places:
                if cells[k]:
                    out[column] = how(cells[k], unit)
                    break

        def get(name: str) -> str:
            return cells[self.at[name]] if name in self.at else ""

        self.more(get, out)
        return [out.get(c, "") for c in columns(self.layout)]
