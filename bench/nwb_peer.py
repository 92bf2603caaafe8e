#!/usr/bin/python3
# The NWB benchmark's peer: the pynwb script a lab would write for the input
# bench_nwb generates, writing the same series with the same chunks, shuffle
# and deflate level, and the sweeps as epochs. A yardstick only; the
# converter never depends on it. Prints the write's seconds, its processor
# seconds, the peak resident memory and the input held, in MB, on one line.
# Usage: PYTHONPATH=/work/shared/nwb/python nwb_peer.py OUTPUT.nwb MEGABYTES CUBIC(0|1) LEVEL(-1: none)
import resource
import sys
import time
import warnings
from datetime import datetime, timezone

warnings.simplefilter("ignore")
import numpy as np
from hdmf.backends.hdf5.h5_utils import H5DataIO
from pynwb import NWBHDF5IO, NWBFile, TimeSeries

CHANNELS = 8
SWEEPS = 10
RATE = 20000.0
SCALE = 0.1
CHUNK_BYTES = 1 << 20

output, megabytes, cubic, level = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1", int(sys.argv[4])
scans = megabytes * 1024 * 1024 // (2 * CHANNELS * SWEEPS)


def raw_samples(channel):
    # bench_nwb's ramp with noise, to the bit.
    k = np.arange(scans, dtype=np.uint64)
    ramp = ((k * 3 + channel * 2000) % 16384).astype(np.int64) - 8192
    noise = ((((k + channel * 7919) & 0xFFFFFFFF) * 2654435761) & 0xFFFFFFFF) >> 25
    return (ramp + noise.astype(np.int64) - 64).astype(np.int16)


def coefficients(channel):
    c = [0.001 * channel, 3.0517578125e-4]
    return c + [1e-12, 1e-16] if cubic else c


def wrapped(values):
    # The writer's chunks: equal, each at most a MiB.
    most = CHUNK_BYTES // values.itemsize
    chunks = max(1, -(-scans // most))
    chunk = (max(1, -(-scans // chunks)),)
    if level < 0:
        return H5DataIO(values, chunks=chunk)
    return H5DataIO(values, chunks=chunk, compression="gzip", compression_opts=level, shuffle=True)


# One sweep's input, held for every sweep, as bench_nwb holds it.
inputs = []
for channel in range(CHANNELS):
    raw = raw_samples(channel)
    c = coefficients(channel)
    if cubic:
        x = raw.astype(np.float64)
        inputs.append((((c[3] * x + c[2]) * x + c[1]) * x + c[0]) / SCALE)
    else:
        inputs.append(raw)
input_bytes = sum(values.nbytes for values in inputs)

def processor_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


processor_start = processor_seconds()
start = time.perf_counter()
start_time = datetime(2024, 3, 5, 14, 30, tzinfo=timezone.utc)
nwb = NWBFile(session_description="A recording made with WaveSurfer 1.0.2", identifier="bench-nwb",
              session_start_time=start_time, file_create_date=start_time)
for sweep in range(1, SWEEPS + 1):
    series = []
    for channel in range(CHANNELS):
        c = coefficients(channel)
        linear = {} if cubic else {"conversion": c[1] / SCALE, "offset": c[0] / SCALE}
        ts = TimeSeries(name=f"sweep_{sweep:04d}_AI{channel}", data=wrapped(inputs[channel]), unit="mV",
                        rate=RATE, starting_time=100.0 * (sweep - 1), continuity="continuous",
                        description=f"Analog input channel AI{channel} of sweep {sweep}.", **linear)
        nwb.add_acquisition(ts)
        series.append(ts)
    nwb.add_epoch(start_time=100.0 * (sweep - 1), stop_time=100.0 * (sweep - 1) + scans / RATE,
                  timeseries=series)
with NWBHDF5IO(output, "w") as io:
    io.write(nwb)
seconds = time.perf_counter() - start
processor = processor_seconds() - processor_start
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
print(f"{seconds:.4f} {processor:.4f} {peak:.1f} {input_bytes / 1024 / 1024:.1f}")
