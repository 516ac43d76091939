# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the small fixtures of the Python tests (run once; the files are kept in the repository).
# Noise from a fixed seed, so the files are the same on every run.
import numpy as np

rng = np.random.default_rng(20270104)


def write(name, cols, header):
    np.savetxt(name, np.column_stack(cols), fmt="%.10g", header=header)


def thermal_lens(t, I0, theta, tc, C=0.0):
    return I0 * (1 - theta / (1 + 2 * tc / t)) ** 2 + C


t = np.linspace(2e-5, 0.05, 300)
for i, (theta, tc) in enumerate([(0.05, 2.0e-3), (0.08, 3.5e-3), (0.11, 5.0e-3)], start=1):
    y = thermal_lens(t, 1.0, theta, tc) * (1 + 4e-4 * rng.standard_normal(t.size))
    write(f"tl_{i}.txt", (t, y), "tempo sinal")

x = np.linspace(100, 1800, 600)
for i, shift in enumerate([0.0, 6.0], start=1):
    y = sum(A * g * g / ((x - x0 - shift) ** 2 + g * g)
            for A, x0, g in [(1.0, 520, 12), (0.6, 980, 20), (0.35, 1350, 30)])
    y = y + 0.01 * rng.standard_normal(x.size)
    write(f"raman_{i}.txt", (x, y), "deslocamento intensidade")

x = np.linspace(-5, 15, 250)
y = 2.5 * np.exp(-((x - 4.2) ** 2) / (2 * 1.3**2)) + 0.3 + 0.02 * rng.standard_normal(x.size)
write("peak.txt", (x, y), "x y")

with open("unreadable.txt", "w", encoding="utf-8") as f:
    f.write("isto não é uma tabela\nnem números\n")
