#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/table_export.h"

using veltrano::ArrayXd;
using veltrano::BatchEngine;
using veltrano::ExperimentalEngine;
using veltrano::latex_value_error;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Three samples: two fitted by hand (one with an undefined error on tc), one without a fit.
struct Fixture {
  // The engine must be declared before the batch: members are initialised in declaration order,
  // and the batch is constructed from it.
  ExperimentalEngine exp;
  BatchEngine batch{exp};
  Fixture() {
    const ArrayXd x = ArrayXd::LinSpaced(5, 0.0, 1.0);
    auto& a = batch.add_sample("amostra_01", x, x);
    // Values, labels and standard errors are matched by position, so the third entry of each
    // belongs to tc. The zero error on C stands for an exact fit.
    a.popt = std::vector<double>{1.0, 0.123456, 1.5e-3, 0.01};
    a.plabels = {"I_p", "θ", "tc", "C"};
    a.std_errors.values = {0.002, 0.000523, 4.4e-5, 0.0};
    a.r2 = 0.998765;
    a.derived["D"] = 2.0e-7;
    // Consistent with tc's relative error: 2.0e-7 · 4.4e-5 / 1.5e-3 is about 5.9e-9.
    a.derived_errors["D"] = 5.9e-9;
    // The label holds a comma, double quotes and a percent sign, so it needs quoting in CSV and
    // escaping in LaTeX. This sample gets no D, which tests a derived column that only some rows
    // can fill.
    auto& b = batch.add_sample("50%, \"diluída\"", x, x);
    b.popt = std::vector<double>{0.5, -0.25, 2e-3, 0.0};
    b.plabels = a.plabels;
    b.std_errors.values = {0.01, 0.03, kNaN, 0.001};
    b.r2 = 0.9;
    batch.add_sample("sem ajuste", x, x).error = "ajuste não convergiu";
  }
};

}  // namespace

TEST(TableExport, CsvHasFullPrecisionAndAnErrorColumnPerParameter) {
  Fixture f;
  const auto t =
      veltrano::export_table(f.batch, std::vector<std::string>{"θ", "tc", "D"}, {{"θ", 2.0}});
  // A byte-order mark first, so that spreadsheets read the UTF-8 names.
  EXPECT_EQ(veltrano::table_to_csv(t),
            "\xEF\xBB\xBF"
            "Amostra,θ,θ_erro,tc,tc_erro,D,D_erro,R²\n"
            "amostra_01,0.246912,0.001046,0.0015,4.4e-05,2e-07,5.9e-09,0.998765\n"
            "\"50%, \"\"diluída\"\"\",-0.5,0.06,0.002,NaN,,,0.9\n"
            "sem ajuste,,,,,,,\n");
  // Brazilian: semicolons between fields, decimal commas; a comma in a label needs no quotes.
  EXPECT_EQ(veltrano::table_to_csv(t, veltrano::CsvFormat::Brazilian),
            "\xEF\xBB\xBF"
            "Amostra;θ;θ_erro;tc;tc_erro;D;D_erro;R²\n"
            "amostra_01;0,246912;0,001046;0,0015;4,4e-05;2e-07;5,9e-09;0,998765\n"
            "\"50%, \"\"diluída\"\"\";-0,5;0,06;0,002;NaN;;;0,9\n"
            "sem ajuste;;;;;;;\n");
}

