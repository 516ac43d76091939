#!/usr/bin/env python3
"""Draws the cases of compare/cases.txt with matplotlib and puts each beside the program's own
picture (<name>_veltrano.png, already in the folder) as <name>_lado_a_lado.png."""

import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

NAMES = {n: getattr(np, n) for n in ("sin", "cos", "tan", "exp", "log", "sqrt", "abs",
                                      "sinh", "cosh", "tanh", "arctan")}
NAMES["pi"] = np.pi


def value(expr, x, y=None):
    env = dict(NAMES, x=x, y=y if y is not None else 0 * x)
    out = eval(expr.replace("^", "**"), {"__builtins__": {}}, env)
    return np.broadcast_to(np.asarray(out, dtype=float), np.shape(x))


def draw(kind, exprs, x0, x1, y0, y1, size):
    fig = plt.figure(figsize=size, dpi=100)
    parts = [e.strip() for e in exprs.split(";")]
    if kind in ("2D", "Múltiplas Curvas 2D"):
        ax = fig.add_subplot()
        x = np.linspace(x0, x1, 1000)
        for e in parts:
            ax.plot(x, value(e, x), label=e, lw=2)
        if len(parts) > 1:
            ax.legend()
    elif kind == "Polar":
        ax = fig.add_subplot(projection="polar")
        t = np.linspace(x0, x1, 1000)
        ax.plot(t, value(parts[0], t), lw=2)
    elif kind == "Paramétrico":
        ax = fig.add_subplot()
        t = np.linspace(x0, x1, 1000)
        ax.plot(value(parts[0], t), value(parts[1], t), lw=2)
    elif kind in ("Campo Vetorial", "Streamplot"):
        ax = fig.add_subplot()
        n = 20 if kind == "Campo Vetorial" else 200
        X, Y = np.meshgrid(np.linspace(x0, x1, n), np.linspace(y0, y1, n))
        U, V = value(parts[0], X, Y), value(parts[1], X, Y)
        if kind == "Campo Vetorial":
            ax.quiver(X, Y, U, V, np.hypot(U, V), cmap="viridis")
        else:
            s = ax.streamplot(X, Y, U, V, color=np.hypot(U, V), cmap="viridis")
            fig.colorbar(s.lines, ax=ax)
    else:
        X, Y = np.meshgrid(np.linspace(x0, x1, 200), np.linspace(y0, y1, 200))
        Z = value(parts[0], X, Y)
        if kind == "3D Superfície":
            ax = fig.add_subplot(projection="3d")
            ax.plot_surface(X, Y, Z, cmap="viridis", rstride=2, cstride=2, linewidth=0)
            return fig
        ax = fig.add_subplot()
        if kind == "Contour":
            fig.colorbar(ax.contour(X, Y, Z, cmap="viridis"), ax=ax)
        elif kind == "Contourf":
            fig.colorbar(ax.contourf(X, Y, Z, cmap="viridis"), ax=ax)
        else:
            im = ax.imshow(Z, extent=(x0, x1, y0, y1), origin="lower", cmap="viridis",
                           aspect="auto")
            fig.colorbar(im, ax=ax)
    return fig


def side_by_side(a, b):
    h = max(a.shape[0], b.shape[0])
    pad = lambda m: np.vstack([m, np.ones((h - m.shape[0],) + m.shape[1:], m.dtype)])
    gap = np.full((h, 6, a.shape[2]), 0.6, a.dtype)  # a grey rule between the two
    return np.hstack([pad(a), gap, pad(b)])


def main(cases, folder):
    folder = Path(folder)
    failed = 0
    for line in Path(cases).read_text(encoding="utf-8").splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        name, kind, exprs, *lims = line.split("|")
        ours_path = folder / f"{name}_veltrano.png"
        if not ours_path.exists():
            print(f"sem a figura do programa: {ours_path}", file=sys.stderr)
            failed += 1
            continue
        ours = plt.imread(ours_path)
        size = (ours.shape[1] / 100, ours.shape[0] / 100)
        fig = draw(kind, exprs, *map(float, lims), size)
        fig.suptitle(f"matplotlib: {kind}: {exprs}", fontsize=9)
        theirs_path = folder / f"{name}_matplotlib.png"
        fig.savefig(theirs_path, dpi=100)
        plt.close(fig)
        theirs = plt.imread(theirs_path)
        both = side_by_side(ours[..., :3], theirs[..., :3])
        plt.imsave(folder / f"{name}_lado_a_lado.png", np.clip(both, 0, 1))
        print(folder / f"{name}_lado_a_lado.png")
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("uso: compare_figures.py <casos.txt> <pasta>")
    sys.exit(main(sys.argv[1], sys.argv[2]))
