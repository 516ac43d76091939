#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The peer of bench_python's Raman batch: the same files deconvolved into three Lorentzians by
scipy.optimize.least_squares in one process, for bench/README.md. Measuring only: Debian's
python3-scipy is no dependency of the build, the tests or the program.

    taskset -c 7 /usr/bin/python3 bench/python/raman_scipy.py [N]

N spectra (default 10000) from the folder bench_python writes (veltrano_bench_raman_N in the
temporary folder); run bench_python's batch benchmarks once first.
"""

import os
import sys
import tempfile
import time

import numpy as np
from scipy.optimize import least_squares
from scipy.signal import find_peaks


def model(p, x):
    out = np.zeros_like(x)
    for A, x0, g in p.reshape(-1, 3):
        out += A * g * g / ((x - x0) ** 2 + g * g)
    return out


def jac(p, x, y):
    J = np.empty((x.size, p.size))
    for k, (A, x0, g) in enumerate(p.reshape(-1, 3)):
        d = x - x0
        q = d * d + g * g
        J[:, 3 * k] = g * g / q
        J[:, 3 * k + 1] = 2 * A * g * g * d / (q * q)
        J[:, 3 * k + 2] = 2 * A * g * d * d / (q * q)
    return J


def deconvolve(x, y):
    # Start as a script would: the three most prominent peaks, a width from the spacing.
    idx, props = find_peaks(y, prominence=0.05 * (y.max() - y.min()))
    top = idx[np.argsort(props["prominences"])[::-1][:3]]
    p0 = np.concatenate([[y[i], x[i], 10 * (x[1] - x[0])] for i in sorted(top)])
    return least_squares(lambda p: model(p, x) - y, p0, jac=lambda p: jac(p, x, y), method="trf")


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 10000
    folder = os.path.join(tempfile.gettempdir(), f"veltrano_bench_raman_{n}")
    files = sorted(f for f in os.listdir(folder) if f.endswith(".txt"))
    t0 = time.perf_counter()
    data = [np.loadtxt(os.path.join(folder, f), comments="#", unpack=True) for f in files]
    t1 = time.perf_counter()
    worst = 1.0
    for x, y in data:
        r = deconvolve(x, y)
        ss = np.sum((y - y.mean()) ** 2)
        worst = min(worst, 1 - np.sum(r.fun**2) / ss)
    t2 = time.perf_counter()
    print(f"{len(files)} espectros: leitura {t1 - t0:.2f} s, ajustes {t2 - t1:.2f} s, "
          f"total {t2 - t0:.2f} s, pior R² {worst:.4f}")


if __name__ == "__main__":
    main()
