# SPDX-License-Identifier: GPL-3.0-or-later
"""veltrano-lote: o ajuste em lote do programa, pelo terminal."""

from __future__ import annotations

import argparse
import sys
from typing import Optional, Sequence

from . import _core
from .cluster import RamanFit, batch as cluster_batch

DESCRIPTION = ("Ajusta um lote de arquivos de dados com um modelo, como a página Lote do "
               "VELTRANO, e escreve a tabela de parâmetros (CSV, LaTeX) e a sobreposição (PNG).")


# argparse's own texts, as the program speaks: usage, help and the errors of the command line.
_ARGPARSE_TEXTS = {
    "usage: ": "uso: ",
    "positional arguments": "argumentos",
    "options": "opções",
    "show this help message and exit": "mostra esta ajuda e sai",
    "%(prog)s: error: %(message)s\n": "%(prog)s: erro: %(message)s\n",
    "the following arguments are required: %s": "faltam os argumentos: %s",
    "argument %(argument_name)s: %(message)s": "argumento %(argument_name)s: %(message)s",
    "invalid %(type)s value: %(value)r": "valor inválido (%(type)s): %(value)r",
    "unrecognized arguments: %s": "argumentos não reconhecidos: %s",
    "expected one argument": "espera um valor",
    "expected %s argument": "espera %s valor",
    "expected %s arguments": "espera %s valores",
    "not allowed with argument %s": "não pode ser usado com %s",
    "one of the arguments %s is required": "um dos argumentos %s é obrigatório",
    "ambiguous option: %(option)s could match %(matches)s":
        "opção ambígua: %(option)s pode ser %(matches)s",
}


def _speak_portuguese() -> None:
    argparse._ = lambda text: _ARGPARSE_TEXTS.get(text, text)
    argparse.ngettext = lambda one, many, n: _ARGPARSE_TEXTS.get(one if n == 1 else many,
                                                                 one if n == 1 else many)


def _parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(prog="veltrano-lote", description=DESCRIPTION)
    p.add_argument("arquivos", nargs="*", help="arquivos de dados (uma amostra cada)")
    p.add_argument("--lista", metavar="ARQUIVO",
                   help="arquivo com os caminhos dos dados, um por linha (além dos dados)")
    g = p.add_mutually_exclusive_group(required=True)
    g.add_argument("--modelo", help='modelo do ajuste (de FIT_MODELS, "auto" ou "ia")')
    g.add_argument("--raman", type=int, metavar="N", help="deconvolução Raman em N picos")
    p.add_argument("--forma", default="Lorentziano",
                   help="forma dos picos Raman: Lorentziano, Gaussiano ou Pseudo-Voigt")
    p.add_argument("--we", type=float, metavar="RAIO",
                   help="raio do feixe de excitação ωₑ em metros (dá D = ωₑ²/(4·tc))")
    p.add_argument("--media-ciclos", action="store_true",
                   help="ajusta a média das quedas de cada arquivo")
    p.add_argument("--ciclos", type=int, metavar="N", help="número de ciclos da média")
    p.add_argument("--geometria", metavar="m=…,M=…,V=…",
                   help="geometria do modelo de Shen completo")
    p.add_argument("--colunas", type=int, nargs=2, default=(0, 1), metavar=("X", "Y"),
                   help="colunas de x e y, a partir de 0 (padrão: 0 1)")
    p.add_argument("--csv", metavar="ARQUIVO", help="tabela em CSV (UTF-8, pontos decimais)")
    p.add_argument("--csv-br", action="store_true",
                   help="CSV brasileiro: ponto e vírgula e vírgula decimal")
    p.add_argument("--latex", metavar="ARQUIVO", help="tabela em LaTeX (booktabs)")
    p.add_argument("--png", metavar="ARQUIVO", help="sobreposição dos dados e ajustes em PNG")
    p.add_argument("--fios", type=int, default=0, metavar="N",
                   help="ajustes ao mesmo tempo nesta máquina (0: todos os núcleos)")
    p.add_argument("--scheduler", metavar="ENDEREÇO",
                   help="agendador Dask que distribui as amostras (tcp://host:8786)")
    p.add_argument("--trabalhadores", type=int, metavar="N",
                   help="distribui as amostras num cluster Dask local de N processos")
    p.add_argument("--silencioso", action="store_true", help="sem progresso nem tabela")
    return p


