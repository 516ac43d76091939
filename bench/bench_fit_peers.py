#!/usr/bin/python3
"""The Python peers of the 2,000-point fits of bench_fit, on the very inputs it fitted.

Uses Debian's python3-numpy and python3-scipy; for measuring only (nothing in the build, the
tests or CI runs it). Run bench_fit once first: it writes its inputs to the temporary folder.

    taskset -c 5 /usr/bin/python3 bench/bench_fit_peers.py
"""

import os
import statistics
import tempfile
import time

import numpy as np
from scipy.optimize import curve_fit, least_squares


def median_ms(f, repeat=31, warm=3):
    for _ in range(warm):
        f()
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        f()
        times.append((time.perf_counter() - t0) * 1e3)
    return statistics.median(times)


def load(name):
    path = os.path.join(tempfile.gettempdir(), name)
    data = np.loadtxt(path)
    return data[:, 0], data[:, 1]


def gaussian():
    x, y = load("veltrano_bench_fit_gauss2000.tsv")

    def model(x, A, mu, s):
        return A * np.exp(-((x - mu) ** 2) / (2 * s * s))

    def jac(x, A, mu, s):
        e = np.exp(-((x - mu) ** 2) / (2 * s * s))
        return np.stack([e, A * e * (x - mu) / s**2, A * e * (x - mu) ** 2 / s**3], axis=1)

    p0 = (y.max(), x[np.argmax(y)], 1.0)
    return [("Gaussian, 2000 points (curve_fit, differences)",
             median_ms(lambda: curve_fit(model, x, y, p0=p0))),
            ("Gaussian, 2000 points (curve_fit, exact Jacobian)",
             median_ms(lambda: curve_fit(model, x, y, p0=p0, jac=jac)))]


def lorentzians():
    x, y = load("veltrano_bench_fit_raman2000.tsv")
    n = 4

    def total(p):
        out = np.zeros_like(x)
        for g in range(n):
            A, x0, gam = p[3 * g:3 * g + 3]
            out += A * gam * gam / ((x - x0) ** 2 + gam * gam)
        return out

    p0 = np.loadtxt(os.path.join(tempfile.gettempdir(), "veltrano_bench_fit_raman2000.p0"))
    lo = [0.0, x[0], 1e-6] * n
    hi = [np.inf, x[-1], x[-1] - x[0]] * n
    return [("4 Lorentzians, 2000 points (least_squares trf, bounded)",
             median_ms(lambda: least_squares(lambda p: total(p) - y, p0, bounds=(lo, hi)),
                       repeat=11, warm=1))]


def main():
    rows = gaussian() + lorentzians()
    print(f"numpy {np.__version__}, cores usable: {len(os.sched_getaffinity(0))}")
    for name, ms in rows:
        print(f"{name:60s} {ms:10.3f} ms")


if __name__ == "__main__":
    main()
