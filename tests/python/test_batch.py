# SPDX-License-Identifier: GPL-3.0-or-later
# The batch from Python and from veltrano-lote against the window's batch (the C++ engine with
# its exported table): the same table, byte for byte.
import numpy as np
import pytest

import veltrano
from conftest import DATA, lote, reference_text, same_bits

TL = [DATA / f"tl_{i}.txt" for i in (1, 2, 3)]
RAMAN = [DATA / "raman_1.txt", DATA / "raman_2.txt"]


def test_python_batch_gives_the_engines_table():
    want = reference_text("batch", "Lente Térmica (Shen)", 1e-4, *TL)
    b = veltrano.Batch()
    for f in TL:
        b.add_file(f)
    seen = []
    b.fit("Lente Térmica (Shen)", beam_radius=1e-4, progress=lambda d, t: seen.append((d, t)))
    assert b.to_csv() == want
    assert seen[-1] == (3, 3)
    headers, rows = b.param_table()
    assert headers[0] == "Amostra" and [r[0] for r in rows] == ["tl_1", "tl_2", "tl_3"]
    assert "D" in b.samples[0]["derived"]
    # One thread or many: the same bits.
    serial = veltrano.Batch()
    for f in TL:
        serial.add_file(f)
    serial.fit("Lente Térmica (Shen)", beam_radius=1e-4, threads=1)
    assert serial.to_csv() == want
    tex = b.to_latex(caption="Amostras")
    assert "\\toprule" in tex and "Amostras" in tex
    cal = b.calibration([1.0, 2.0, 3.0])
    assert np.isfinite(cal.slope)
    assert b.to_csv(brazilian=True).split("\n")[0].count(";") > 3


def test_outputs_take_paths_as_editors_complete_them(tmp_path):
    b = veltrano.Batch()
    for f in TL:
        b.add_file(f)
    b.fit("Lente Térmica (Shen)", beam_radius=1e-4)
    csv, tex, png = tmp_path / "tabela.csv", tmp_path / "tabela.tex", tmp_path / "sobreposição.png"
    assert b.to_csv(csv).encode("utf-8") == csv.read_bytes()
    assert b.to_latex(tex).encode("utf-8") == tex.read_bytes()
    b.save_overlay_png(png)
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    with pytest.raises(veltrano.VeltranoError, match="Não foi possível salvar"):
        b.to_csv(tmp_path / "não" / "existe.csv")


def test_restored_samples_give_the_same_table():
    b = veltrano.Batch()
    for f in TL:
        b.add_file(f)
    b.fit("Lente Térmica + Offset")
    copy = veltrano.Batch()
    for s in b.samples:
        copy._restore(s)
    assert copy.to_csv() == b.to_csv() and copy.param_table() == b.param_table()
    for a, c in zip(b.samples, copy.samples):
        assert same_bits(a["popt"], c["popt"]) and a["derived"] == c["derived"]


def same_state(a, b):
    """Two samples' dictionaries alike, arrays and numbers bit for bit."""
    assert a.keys() == b.keys()
    for key in a:
        if key in ("x", "y", "y_std", "x_raw", "y_raw", "popt", "std_errors"):
            assert (a[key] is None) == (b[key] is None), key
            assert a[key] is None or same_bits(a[key], b[key]), key
        else:
            assert a[key] == b[key] or same_bits(a[key], b[key]), key


def fitted(files, how):
    b = veltrano.Batch()
    for f in files:
        b.add_file(f)
    how(b)
    return b


# The block a cluster's worker sends back: every kind of sample result comes back whole, and
# the fitted function too (the overlay draws it).
@pytest.mark.parametrize("files, how", [
    (TL, lambda b: b.fit("Lente Térmica + Offset", beam_radius=1e-4)),
    (TL, lambda b: b.fit("Lente Térmica (Shen Completo)", shen_geometry={"m": "2", "V": "3"})),
    (TL, lambda b: b.fit("Lente Térmica (Shen)", average_cycles=True, n_cycles=3)),  # all fail
    (RAMAN, lambda b: b.fit_raman(3, "Pseudo-Voigt")),
    ([DATA / "peak.txt", *TL], lambda b: b.fit("Gaussiano")),
    (TL, lambda b: None),                                      # never fitted
])
def test_packed_samples_come_back_bit_for_bit(files, how, tmp_path):
    b = fitted(files, how)
    copy = veltrano.Batch()
    copy._unpack(b._pack())
    assert copy.to_csv() == b.to_csv() and copy.to_latex() == b.to_latex()
    for s, t in zip(b.samples, copy.samples, strict=True):
        same_state(s, t)
    if any(s["popt"] is not None for s in b.samples):
        b.save_overlay_png(str(tmp_path / "a.png"))
        copy.save_overlay_png(str(tmp_path / "b.png"))
        assert (tmp_path / "a.png").read_bytes() == (tmp_path / "b.png").read_bytes()
    # Without the points: the same table; blocks append in order.
    table_only = veltrano.Batch()
    table_only._unpack(b._pack(keep_data=False))
    table_only._unpack(b._pack(keep_data=False))
    assert len(table_only) == 2 * len(b)
    assert table_only.to_csv().split("\n")[1:len(b) + 1] == b.to_csv().split("\n")[1:len(b) + 1]
    assert all(len(s["x"]) == 0 and len(s["x_raw"]) == 0 for s in table_only.samples)


