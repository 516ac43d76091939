# SPDX-License-Identifier: GPL-3.0-or-later
# The module against the C++ engines on the same files: the same digits, not just close ones.
import os
import signal
import threading

import numpy as np
import pytest

import veltrano
from conftest import DATA, reference, same_bits


def xy(name):
    t = veltrano.load_table(DATA / name)
    return t[0], t[1]


@pytest.mark.parametrize("name,model", [
    ("peak.txt", "Gaussiano"),
    ("peak.txt", "auto"),
    ("peak.txt", "ia"),
    ("tl_2.txt", "Exp. Decaimento"),
    ("raman_1.txt", "Lorentziano"),
])
def test_fit_gives_the_engines_digits(name, model):
    engine_name = {"auto": "Automático (Melhor Ajuste)", "ia": "Ajuste Inteligente (IA)"}
    ref = reference("fit", DATA / name, engine_name.get(model, model))
    r = veltrano.fit(*xy(name), model)
    assert r.model == ref["model:"][0]
    assert same_bits(r.params, ref["params"])
    assert same_bits(r.errors, ref["errors"])
    assert r.r2 == ref["r2"][0]
    assert r.labels == veltrano.PARAM_LABELS[r.model]
    # The fitted curve is the model's kernel at the parameters.
    x = np.linspace(0, 1, 5)
    assert same_bits(r(x), veltrano.model(r.model)(x, list(r.params)))
    # A search reports the models it fitted, best first; a named fit reports none.
    assert all(e.model in veltrano.PARAM_LABELS for e in r.ranking)
    if model in ("auto", "ia"):
        assert r.ranking and r.ranking[0].model == r.model
        assert r.ranking[0].r2 == r.r2
        assert all(a.r2 >= b.r2 for a, b in zip(r.ranking, r.ranking[1:]))
    else:
        assert r.ranking == []


def test_thermal_lens_fits_give_the_engines_digits():
    t, y = xy("tl_1.txt")
    for model in ("Lente Térmica (Shen)", "Lente Térmica + Offset"):
        ref = reference("tl", DATA / "tl_1.txt", model)
        r = veltrano.fit_thermal_lens(t, y, model)
        assert same_bits(r.params, ref["params"]) and same_bits(r.errors, ref["errors"])
        assert r.r2 == ref["r2"][0]
    ref = reference("shen", DATA / "tl_1.txt", 1.0, 2.5, 1e-4)
    r = veltrano.fit_shen_full(t, y, m=1.0, V=2.5, beam_radius=1e-4)
    assert same_bits(r.params, ref["params"]) and same_bits(r.errors, ref["errors"])
    assert r.derived["D"] == ref["D"][0]
    assert r.labels == ["I₀", "θ", "tc"]


def test_raman_and_signal_operations_give_the_engines_digits():
    x, y = xy("raman_1.txt")
    ref = reference("raman", DATA / "raman_1.txt", 3, "Lorentziano")
    r = veltrano.raman_deconvolution(x, y, 3, "Lorentziano")
    assert same_bits(r.params, ref["params"]) and same_bits(r.errors, ref["errors"])
    assert same_bits(r.total, ref["total"]) and r.r2 == ref["r2"][0]
    assert len(r.components) == 3 and len(r.peak_texts) == 3
    # The three peaks were found where they are (520, 980, 1350).
    assert np.allclose(sorted(r.params[1::3]), [520, 980, 1350], atol=1.0)

    assert same_bits(veltrano.smooth(y, 11), reference("smooth", DATA / "raman_1.txt", 11)["y"])
    for method in ("Linear  (ponto a ponto)", "Polinomial (grau 3)", "ALS (Assimétrico)"):
        ref = reference("baseline", DATA / "raman_1.txt", method)
        if "error:" in ref:
            with pytest.raises(veltrano.VeltranoError, match=ref["error:"][0][:20]):
                veltrano.correct_baseline(x, y, method)
        else:
            assert same_bits(veltrano.correct_baseline(x, y, method), ref["y"])


