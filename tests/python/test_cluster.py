# SPDX-License-Identifier: GPL-3.0-or-later
# The batch on a two-worker Dask cluster on this machine (127.0.0.1 only).
import pytest

try:
    import distributed
except ImportError:
    pytest.fail("python3-distributed is missing: run scripts/setup.sh", pytrace=False)

import veltrano
from conftest import DATA, lote, same_bits
from faults import KillFirstTask

TL = [DATA / f"tl_{i}.txt" for i in (1, 2, 3)] * 3
TIMEOUT = 300  # seconds; a loaded two-core machine starts processes slowly


@pytest.fixture(scope="module")
def cluster():
    c = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                 host="127.0.0.1", dashboard_address=None,
                                 death_timeout=TIMEOUT)
    client = distributed.Client(c, timeout=TIMEOUT)
    client.wait_for_workers(2, timeout=TIMEOUT)
    yield client
    client.close()
    c.close()


def serial(files, model, **kw):
    b = veltrano.Batch()
    for f in files:
        try:
            b.add_file(f)
        except veltrano.VeltranoError:
            pass
    b.fit(model, threads=1, **kw)
    return b


def same_samples(a, b):
    assert a.to_csv() == b.to_csv()
    for s, t in zip(a.samples, b.samples):
        assert s["label"] == t["label"] and same_bits(s["popt"], t["popt"])
        assert same_bits(s["std_errors"], t["std_errors"]) and s["r2"] == t["r2"]


def test_cluster_table_is_bit_identical_and_a_bad_file_fails_alone(cluster):
    files = TL[:4] + [DATA / "unreadable.txt"] + TL[4:]
    # Groups of three: the bad file inside one, results arriving in any order.
    got = veltrano.batch(files, "Lente Térmica (Shen)", client=cluster, beam_radius=1e-4, chunk=3)
    same_samples(got.batch, serial(files, "Lente Térmica (Shen)", beam_radius=1e-4))
    assert len(got.batch) == len(TL)
    [(path, message)] = got.failures
    assert path.endswith("unreadable.txt") and message.startswith("Falha na Extração de Dados")
    assert not got.ok


def test_cluster_raman_batch_is_the_serial_one(cluster):
    files = [DATA / "raman_1.txt", DATA / "raman_2.txt"]
    got = veltrano.batch(files, veltrano.RamanFit(3, "Lorentziano"), client=cluster)
    b = veltrano.Batch()
    for f in files:
        b.add_file(f)
    b.fit_raman(3, "Lorentziano", threads=1)
    same_samples(got.batch, b)
    assert got.ok


@pytest.mark.parametrize("n_workers, chunk", [(1, None), (2, None), (15, None), (15, 64), (3, 1)])
def test_groups_take_every_file_once_in_order(n_workers, chunk):
    from veltrano.cluster import _groups

    for n in (0, 1, 7, 8, 9, 45, 1000, 10001):
        paths = [f"f{i}" for i in range(n)]
        groups = _groups(paths, n_workers, chunk)
        assert [p for g in groups for p in g] == paths and all(groups)
        sizes = [len(g) for g in groups]
        if chunk is None:  # large first, the last one possibly a remnant
            body = sizes[:-1]
            assert body == sorted(body, reverse=True) and all(16 <= k <= 256 for k in body)
        else:
            assert all(k == chunk for k in sizes[:-1])


def test_lote_on_a_scheduler_writes_the_same_table(cluster, tmp_path):
    local, remote = tmp_path / "local.csv", tmp_path / "remote.csv"
    args = ["--modelo", "Lente Térmica + Offset", *TL[:3]]
    assert lote(*args, "--csv", local).returncode == 0
    r = lote(*args, "--csv", remote, "--scheduler", cluster.scheduler.address, timeout=TIMEOUT)
    assert r.returncode == 0, r.stderr
    assert remote.read_bytes() == local.read_bytes()


def test_lote_on_a_local_cluster_of_its_own_writes_the_same_table(tmp_path):
    local, spread = tmp_path / "local.csv", tmp_path / "spread.csv"
    args = ["--modelo", "Lente Térmica (Shen)", *TL[:3]]
    assert lote(*args, "--csv", local).returncode == 0
    r = lote(*args, "--csv", spread, "--trabalhadores", "2", timeout=TIMEOUT)
    assert r.returncode == 0, r.stderr
    assert spread.read_bytes() == local.read_bytes()


def test_workers_started_by_hand_as_the_docs_say_fit_the_same_with_an_adaptive_allocator():
    import os
    import subprocess
    import sys

    scheduler = distributed.LocalCluster(n_workers=0, host="127.0.0.1", dashboard_address=None)
    client = distributed.Client(scheduler, timeout=TIMEOUT)
    # A fresh shell's environment: this process's own nannies have left the variable in it.
    env = {k: v for k, v in os.environ.items() if k != "MALLOC_TRIM_THRESHOLD_"}
    worker = subprocess.Popen(
        [sys.executable, "-m", "distributed.cli.dask_worker", scheduler.scheduler_address,
         "--nworkers", "1", "--nthreads", "1", "--host", "127.0.0.1", "--no-dashboard",
         "--preload-nanny", "veltrano.cluster", "--preload", "veltrano.cluster"],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        client.wait_for_workers(1, timeout=TIMEOUT)
        [worker_env] = client.run(lambda: dict(os.environ)).values()
        assert "MALLOC_TRIM_THRESHOLD_" not in worker_env
        assert worker_env.get("OMP_NUM_THREADS") == "1"
        got = veltrano.batch(TL[:3], "Lente Térmica (Shen)", client=client)
        same_samples(got.batch, serial(TL[:3], "Lente Térmica (Shen)"))
    finally:
        worker.terminate()
        worker.wait(timeout=TIMEOUT)
        client.close()
        scheduler.close()


def test_a_lost_worker_s_sample_is_fitted_again(cluster, tmp_path):
    # Last in this file: the cluster loses a worker (its nanny starts a new one).
    cluster.register_worker_plugin(KillFirstTask(tmp_path / "killed"))
    try:
        got = veltrano.batch(TL, "Lente Térmica (Shen)", client=cluster)
    finally:
        cluster.unregister_worker_plugin("kill-first-task")
    assert (tmp_path / "killed").exists()
    same_samples(got.batch, serial(TL, "Lente Térmica (Shen)"))


def test_own_local_cluster_leaves_the_allocator_adaptive():
    import os

    import veltrano.cluster

    client, cluster = veltrano.cluster._local_client(2)
    try:
        envs = client.run(lambda: dict(os.environ))
        assert len(envs) == 2
        for env in envs.values():
            assert "MALLOC_TRIM_THRESHOLD_" not in env and env.get("OMP_NUM_THREADS") == "1"
    finally:
        client.close()
        cluster.close()