def test_a_damaged_block_is_refused_and_adds_nothing():
    block = fitted(TL[:2], lambda b: b.fit("Lente Térmica (Shen)"))._pack()
    target = fitted(TL[2:], lambda b: None)
    # Cut anywhere (a count that promises more than follows included), a foreign block, one
    # with bytes after its end.
    cuts = sorted({*range(0, 64), *range(64, len(block), 97), len(block) - 1})
    for bad in [block[:n] for n in cuts] + [b"\0" * 8 + block[8:], block + b"\0",
                                           block[:4] + b"\xff\xff\xff\x7f" + block[8:]]:
        with pytest.raises(veltrano.VeltranoError, match="[Rr]esultado de trabalhador"):
            target._unpack(bad)
        assert len(target) == 1


def test_raman_batch_holds_each_deconvolution():
    b = veltrano.Batch()
    for f in RAMAN:
        b.add_file(f)
    b.fit_raman(3, "Lorentziano")
    for f, s in zip(RAMAN, b.samples):
        t = veltrano.load_table(f)
        r = veltrano.raman_deconvolution(t[0], t[1], 3, "Lorentziano")
        assert same_bits(s["popt"], r.params) and same_bits(s["std_errors"], r.errors)
        assert s["plabels"][:3] == ["A₁", "x₀₁", "γ₁"] and len(s["plabels"]) == 9
    header = b.to_csv().split("\n")[0]
    assert "x₀₂_erro" in header


def test_lote_writes_the_engines_table_and_the_overlay(tmp_path, artifacts):
    csv, tex, png = tmp_path / "t.csv", tmp_path / "t.tex", artifacts / "python_lote_overlay.png"
    r = lote("--modelo", "Lente Térmica (Shen)", "--we", "1e-4", *TL, "--csv", csv,
             "--latex", tex, "--png", png)
    assert r.returncode == 0, r.stderr
    assert csv.read_bytes().decode("utf-8") == reference_text("batch", "Lente Térmica (Shen)",
                                                              1e-4, *TL)
    assert "\\bottomrule" in tex.read_text(encoding="utf-8")
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    # Not a terminal: plain progress lines, the table on stdout.
    assert "3/3" in r.stderr.splitlines() and "\r" not in r.stderr
    assert r.stdout.splitlines()[0].startswith("Amostra")


def test_lote_fails_with_the_message_and_fits_the_others(tmp_path):
    csv = tmp_path / "t.csv"
    r = lote("--modelo", "Lente Térmica (Shen)", TL[0], DATA / "unreadable.txt", TL[1],
             "--csv", csv)
    assert r.returncode != 0
    assert "unreadable.txt: Falha na Extração de Dados" in r.stderr
    rows = csv.read_bytes().decode("utf-8").splitlines()
    assert [row.split(",")[0] for row in rows[1:]] == ["tl_1", "tl_2"]


@pytest.mark.parametrize("args,message", [
    (["--modelo", "Parábola"], "Modelo desconhecido: 'Parábola'"),
    (["--modelo", "Lente Térmica (Shen Completo)", "--geometria", "m=1,Q=2"], "Geometria inválida"),
    (["--modelo", "Lente Térmica (Shen Completo)", "--geometria", "m=abc"], "não é um número"),
    (["--raman", "3", "--forma", "Triangular"], "Forma de pico desconhecida"),
])
def test_lote_refuses_bad_options_with_a_message(args, message, tmp_path):
    csv = tmp_path / "t.csv"
    r = lote(*args, TL[0], "--csv", csv)
    assert r.returncode == 1 and message in r.stderr
    assert not csv.exists()


def test_lote_cannot_write_says_why(tmp_path):
    r = lote("--modelo", "Linear", TL[0], "--csv", tmp_path / "nao" / "existe.csv")
    assert r.returncode == 1 and "Não foi possível salvar" in r.stderr


def test_lote_reads_a_list_of_files(tmp_path):
    listing, csv = tmp_path / "lista.txt", tmp_path / "t.csv"
    listing.write_text("\n".join(str(f) for f in TL[1:]) + "\n", encoding="utf-8")
    r = lote("--modelo", "Linear", TL[0], "--lista", listing, "--csv", csv)
    assert r.returncode == 0, r.stderr
    rows = csv.read_bytes().decode("utf-8").splitlines()
    assert [row.split(",")[0] for row in rows[1:]] == ["tl_1", "tl_2", "tl_3"]
    r = lote("--modelo", "Linear", "--lista", tmp_path / "nenhuma.txt")
    assert r.returncode == 1 and "Não foi possível ler a lista" in r.stderr


def test_lote_on_a_terminal_draws_a_bar():
    import os
    import pty
    import subprocess

    from conftest import _env

    main, sub = pty.openpty()
    try:
        r = subprocess.run([_env("VELTRANO_LOTE"), "--modelo", "Linear", *map(str, TL)],
                           stdin=sub, stdout=subprocess.PIPE, stderr=sub, timeout=120)
        os.close(sub)
        sub = None
        seen = b""
        while True:
            try:
                chunk = os.read(main, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
    finally:
        if sub is not None:
            os.close(sub)
        os.close(main)
    assert r.returncode == 0
    text = seen.decode("utf-8")
    assert "\r[" + "#" * 30 + "] 3/3" in text and "0/3" in text


def test_lote_command_line_errors_are_portuguese():
    r = lote("--raman", "três", TL[0])
    assert r.returncode == 2
    assert "erro: argumento --raman: valor inválido" in r.stderr and r.stderr.startswith("uso:")


@pytest.mark.parametrize("threads", [1, 0])
def test_an_exception_in_progress_stops_the_batch_and_reaches_the_caller(threads):
    b = veltrano.Batch()
    for f in TL:
        b.add_file(f)

    def stop(done, total):
        if done >= 1:
            raise RuntimeError("parar aqui")

    with pytest.raises(RuntimeError, match="parar aqui"):
        b.fit("Linear", progress=stop, threads=threads)
    b.fit("Linear")  # the batch is whole and fits again
    assert all(s["popt"] is not None for s in b.samples)
