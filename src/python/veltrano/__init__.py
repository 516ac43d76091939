# SPDX-License-Identifier: GPL-3.0-or-later
"""Os motores do VELTRANO em Python.

As mesmas rotinas do programa, com os mesmos resultados: leitura de dados, a biblioteca de
modelos, ajustes (também a escolha automática do modelo), lente térmica, deconvolução Raman,
suavização e linhas de base, médias de arquivos e de ciclos e o lote de amostras, inclusive
num cluster Dask (``veltrano.batch``). Arrays entram e saem como ``numpy.ndarray`` de float64;
falhas chegam como ``VeltranoError`` com a mensagem do programa, em português.
"""

from ._core import (
    FIT_MODELS,
    FIT_SEPARATORS,
    PARAM_LABELS,
    TL_MODELS,
    Batch,
    Calibration,
    CycleAverage,
    DecayAverage,
    FileAverage,
    FitResult,
    Model,
    RamanResult,
    RankingEntry,
    Table,
    VeltranoError,
    average_cycles,
    average_decays,
    average_files,
    correct_baseline,
    derivative,
    fit,
    fit_shen_full,
    fit_thermal_lens,
    integral,
    load_table,
    manual_baseline,
    model,
    models,
    raman_deconvolution,
    shen_full_model,
    smooth,
    usable_cores,
)
from .cluster import BatchOutcome, RamanFit, batch

__all__ = [
    "FIT_MODELS", "FIT_SEPARATORS", "PARAM_LABELS", "TL_MODELS", "Batch", "BatchOutcome",
    "Calibration", "CycleAverage", "DecayAverage", "FileAverage", "FitResult", "Model",
    "RamanFit", "RamanResult", "RankingEntry", "Table", "VeltranoError", "average_cycles",
    "average_decays", "average_files", "batch", "correct_baseline", "derivative", "fit",
    "fit_shen_full", "fit_thermal_lens", "integral", "load_table", "manual_baseline", "model",
    "models", "raman_deconvolution", "shen_full_model", "smooth", "usable_cores",
]