class _Progress:
    """Barra num terminal; linhas simples quando a saída não é um terminal."""

    def __init__(self, stream, quiet: bool):
        self.stream = stream
        self.quiet = quiet
        self.tty = stream.isatty()
        self.last = -1

    def __call__(self, done: int, total: int) -> None:
        if self.quiet or done == self.last:
            return
        self.last = done
        if self.tty:
            width = 30
            full = width * done // total if total else width
            self.stream.write(f"\r[{'#' * full}{'.' * (width - full)}] {done}/{total}")
            if done == total:
                self.stream.write("\n")
        else:
            self.stream.write(f"{done}/{total}\n")
        self.stream.flush()


def _geometry(text: Optional[str]):
    if not text:
        return None
    out = {}
    for part in text.split(","):
        key, sep, value = part.partition("=")
        if not sep or key.strip() not in ("m", "M", "V"):
            raise _core.VeltranoError(
                f"Geometria inválida: '{part}'. Use m=…,M=…,V=… (por exemplo m=1,V=2.5).")
        out[key.strip()] = value.strip()
    return out


def _print_table(b: _core.Batch, stream) -> None:
    headers, rows = b.param_table()
    widths = [max(len(h), *(len(r[i]) for r in rows)) if rows else len(h)
              for i, h in enumerate(headers)]
    stream.write("  ".join(h.ljust(w) for h, w in zip(headers, widths)).rstrip() + "\n")
    for r in rows:
        stream.write("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip() + "\n")


def main(argv: Optional[Sequence[str]] = None) -> int:
    _speak_portuguese()
    parser = _parser()
    args = parser.parse_args(argv)
    err = sys.stderr
    progress = _Progress(err, args.silencioso)
    try:
        if args.lista:
            try:
                with open(args.lista, encoding="utf-8") as f:
                    args.arquivos += [line.strip() for line in f if line.strip()]
            except OSError as e:
                raise _core.VeltranoError(
                    f"Não foi possível ler a lista '{args.lista}': {e.strerror}.") from None
        if not args.arquivos:
            parser.error("nenhum arquivo de dados (dê os arquivos ou --lista)")
        geometry = _geometry(args.geometria)
        failures = []
        if args.scheduler or args.trabalhadores:
            model = RamanFit(args.raman, args.forma) if args.raman is not None else args.modelo
            outcome = cluster_batch(
                args.arquivos, model, client=args.scheduler, workers=args.trabalhadores,
                beam_radius=args.we, average_cycles=args.media_ciclos, n_cycles=args.ciclos,
                shen_geometry=geometry, col_x=args.colunas[0], col_y=args.colunas[1],
                keep_data=bool(args.png), progress=progress)
            b = outcome.batch
            failures = outcome.failures
        else:
            b = _core.Batch()
            for path in args.arquivos:
                try:
                    b.add_file(path, col_x=args.colunas[0], col_y=args.colunas[1])
                except _core.VeltranoError as e:
                    failures.append((path, str(e)))
            if args.raman is not None:
                b.fit_raman(args.raman, args.forma, progress=progress, threads=args.fios)
            else:
                b.fit(args.modelo, beam_radius=args.we, average_cycles=args.media_ciclos,
                      n_cycles=args.ciclos, shen_geometry=geometry, progress=progress,
                      threads=args.fios)
        if not args.silencioso:
            _print_table(b, sys.stdout)
        if args.csv:
            b.to_csv(args.csv, brazilian=args.csv_br)
        if args.latex:
            b.to_latex(args.latex)
        if args.png:
            b.save_overlay_png(args.png)
    except _core.VeltranoError as e:
        err.write(f"veltrano-lote: {e}\n")
        return 1
    except KeyboardInterrupt:
        err.write("\nveltrano-lote: cancelado.\n")
        return 130

    status = 0
    for path, message in failures:
        err.write(f"veltrano-lote: {path}: {message}\n")
        status = 1
    for s in b.samples:
        if s["error"]:
            err.write(f"veltrano-lote: amostra '{s['label']}': {s['error']}\n")
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
