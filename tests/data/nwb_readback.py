# Reads an NWB file back with pynwb and compares every series with the values
# expected of it, written beside as NAME.f64 (little-endian doubles): stored
# doubles must be equal to the bit, raw samples times conversion plus offset
# equal to within rounding. Also checks the table of sweeps.
# usage: nwb_readback.py FILE.nwb EXPECTED_DIR SWEEPS (the sweep numbers, comma-separated)
import sys, warnings
warnings.simplefilter("ignore")
import numpy as np
from pynwb import NWBHDF5IO

path, expected_dir, sweeps = sys.argv[1], sys.argv[2], [int(s) for s in sys.argv[3].split(",") if s]
faults = []
with NWBHDF5IO(path, "r") as io:
    nwb = io.read()
    for name, series in nwb.acquisition.items():
        data = np.asarray(series.data[:])
        expected = np.fromfile(f"{expected_dir}/{name}.f64", dtype="<f8")
        if data.dtype == np.float64:
            if data.tobytes() != expected.tobytes() or series.conversion != 1.0 or series.offset != 0.0:
                faults.append(f"{name}: stored values differ")
        else:
            values = data * series.conversion + series.offset
            bound = 1e-12 * max(1.0, float(np.max(np.abs(expected))) if expected.size else 1.0)
            if values.shape != expected.shape or not np.all(np.abs(values - expected) <= bound):
                faults.append(f"{name}: scaled values differ")
        if series.rate is None or series.starting_time is None:
            faults.append(f"{name}: no rate or starting time")
    if sweeps:
        epochs = nwb.epochs.to_dataframe()
        if list(epochs.index) != sweeps:
            faults.append(f"sweeps {list(epochs.index)} instead of {sweeps}")
        for number, row in epochs.iterrows():
            for reference in row["timeseries"]:
                if not reference.timeseries.name.startswith(f"sweep_{number:04d}_"):
                    faults.append(f"sweep {number} refers to {reference.timeseries.name}")
                if reference.count != len(reference.timeseries.data) or reference.idx_start != 0:
                    faults.append(f"sweep {number} covers part of {reference.timeseries.name}")
                if reference.timeseries.starting_time != row["start_time"]:
                    faults.append(f"sweep {number} starts apart from {reference.timeseries.name}")
    elif nwb.epochs is not None:
        faults.append("a table of sweeps without sweeps")
for fault in faults:
    print(fault)
print(f"{len(nwb.acquisition)} series read back, {len(faults)} faults")
sys.exit(1 if faults else 0)
