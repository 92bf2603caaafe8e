#!/usr/bin/python3
# The benchmark's peer: a plain vectorised NumPy/h5py conversion of the
# recordings bench_conversion generates (flat header layout) into the same
# document bytes. A yardstick only; the converter never depends on it.
# Usage: convert_peer.py INPUT.h5 OUTPUT.stlv [INPUT.h5 OUTPUT.stlv ...]
import struct
import sys

import h5py
import numpy as np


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
        out.write(struct.pack('>iii', 0x73746C76, 6, len(sweeps) * channels + 1))
        out.write(struct.pack('>ii', scans, 9) + text('Time (s)') + struct.pack('>dd', 1 / rate, 1 / rate))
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
                out.write(struct.pack('>ii', raw.shape[1], 7) + text(f'{names[c]} ({units[c]})'))
                out.write(values.data)
        out.write(struct.pack('>I', 0xFFFFFFFF) + text('WaveSurfer file'))
        out.write(struct.pack('>i', channels * len(sweeps)))
        for column in range(1, channels * len(sweeps) + 1):
            out.write(struct.pack('>7i3d2i4d2id4i10i', 2, 0, column, -1, -1, (column - 1) % channels, 0,
                                  0, 0, 0, 1, 1, 0, 0, 0, 0, 2627728, 1, 0.25, 1, 0, 0, 1, *[0] * 9, 4))
        out.write(struct.pack('>i', channels))
        for c in range(channels):
            unit = units[c][1:] if len(units[c]) > 1 and units[c][0] in 'EPTGMkmunpf' else units[c]
            out.write(struct.pack('>i', 1) + text(names[c]) + struct.pack('>h', 0) + text(unit)
                      + struct.pack('>h', 1) + text('') + struct.pack('>i', c))


if __name__ == '__main__':
    for i in range(1, len(sys.argv) - 1, 2):
        main(sys.argv[i], sys.argv[i + 1])