def test_model_table_is_the_programs():
    assert veltrano.FIT_MODELS == reference("models")["model:"]
    models = {m.name: m for m in veltrano.models()}
    assert len(models) == 25 and all(m.labels == veltrano.PARAM_LABELS[n] for n, m in models.items())
    x = np.array([-1.0, 0.0, 2.0])
    assert np.allclose(models["Gaussiano"](x, 2.0, 0.0, 1.0), 2.0 * np.exp(-x**2 / 2), rtol=1e-15)
    assert np.allclose(models["Linear"](x, [3.0, 1.0]), 3.0 * x + 1.0)
    shen = veltrano.shen_full_model(m=1.0, V=2.5)
    assert shen(np.array([1e-3, 1e-2]), 1.0, 0.1, 2e-3).shape == (2,)


def test_arrays_in_any_layout_and_out_without_copies():
    x, y = xy("peak.txt")
    # A strided view and integer data are taken as the same numbers.
    big = np.repeat(x, 2)[::2]
    assert same_bits(veltrano.fit(big, y, "Gaussiano").params, veltrano.fit(x, y, "Gaussiano").params)
    s = veltrano.smooth(np.arange(30), 5)
    assert s.dtype == np.float64 and s.flags["C_CONTIGUOUS"]
    # The engine's buffer is handed over, not copied: the array does not own it.
    assert not s.flags["OWNDATA"]


@pytest.mark.parametrize("call,message", [
    (lambda x, y: veltrano.fit(x, y[:-1]), "x e y têm tamanhos diferentes"),
    (lambda x, y: veltrano.fit(x, y, "Parábola"), "Modelo desconhecido: 'Parábola'"),
    (lambda x, y: veltrano.fit(x, y, "── Polinomiais ──────────"), "Modelo desconhecido"),
    (lambda x, y: veltrano.fit(np.c_[x, x], y), "x deve ser um vetor de uma dimensão"),
    (lambda x, y: veltrano.raman_deconvolution(x, y, 2, "Triangular"), "Forma de pico desconhecida"),
    (lambda x, y: veltrano.load_table(DATA / "unreadable.txt"), "Falha na Extração de Dados"),
    (lambda x, y: veltrano.load_table(DATA / "nao_existe.txt"), "Falha na Extração de Dados"),
    (lambda x, y: veltrano.model("Nenhum"), "Modelo desconhecido"),
    (lambda x, y: veltrano.model("Linear")(x, 1.0), "tem 2 parâmetros; foram dados 1"),
    (lambda x, y: veltrano.fit_thermal_lens(x, y, "Shen"), "lente térmica desconhecido"),
])
def test_bad_input_is_a_portuguese_error(call, message):
    x, y = xy("peak.txt")
    with pytest.raises(veltrano.VeltranoError, match=message):
        call(x, y)
    assert issubclass(veltrano.VeltranoError, ValueError)


def test_table_and_averages():
    t = veltrano.load_table(DATA / "tl_1.txt")
    assert len(t) == 2 and t.names[1] in repr(t)
    assert same_bits(t[t.names[1]], t.columns[1])
    with pytest.raises(KeyError):
        t["nenhuma"]
    avg = veltrano.average_files([DATA / "tl_1.txt", DATA / "tl_2.txt"])
    assert avg.n == 2
    assert np.allclose(avg.y_mean, (xy("tl_1.txt")[1] + xy("tl_2.txt")[1]) / 2)
    # Three identical cycles average to one.
    tt = np.linspace(0, 3, 3000, endpoint=False)
    sig = np.where((tt % 1.0) < 0.5, 1.0 - 0.1 * np.exp(-(tt % 1.0) / 0.05), 0.2)
    c = veltrano.average_cycles(tt, sig, 3, False)
    assert c.n_valid >= 2 and c.period == pytest.approx(1.0, rel=1e-3)
    assert veltrano.integral(tt[:1000], np.ones(1000)) == pytest.approx(tt[999])
    dx, dy = veltrano.derivative(tt[:100], 2 * tt[:100])
    assert np.allclose(dy, 2.0)


def test_ctrl_c_stops_a_long_fit():
    x, y = xy("raman_1.txt")
    b = veltrano.Batch()
    for i in range(400):
        b.add_sample(f"s{i}", x, y)
    timer = threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            b.fit("auto", threads=1)
    finally:
        timer.cancel()
    # Stopped on the way: the samples not yet reached keep no result.
    assert any(s["popt"] is None for s in b.samples)
