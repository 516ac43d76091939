#!/usr/bin/python3
"""The Python plotting library's peers of bench_plot_export: the same figures (10 x 7 in at
100 dpi) saved as PNG at 300 dpi with the Agg backend, into memory (bench_plot_export codes into
memory too). Debian's python3-matplotlib; for measuring only, nothing in the build or tests runs it.

    taskset -c 5 /usr/bin/python3 bench/peers_plot.py [--repeat N]
"""

import argparse
import io
import statistics
import time

import numpy as np
import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def median_ms(f, repeat):
    f()
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        f()
        times.append((time.perf_counter() - t0) * 1e3)
    return statistics.median(times)


def sincos():
    v = np.linspace(-10, 10, 400)
    return v, np.sin(v)[None, :] * np.cos(v)[:, None]


def filled_contours():
    fig, ax = plt.subplots(figsize=(10, 7), dpi=100)
    v, z = sincos()
    cf = ax.contourf(v, v, z, levels=50)
    fig.colorbar(cf, ax=ax)
    return fig


def dense_sine():
    fig, ax = plt.subplots(figsize=(10, 7), dpi=100)
    x = np.linspace(-10, 10, 400)
    ax.plot(x, np.sin(50 * x), linewidth=1.5)
    return fig


def image():
    fig, ax = plt.subplots(figsize=(10, 7), dpi=100)
    _, z = sincos()
    im = ax.imshow(z, extent=(-10, 10, -10, 10), origin="lower", interpolation="nearest")
    fig.colorbar(im, ax=ax)
    return fig


def surface():
    fig = plt.figure(figsize=(10, 7), dpi=100)
    ax = fig.add_axes((0.05, 0.06, 0.8, 0.88), projection="3d")
    v = np.linspace(-10, 10, 400)
    X, Y = np.meshgrid(v, v)
    Z = np.sin(np.sqrt(X**2 + Y**2))
    s = ax.plot_surface(X, Y, Z, cmap="viridis", alpha=0.9, rstride=1, cstride=1,
                        antialiased=False, linewidth=0)
    off = Z.min() - 0.2 * (Z.max() - Z.min())
    ax.contourf(X, Y, Z, zdir="z", offset=off, cmap="viridis", alpha=0.85)
    ax.set_zlim(off, Z.max())
    fig.colorbar(s, ax=ax, shrink=0.5)
    return fig


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeat", type=int, default=5)
    args = ap.parse_args()
    print(f"matplotlib {matplotlib.__version__}, numpy {np.__version__}")
    for name, make in (("filled contours 400x400, 50 levels", filled_contours),
                       ("dense sin(50x), 400 points, 1.5 pt", dense_sine),
                       ("image 400x400, colour bar", image),
                       ("surface 400x400, floor map, colour bar", surface)):
        fig = make()
        ms = median_ms(lambda: fig.savefig(io.BytesIO(), format="png", dpi=300), args.repeat)
        plt.close(fig)
        print(f"PNG 300 dpi, {name:45s} {ms:10.1f} ms")


if __name__ == "__main__":
    main()
