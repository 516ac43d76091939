# SPDX-License-Identifier: GPL-3.0-or-later
import os
import pathlib
import subprocess

import pytest

DATA = pathlib.Path(__file__).parent / "data"


def _env(name):
    value = os.environ.get(name)
    if not value:
        pytest.fail(f"{name} is not set: run these tests through ctest")
    return value


def reference(*args):
    """The C++ engines' result: {"key": [floats]} and {"key:": text} lines."""
    out = subprocess.run([_env("VELTRANO_PY_REFERENCE"), *map(str, args)], check=True,
                         capture_output=True, text=True).stdout
    result = {}
    for line in out.splitlines():
        key, sep, text = line.partition(": ")
        if sep and " " not in key:
            result.setdefault(key + ":", []).append(text)
            continue
        key, *values = line.split(" ")
        result[key] = [float(v) for v in values]
    return result


def reference_text(*args):
    return subprocess.run([_env("VELTRANO_PY_REFERENCE"), *map(str, args)], check=True,
                          capture_output=True).stdout.decode("utf-8")


def lote(*args, **kwargs):
    return subprocess.run([_env("VELTRANO_LOTE"), *map(str, args)], capture_output=True,
                          text=True, **kwargs)


@pytest.fixture
def artifacts():
    d = pathlib.Path(_env("VELTRANO_ARTIFACT_DIR"))
    d.mkdir(parents=True, exist_ok=True)
    return d


def same_bits(a, b):
    """Equal as doubles, NaN included (the digits the engines print)."""
    import numpy as np

    a = np.asarray(a, dtype=np.float64)
    b = np.asarray(b, dtype=np.float64)
    return a.shape == b.shape and a.tobytes() == b.tobytes()
