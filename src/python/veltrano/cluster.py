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


def _fit_files(paths: list, job: dict) -> tuple:
    """Runs on a worker: reads and fits a group of samples with the batch engine of the program,
    one after another (the worker's one thread: the cluster's processes are the parallelism).
    Returns the samples as one block of exact numbers (Batch._pack) and the (path, message) of
    the files that could not be read."""
    group = _core.Batch()
    unread = []
    for path in paths:
        try:
            group.add_file(path, col_x=job["col_x"], col_y=job["col_y"])
        except _core.VeltranoError as e:
            unread.append((path, str(e)))
    if len(group):
        if job["raman"] is not None:
            n_peaks, shape = job["raman"]
            group.fit_raman(n_peaks, shape, threads=1)
        else:
            group.fit(job["model"], beam_radius=job["beam_radius"],
                      average_cycles=job["average_cycles"], n_cycles=job["n_cycles"],
                      shen_geometry=job["shen_geometry"], threads=1)
    return group._pack(job["keep_data"]), unread


def _groups(paths: list, n_workers: int, chunk: Optional[int]) -> list:
    """The samples in consecutive groups: of ``chunk`` files each when given; otherwise each
    group half of what every worker would still get, between 16 and 256 files. The large
    groups first keep the scheduler's share small (each group costs a worker a few
    milliseconds of Dask's own work); the small ones last let the workers end within a few
    fits of each other, whatever each one's speed."""
    if chunk is not None:
        size = max(1, chunk)
        return [paths[i:i + size] for i in range(0, len(paths), size)]
    groups = []
    i = 0
    while i < len(paths):
        size = min(256, max(16, (len(paths) - i) // (2 * n_workers)))
        groups.append(paths[i:i + size])
        i += size
    return groups


def worker_environment() -> dict:
    """The variables Dask sets in a worker before it starts, without MALLOC_TRIM_THRESHOLD_:
    set at all, it turns off glibc's adaptive mmap threshold, and every Jacobian of a fit is
    then mapped and unmapped afresh (the fits take about twice as long)."""
    import dask

    env = dict(dask.config.get("distributed.nanny.pre-spawn-environ", {}))
    env.pop("MALLOC_TRIM_THRESHOLD_", None)
    return env


def dask_setup(server) -> None:
    """Dask's preload hook, for workers started by hand: ``dask worker ADDRESS --nthreads 1
    --preload-nanny veltrano.cluster`` keeps MALLOC_TRIM_THRESHOLD_ out of the workers the nanny
    starts (Dask's configuration can add variables there but never take its own out), and
    ``--preload veltrano.cluster`` imports the engines before the first task arrives."""
    for env in (getattr(server, "pre_spawn_env", None), getattr(server, "env", None)):
        if isinstance(env, dict):
            env.pop("MALLOC_TRIM_THRESHOLD_", None)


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
    arquivos; por padrão, grupos grandes primeiro e cada vez menores (de 256 a 16 arquivos),
    para que o agendador não pese mais que os ajustes e os trabalhadores terminem juntos.
    ``keep_data=False`` não traz de volta os pontos (só a tabela; sem sobreposição).
    ``progress(feitos, total)`` é chamado a cada grupo.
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
        n_workers = max(1, len(client.scheduler_info()["workers"]))
        groups = _groups(paths, n_workers, chunk)
        # Two groups per worker go first, the largest; the rest follows once one of them has
        # ended. The scheduler hands out nothing of a submission before taking in all of it,
        # and taking in the rest at once would hold back the first fits by 15 ms or more.
        first = 2 * n_workers
        futures = client.map(_fit_files, groups[:first], job=job, retries=retries, pure=False)
        later = groups[first:]
        index = {f.key: i for i, f in enumerate(futures)}
        results: list = [None] * len(groups)
        out = BatchOutcome(_core.Batch())
        ready = done = 0
        if progress:
            progress(0, len(paths))
        # The client's own thread fetches each result as its group ends; this one appends the
        # groups to the table in file order as soon as the ones before them are in, so that
        # little is left to do once the last group ends.
        arriving = as_completed(futures, with_results=True)
        for fut, result in arriving:
            if later:
                more = client.map(_fit_files, later, job=job, retries=retries, pure=False)
                index.update((f.key, first + k) for k, f in enumerate(more))
                arriving.update(more)
                futures += more  # held until the end: a dropped future's task is cancelled
                later = []
            i = index[fut.key]
            results[i] = result
            fut.release()
            done += len(groups[i])
            while ready < len(groups) and results[ready] is not None:
                block, unread = results[ready]
                results[ready] = ()
                out.batch._unpack(block)
                out.failures.extend(unread)
                ready += 1
            if progress:
                progress(done, len(paths))
    finally:
        if own_client is not None:
            own_client.close()
        if own_cluster is not None:
            own_cluster.close()
    return out
