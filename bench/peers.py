#!/usr/bin/python3
"""The Python peers of the engine benchmarks, on the same inputs, for bench/README.md.

Uses Debian's python3-numpy, python3-scipy and (for the PNG row) python3-matplotlib. These are
for measuring only: nothing in the build, the tests or CI runs this script.

    taskset -c 5 /usr/bin/python3 bench/peers.py [--quick]

The text file is the one bench_data writes (veltrano_bench_1M.tsv in the temporary folder);
run bench_data once first, or this script writes one of the same format.
"""

import argparse
import os
import statistics
import tempfile
import time

import numpy as np


def median_ms(f, repeat, warm=1):
    for _ in range(warm):
        f()
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        f()
        times.append((time.perf_counter() - t0) * 1e3)
    return statistics.median(times)


def grid(n):
    v = np.linspace(-10.0, 10.0, n)
    return np.tile(v, (n, 1)), np.tile(v[:, None], (1, n))


def expressions(repeat):
    out = []
    for n in (100, 400, 2000, 3000):
        X, Y = grid(n)
        out.append((f"sin(sqrt(x**2+y**2)) {n}x{n}",
                    median_ms(lambda: np.sin(np.sqrt(X**2 + Y**2)), repeat)))
    x = np.linspace(0.0, 20.0, 1_000_000)
    out.append(("x**2*exp(-x)+sin(3*x) 1e6",
                median_ms(lambda: x**2 * np.exp(-x) + np.sin(3 * x), repeat)))
    return out


def text_file():
    path = os.path.join(tempfile.gettempdir(), "veltrano_bench_1M.tsv")
    if not os.path.exists(path):
        rng = np.random.default_rng(42)
        i = np.arange(1_000_000)
        cols = (i * 1e-5, np.sin(i * 1e-3) + 0.01 * rng.uniform(-1, 1, i.size),
                rng.uniform(-1, 1, i.size) * 1e3)
        with open(path, "w") as f:
            for a, b, c in zip(*cols):
                f.write(f"{a:.6e}\t{b:.6f}\t{c:.5g}\n")
    return path


def loading(repeat):
    path = text_file()
    return [("np.loadtxt 1e6 x 3", median_ms(lambda: np.loadtxt(path), max(1, repeat // 3)))]


def smoothing(repeat):
    from scipy.signal import savgol_filter
    y = np.sin(np.linspace(0, 100, 1_000_000))
    return [("savgol_filter 1e6 w11 o3", median_ms(lambda: savgol_filter(y, 11, 3), repeat))]


def thermal_lens(quick):
    from scipy.optimize import least_squares
    rng = np.random.default_rng(5)
    t = np.linspace(1e-4, 0.1, 1000)

    def model(p, t):
        ip, theta, tc, c = p
        b = 1.0 - theta / (1.0 + 2.0 * tc / t)
        return ip * b * b + c

    y = model((1.0, 0.15, 3e-3, 0.05), t) + rng.normal(0, 4e-3, t.size)
    i0 = y[0]
    theta_e = 1.0 - np.sqrt(max(y[-1] / i0, 1e-6))
    s = t[-1] - t[0]
    starts = [(abs(i0) * fi, theta_e * ft, s / 4 * fc, y.min())
              for fi in (1.0, 1.3, 0.6) for ft in (0.2, 1.0, 1.8, -0.5, -1.0)
              for fc in (0.05, 0.3, 1.0, 3.0, 0.01)]
    if quick:
        starts = starts[:10]
    lo = (0.0, -20.0, 1e-12, -np.inf)
    hi = (np.inf, 20.0, 5.0 * s, np.inf)

    def run():
        for p0 in starts:
            least_squares(lambda p: model(p, t) - y, p0, bounds=(lo, hi), max_nfev=20000)

    ms = median_ms(run, 1, warm=0)
    return [(f"thermal lens, {len(starts)} bounded starts, 1000 points (least_squares trf)", ms)]


def png(repeat):
    try:
        import matplotlib
    except ImportError:
        return [("PNG 300 dpi tight (matplotlib missing)", float("nan"))]
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, ax = plt.subplots(figsize=(10, 7), dpi=100)
    x = np.linspace(0, 10, 500)
    for k in range(1, 5):
        ax.plot(x, np.sin(k * x / 3) / k, linewidth=2, label=f"curva {k}")
    ax.set_xlabel("tempo (s)")
    ax.set_ylabel("sinal")
    ax.legend()
    path = os.path.join(tempfile.gettempdir(), "veltrano_peer.png")
    ms = median_ms(lambda: fig.savefig(path, dpi=300, bbox_inches="tight", pad_inches=0.1), repeat)
    return [("PNG 300 dpi tight, four curves (matplotlib)", ms)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quick", action="store_true", help="fewer repetitions and starts")
    args = ap.parse_args()
    repeat = 3 if args.quick else 9
    rows = []
    for part in (expressions, loading, smoothing, png):
        rows += part(repeat)
    rows += thermal_lens(args.quick)
    print(f"numpy {np.__version__}, cores usable: {len(os.sched_getaffinity(0))}")
    for name, ms in rows:
        print(f"{name:70s} {ms:10.3f} ms")


if __name__ == "__main__":
    main()
