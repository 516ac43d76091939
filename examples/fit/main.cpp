// SPDX-License-Identifier: GPL-3.0-or-later
// Loads a two-column data file, lets the engine choose and fit a model, prints the result.
#include <cstdio>
#include <exception>

#include "core/experimental_engine.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: %s ARQUIVO\n", argv[0]);
    return 2;
  }
  try {
    veltrano::ExperimentalEngine engine;
    const auto columns = engine.load_file(argv[1]);
    const auto [x, y] = engine.get_data_xy(columns.front(), columns.back());
    const veltrano::FitResult fit = engine.apply_fit(x, y, "Ajuste Inteligente (IA)");
    if (!fit.params) {
      std::fprintf(stderr, "Nenhum modelo se ajustou aos dados.\n");
      return 1;
    }
    std::puts(veltrano::ExperimentalEngine::format_result(fit.model, *fit.params, fit.r2).c_str());
  } catch (const std::exception& e) {  // UserError: the text is already the message to show
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
