#!/usr/bin/python3
# The benchmark's peer: a plain vectorised NumPy/h5py conversion of the
# recordings bench_conversion generates (flat header layout) into the same
# document bytes. A yardstick only; the converter never depends on it.
# Usage: convert_peer.py INPUT.h5 OUTPUT.stlv [INPUT.h5 OUTPUT.stlv ...]
import struct
import sys

import h5py
import numpy as np

# The document's fixed values, named as in document/StelvarFormat.h.
MAGIC = 0x73746C76
VERSION = 6
TIME_COLUMN_LAYOUT = 9
DATA_COLUMN_LAYOUT = 7
UNIT_PREFIXES = 'EPTGMkmunpf'


class Trace:
    KIND = 2
    X_COLUMN = 0
    NO_COLUMN = -1
    AXIS = 0
    ORIGIN_VALUES = 3
    X_SCALE = 1
    Y_SCALE = 1
    MARGIN_VALUES = 4
    COLOUR = 0x281890
    LINE_STYLE = 1
    LINE_WIDTH = 0.25
    VISIBLE = 1
    MARKER_STYLE = 0
    MARKER_SIZE = 0
    CONNECTED = 1
    SPARE_FIELDS = 9
    END = 4


class Channel:
    KIND = 1
    NAME_CODE = 0
    UNIT_CODE = 1


def trace_record(column, channel):
    return (struct.pack('>7i', Trace.KIND, Trace.X_COLUMN, column, Trace.NO_COLUMN, Trace.NO_COLUMN,
                        channel, Trace.AXIS)
            + struct.pack('>%dd' % Trace.ORIGIN_VALUES, *[0.0] * Trace.ORIGIN_VALUES)
            + struct.pack('>2i', Trace.X_SCALE, Trace.Y_SCALE)
            + struct.pack('>%dd' % Trace.MARGIN_VALUES, *[0.0] * Trace.MARGIN_VALUES)
            + struct.pack('>2id4i', Trace.COLOUR, Trace.LINE_STYLE, Trace.LINE_WIDTH, Trace.VISIBLE,
                          Trace.MARKER_STYLE, Trace.MARKER_SIZE, Trace.CONNECTED)
            + struct.pack('>%di' % Trace.SPARE_FIELDS, *[0] * Trace.SPARE_FIELDS)
            + struct.pack('>i', Trace.END))


def text(value):
    data = value.encode('utf-16-be')
    return struct.pack('>I', len(data)) + data


def main(source, target):
    with h5py.File(source, 'r') as f, open(target, 'wb') as out:
        h = f['header']
        rate = float(np.ravel(h['AcquisitionSampleRate'][()])[0])
        names = [n.decode() for n in h['AIChannelNames'][()]]
        units = [u.decode() for u in h['AIChannelUnits'][()]]
        scales = np.ravel(h['AIChannelScales'][()])
        coefficients = h['AIScalingCoefficients'][()]
        sweeps = sorted(k for k in f.keys() if 'sweep' in k)
        channels = len(names)
        scans = f[sweeps[0]]['analogScans'].shape[1]
        out.write(struct.pack('>iii', MAGIC, VERSION, len(sweeps) * channels + 1))
        out.write(struct.pack('>ii', scans, TIME_COLUMN_LAYOUT) + text('Time (s)') + struct.pack('>dd', 1 / rate, 1 / rate))
        for name in sweeps:
            raw = f[name]['analogScans'][()]
            x = np.empty(raw.shape[1])
            values = np.empty(raw.shape[1])
            for c in range(channels):
                # In place throughout: Horner's rule, one division, then the
                # bytes swapped to big-endian where they lie.
                np.copyto(x, raw[c])
                values.fill(coefficients[c][-1])
                for k in coefficients[c][-2::-1]:
                    values *= x
                    values += k
                values /= scales[c]
                values.byteswap(inplace=True)
                out.write(struct.pack('>ii', raw.shape[1], DATA_COLUMN_LAYOUT) + text(f'{names[c]} ({units[c]})'))
                out.write(values.data)
        out.write(struct.pack('>I', 0xFFFFFFFF) + text('WaveSurfer file'))
        out.write(struct.pack('>i', channels * len(sweeps)))
        for column in range(1, channels * len(sweeps) + 1):
            out.write(trace_record(column, (column - 1) % channels))
        out.write(struct.pack('>i', channels))
        for c in range(channels):
            unit = units[c][1:] if len(units[c]) > 1 and units[c][0] in UNIT_PREFIXES else units[c]
            out.write(struct.pack('>i', Channel.KIND) + text(names[c]) + struct.pack('>h', Channel.NAME_CODE)
                      + text(unit) + struct.pack('>h', Channel.UNIT_CODE) + text('') + struct.pack('>i', c))


if __name__ == '__main__':
    for i in range(1, len(sys.argv) - 1, 2):
        main(sys.argv[i], sys.argv[i + 1])