// Values keep four significant digits; where the error would round them to fewer, the error
// is written to the same decimals.
TEST(TableExport, LatexIsABooktabsTableRoundedToTheErrors) {
  Fixture f;
  const auto t = veltrano::export_table(f.batch, std::vector<std::string>{"θ", "tc", "D"});
  EXPECT_EQ(veltrano::table_to_latex(t, "Parâmetros de Ajuste por Amostra"),
            "% Tabela de parâmetros do lote (valor ± erro padrão). Para usar num artigo, copie o\n"
            "% ambiente table; ele requer \\usepackage{booktabs}.\n"
            "\\documentclass{article}\n"
            "\\usepackage[utf8]{inputenc}\n"
            "\\usepackage[T1]{fontenc}\n"
            "\\usepackage[brazil]{babel}\n"
            "\\usepackage{booktabs}\n"
            "\\begin{document}\n"
            "\\begin{table}[htbp]\n"
            "  \\centering\n"
            "  \\caption{Parâmetros de Ajuste por Amostra}\n"
            "  \\begin{tabular}{lcccc}\n"
            "    \\toprule\n"
            "    Amostra & $\\theta$ & tc & $D$ & $R^2$ \\\\\n"
            "    \\midrule\n"
            "    amostra\\_01 & $0.1235 \\pm 0.0005$ & $0.001500 \\pm 0.000044$ & "
            "$(2.000 \\pm 0.059) \\times 10^{-7}$ & $0.9988$ \\\\\n"
            "    50\\%, \"diluída\" & $-0.2500 \\pm 0.0300$ & $0.002000{}^{\\dagger}$ & --- "
            "& $0.9000$ \\\\\n"
            "    sem ajuste & --- & --- & --- & --- \\\\\n"
            "    \\bottomrule\n"
            "  \\end{tabular}\n"
            "  \\par\\smallskip{\\footnotesize $^{\\dagger}$Erro padrão indefinido (problema "
            "singular).}\n"
            "\\end{table}\n"
            "\\end{document}\n");
}

TEST(TableExport, ValueErrorRounding) {
  struct Case {
    double v, e;
    const char* want;
  };
  const Case cases[] = {
      {0.123456, 0.000523, "0.1235 \\pm 0.0005"},
      {0.123456, 0.00096, "0.1235 \\pm 0.0010"},  // four digits of the value at least
      {1234.5, 23.0, "1230 \\pm 20"},
      {12.345, 1.5, "12.35 \\pm 1.50"},
      {-0.25, 0.03, "-0.2500 \\pm 0.0300"},
      {1.5e-3, 4.4e-5, "0.001500 \\pm 0.000044"},  // the power of ten starts below 0.001
      {1.5e-4, 4.4e-6, "(1.500 \\pm 0.044) \\times 10^{-4}"},
      {123456.0, 789.0, "(1.235 \\pm 0.008) \\times 10^{5}"},
      {0.0, 0.02, "0.00 \\pm 0.02"},
      {0.5, 0.0, "0.5000"},  // an exact fit: the value alone
      {2e-7, kNaN, "2.000 \\times 10^{-7}"},
  };
  for (const Case& c : cases) EXPECT_EQ(latex_value_error(c.v, c.e), c.want) << c.v << " " << c.e;
  // Within a table the column's largest number sets the power of ten for all its cells.
  EXPECT_EQ(latex_value_error(9.9e-4, 3e-5, 0), "0.0009900 \\pm 0.0000300");
  EXPECT_EQ(latex_value_error(2.5e-3, 4e-5, -4), "(25.00 \\pm 0.40) \\times 10^{-4}");
}

// Where pdflatex is installed the exported document compiles as it stands.
TEST(TableExport, LatexCompilesWithPdflatexWhenInstalled) {
  if (std::system("command -v pdflatex > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "pdflatex não instalado";
  Fixture f;
  const auto dir = std::filesystem::temp_directory_path() / "veltrano_latex_export";
  // Clearing the directory first means that a PDF found later was produced by this run and not
  // left by an earlier one.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before pdflatex reads it.
  std::ofstream(dir / "t.tex") << veltrano::table_to_latex(
      veltrano::export_table(f.batch, std::vector<std::string>{"I_p", "θ", "tc", "C", "D"}),
      "Parâmetros de Ajuste por Amostra");
  // Changing directory keeps pdflatex's output files beside the source. The two options make it
  // exit with a failure status on an error instead of waiting for keyboard input, which would hang
  // the test.
  const std::string cmd = "cd '" + dir.string() +
                          "' && pdflatex -interaction=nonstopmode -halt-on-error t.tex "
                          "> /dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "t.pdf"));
  std::filesystem::remove_all(dir);
}
