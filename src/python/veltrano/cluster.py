# SPDX-License-Identifier: GPL-3.0-or-later
"""O lote num cluster Dask: cada amostra é ajustada por um trabalhador com o mesmo motor, e o
resultado volta inteiro (números exatos) para um lote local, que monta a tabela na ordem dos
arquivos. Assim a tabela é a mesma de uma execução serial, qualquer que seja o número de
trabalhadores e a ordem em que os resultados chegam."""

from __future__ import annotations

import os
from dataclasses import dataclass, field
from typing import Callable, Optional, Sequence, Union

from . import _core


@dataclass(frozen=True)
class RamanFit:
    """Pedido de deconvolução Raman para ``batch`` (em vez de um nome de modelo)."""

    n_peaks: int = 2
    shape: str = "Lorentziano"


@dataclass
class BatchOutcome:
    """O lote ajustado e os arquivos que não puderam ser lidos (caminho, mensagem)."""

    batch: _core.Batch
    failures: list = field(default_factory=list)

    @property
    def sample_errors(self) -> list:
        """(amostra, mensagem) das amostras lidas cujo ajuste falhou."""
        return [(s["label"], s["error"]) for s in self.batch.samples if s["error"]]

    @property
    def ok(self) -> bool:
        return not self.failures and not self.sample_errors


def _fit_files(paths: list, job: dict) -> list:
    """Runs on a worker: reads and fits a chunk of samples, one after another, with the batch
    engine of the program; a file that cannot be read gives its message instead."""
    out = []
    for path in paths:
        one = _core.Batch()
        try:
            one.add_file(path, col_x=job["col_x"], col_y=job["col_y"])
        except _core.VeltranoError as e:
            out.append({"read_error": str(e), "path": path})
            continue
        if job["raman"] is not None:
            n_peaks, shape = job["raman"]
            one.fit_raman(n_peaks, shape, threads=1)
        else:
            one.fit(job["model"], beam_radius=job["beam_radius"],
                    average_cycles=job["average_cycles"], n_cycles=job["n_cycles"],
                    shen_geometry=job["shen_geometry"], threads=1)
        state = one.samples[0]
        if not job["keep_data"]:
            for key in ("x", "y", "y_std", "x_raw", "y_raw"):
                state[key] = state[key][:0]
        out.append(state)
    return out


def worker_environment() -> dict:
    """The variables Dask sets in a worker before it starts, without MALLOC_TRIM_THRESHOLD_:
    set at all, it turns off glibc's adaptive mmap threshold, and every Jacobian of a fit is
    then mapped and unmapped afresh (the fits take about twice as long)."""
    import dask

    env = dict(dask.config.get("distributed.nanny.pre-spawn-environ", {}))
    env.pop("MALLOC_TRIM_THRESHOLD_", None)
    return env


def _local_client(workers: Optional[int]):
    import dask
    from distributed import Client, LocalCluster

    n = workers or _core.usable_cores()
    # A nanny of an earlier cluster of this process leaves the variable in os.environ, where
    # the new workers would inherit it: it is kept out while they start.
    dask_value = str(dask.config.get("distributed.nanny.pre-spawn-environ", {}).get(
        "MALLOC_TRIM_THRESHOLD_", ""))
    inherited = os.environ.get("MALLOC_TRIM_THRESHOLD_")
    if inherited is not None and inherited == dask_value:
        del os.environ["MALLOC_TRIM_THRESHOLD_"]
    try:
        with dask.config.set({"distributed.nanny.pre-spawn-environ": worker_environment()}):
            cluster = LocalCluster(n_workers=n, threads_per_worker=1, processes=True,
                                   host="127.0.0.1", dashboard_address=None)
    finally:
        if inherited is not None:
            os.environ["MALLOC_TRIM_THRESHOLD_"] = inherited
    return Client(cluster), cluster


def batch(files: Sequence[Union[str, os.PathLike]],
          model: Union[str, RamanFit],
          client=None,
          *,
          beam_radius: Optional[float] = None,
          average_cycles: bool = False,
          n_cycles: Optional[int] = None,
          shen_geometry: Optional[dict] = None,
          col_x: int = 0,
          col_y: int = 1,
          workers: Optional[int] = None,
          retries: int = 3,
          chunk: Optional[int] = None,
          keep_data: bool = True,
          progress: Optional[Callable[[int, int], None]] = None) -> BatchOutcome:
    """Ajusta os arquivos num cluster Dask e devolve o lote (tabela, CSV, LaTeX, PNG).

    ``client``: um ``distributed.Client`` (ou o endereço do agendador, ``"tcp://host:8786"``);
    sem ele, um ``LocalCluster`` com um trabalhador por núcleo (``workers`` para outro número),
    encerrado no fim. ``model`` é um nome de ``FIT_MODELS``, ``"auto"``, ``"ia"`` ou um
    ``RamanFit``. Uma amostra de um trabalhador perdido ou que falhou é refeita (até
    ``retries`` vezes); um arquivo que não pode ser lido falha sozinho e fica em
    ``failures`` com a mensagem. As amostras vão aos trabalhadores em grupos de ``chunk``
    arquivos (padrão: cerca de quatro grupos por trabalhador, no máximo 64 arquivos cada), para
    que o agendador não pese mais que os ajustes. ``keep_data=False`` não traz de volta os
    pontos (só a tabela; sem sobreposição). ``progress(feitos, total)`` é chamado a cada grupo.
    """
    from distributed import Client, as_completed

    paths = [os.fspath(f) for f in files]
    raman = (model.n_peaks, model.shape) if isinstance(model, RamanFit) else None
    if raman is None:
        # An unknown model or geometry fails here, before any work is sent.
        _core.Batch().fit(model, shen_geometry=shen_geometry)
    else:
        _core.Batch().fit_raman(*raman)
    job = {"model": None if raman else model, "raman": raman, "beam_radius": beam_radius,
            "average_cycles": average_cycles, "n_cycles": n_cycles,
            "shen_geometry": shen_geometry, "col_x": col_x, "col_y": col_y,
            "keep_data": keep_data}

    own_cluster = own_client = None
    if client is None:
        client, own_cluster = _local_client(workers)
        own_client = client
    elif isinstance(client, str):
        client = own_client = Client(client)
    try:
        if chunk is None:
            n_workers = max(1, len(client.scheduler_info()["workers"]))
            chunk = min(64, max(1, -(-len(paths) // (4 * n_workers))))
        groups = [paths[i:i + chunk] for i in range(0, len(paths), max(1, chunk))]
        futures = client.map(_fit_files, groups, job=job, retries=retries, pure=False)
        index = {f.key: i for i, f in enumerate(futures)}
        results: list = [None] * len(groups)
        done = 0
        if progress:
            progress(0, len(paths))
        for fut in as_completed(futures):
            i = index[fut.key]
            results[i] = fut.result()
            done += len(groups[i])
            if progress:
                progress(done, len(paths))
    finally:
        if own_client is not None:
            own_client.close()
        if own_cluster is not None:
            own_cluster.close()

    out = BatchOutcome(_core.Batch())
    for s in (state for group in results for state in group):
        if "read_error" in s:
            out.failures.append((s["path"], s["read_error"]))
        else:
            out.batch._restore(s)
    return out
