#pragma once

// The batch's parameter table, a deconvolution's peak table and a search's model ranking as
// files a physicist takes away: CSV in full precision for further analysis, and a LaTeX
// (booktabs) table with each value rounded to its standard error's first significant digit
// (never to fewer than four significant digits of the value), for an article.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/batch_engine.h"

namespace veltrano {

struct ExportCell {
  std::optional<double> value;  // absent: the sample lacks the key (or has no fit)
  double error = 0;             // standard error, NaN when undefined
  std::string text;             // a text value ("model", "eq") instead of a number
};

struct ExportTable {
  std::vector<std::string> keys;  // columns after "Amostra", as in build_param_table
  struct Row {
    std::string label;
    std::vector<ExportCell> cells;  // one per key
    std::optional<double> r2;
  };
  std::vector<Row> rows;
  bool include_r2 = true;
  std::string row_title = "Amostra";          // the first column's title
  std::string what = "Tabela de parâmetros do lote";  // the LaTeX file's opening comment
};

// A deconvolution's peak table: a row per peak ("Pico 1", …) with "Centro", "FWHM", "Altura"
// and "Área", each with its standard error; no R² column.
ExportTable raman_peak_table(const RamanResult& r);

// The numbers behind build_param_table(param_keys, include_r2, {}, scale): same columns, same
// look-up by label (parameter first, then derived value), values and errors times the key's
// scale factor.
ExportTable export_table(const BatchEngine& batch,
                         std::optional<std::vector<std::string>> param_keys = {},
                         const std::map<std::string, double>& scale = {}, bool include_r2 = true);

// International: fields apart by commas, decimal points. Brazilian: semicolons and decimal
// commas, as spreadsheets in a Brazilian locale read them.
enum class CsvFormat { International, Brazilian };

// UTF-8 with a byte-order mark (so spreadsheets read "μ" and "R²" as such), then the header row
// row_title ("Amostra"), each key followed by its error column ("θ", "θ_erro", …), then "R²"; one row per
// sample. Numbers are the shortest text that reads back to the same double; an undefined error
// is NaN, a missing value an empty cell.
std::string table_to_csv(const ExportTable& t, CsvFormat format = CsvFormat::International);

// The ranking behind a search's choice, best first as given: header "Modelo", "k", "R²",
// "AICc", "ΔAICc" (from the lowest finite AICc of the ranking), "BIC"; the same encoding, fields
// and numbers as table_to_csv (an undefined AICc reads "inf", a non-finite fit's "NaN").
std::string ranking_to_csv(const std::vector<FitRankEntry>& ranking,
                           CsvFormat format = CsvFormat::International);

// A complete document holding one booktabs table (\toprule, \midrule, \bottomrule) with the
// given caption; values as "v ± e" rounded to the error's first significant digit, or to the
// value's fourth significant digit where that is finer, with a power of ten taken out for very small or large numbers. Values whose error is undefined are
// marked † and explained under the table.
std::string table_to_latex(const ExportTable& t, std::string_view caption);

// "v ± e" rounded as in the LaTeX table, in math mode without the dollars ("0.1234 \pm 0.0005",
// "(1.23 \pm 0.04) \times 10^{-4}"). The power of ten is the given one (0: none), else chosen
// from the number itself (below 0.001 or from 10000 on).
std::string latex_value_error(double v, double e, std::optional<int> exponent = {});

}  // namespace veltrano
