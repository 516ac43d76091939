// SPDX-License-Identifier: GPL-3.0-or-later
// The C++ engines' own results on a data file, printed with every digit, so the Python tests can
// check that the module gives the same numbers as the program. One request per run:
//   fit FILE MODEL | tl FILE MODEL | shen FILE m V BEAM | raman FILE N SHAPE |
//   smooth FILE WINDOW | baseline FILE METHOD | models | batch MODEL BEAM FILE...
// Lines: "key v1 v2 …" (%.17g) or "key: text".

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "core/batch_engine.h"
#include "core/experimental/models.h"
#include "core/experimental_engine.h"
#include "core/table_export.h"

using namespace veltrano;

namespace {

void numbers(const char* key, const std::vector<double>& v) {
  std::printf("%s", key);
  for (double d : v) std::printf(" %.17g", d);
  std::printf("\n");
}
void numbers(const char* key, const ArrayXd& a) {
  numbers(key, std::vector<double>(a.data(), a.data() + a.size()));
}

std::pair<ArrayXd, ArrayXd> xy(const char* path) {
  const DataTable t = load_table(path);
  return {t.columns.at(0), t.columns.at(1)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string what = argv[1];
  ExperimentalEngine exp;
  try {
    if (what == "models") {
      for (const auto& m : FIT_MODELS) std::printf("model: %s\n", m.c_str());
    } else if (what == "fit" && argc == 4) {
      const auto [x, y] = xy(argv[2]);
      const FitResult r = exp.apply_fit(x, y, argv[3]);
      std::printf("model: %s\n", r.model.c_str());
      numbers("params", r.params.value_or(std::vector<double>{}));
      numbers("errors", r.std_errors.values);
      numbers("r2", {r.r2});
    } else if (what == "tl" && argc == 4) {
      const auto [x, y] = xy(argv[2]);
      const ThermalLensResult r = exp.fit_thermal_lens_robust(x, y, argv[3]);
      numbers("params", r.params);
      numbers("errors", r.std_errors.values);
      numbers("r2", {r.r2});
    } else if (what == "shen" && argc == 6) {
      const auto [x, y] = xy(argv[2]);
      const ThermalLensResult r =
          exp.fit_shen_full(x, y, std::atof(argv[3]), {}, std::atof(argv[4]), std::atof(argv[5]));
      numbers("params", r.params);
      numbers("errors", r.std_errors.values);
      numbers("r2", {r.r2});
      numbers("D", {std::get<double>(r.derived.at("D"))});
    } else if (what == "raman" && argc == 5) {
      const auto [x, y] = xy(argv[2]);
      const RamanResult r = exp.raman_deconvolution(x, y, std::atof(argv[3]), argv[4]);
      numbers("params", r.params);
      numbers("errors", r.std_errors.values);
      numbers("r2", {r.r2});
      numbers("total", r.total);
    } else if (what == "smooth" && argc == 4) {
      numbers("y", ExperimentalEngine::smooth_data(xy(argv[2]).second, std::atof(argv[3])));
    } else if (what == "baseline" && argc == 4) {
      const auto [x, y] = xy(argv[2]);
      numbers("y", ExperimentalEngine::correct_baseline(x, y, argv[3]));
    } else if (what == "batch" && argc >= 5) {
      // As the window's batch page: the files in order, fitted, then the exported table.
      BatchEngine batch(exp);
      for (int i = 4; i < argc; ++i) batch.add_from_file(argv[i]);
      const double beam = std::atof(argv[3]);
      batch.fit_all(argv[2], beam > 0 ? std::optional<double>(beam) : std::nullopt);
      std::fputs(table_to_csv(export_table(batch)).c_str(), stdout);
    } else {
      return 2;
    }
  } catch (const std::exception& e) {
    std::printf("error: %s\n", e.what());
    return 1;
  }
  return 0;
}
