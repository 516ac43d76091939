/*
 * GoogleTest cases for BatchEngine, which keeps many samples, fits them with one model and turns
 * the results into a parameter table, a calibration line, a parameter series or stacked curves. An
 * ExperimentalEngine is built first and handed to the batch, samples go in from arrays or files,
 * `fit_all` writes its outcome into the samples, and the readers take it from there. Tests of the
 * readers skip the fit and plant results by hand through `with_result`. Fit tests use synthetic
 * curves whose parameters are known, so the recovered values can be compared. The last group
 * checks that worker threads and cancellation change neither the numbers nor the samples that were
 * not reached.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/batch_engine.h"
#include "numeric/cancel.h"
#include "numeric/parallel.h"
#include "test_data.h"

namespace fs = std::filesystem;
using veltrano::ArrayXd;
using veltrano::BatchEngine;
using veltrano::ExperimentalEngine;
using veltrano::SampleResult;
using veltrano::UserError;

namespace {

// Stands for a missing or broken value, in input series as well as in expected results. It equals
// nothing, itself included, so comparisons need `isnan` or a NaN-aware matcher.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// The table's cell for a value that a sample does not have.
const std::string kDash = "—";

ArrayXd arr(std::initializer_list<double> v) {
  ArrayXd a(static_cast<Eigen::Index>(v.size()));
  Eigen::Index i = 0;
  for (double d : v) a[i++] = d;
  return a;
}

fs::path fixture(const std::string& name) { return veltrano::test_support::test_data_file(name); }

// A scratch folder of this test, removed at the end.
class TempDir {
 public:
  // The folder is named after the running suite and test, so different tests do not share one.
  // What an aborted earlier run left behind is deleted first, otherwise old files could be read as
  // this test's input. Two objects within one test would use the same folder.
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = fs::temp_directory_path() /
            ("veltrano_batch_" + std::string(info->test_suite_name()) + "_" + info->name());
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  // The stream is a temporary that dies at the end of its statement, so the text is flushed and
  // the file closed before the path is returned for reading. An existing file of that name is
  // overwritten.
  fs::path write(const std::string& name, const std::string& text) const {
    const fs::path p = path_ / name;
    std::ofstream(p) << text;
    return p;
  }

 private:
  fs::path path_;
};

// Lens signal with amplitude ip, strength theta and time constant tc. With ip = 1, theta = 0.12,
// tc = 2e-3 and t = 4e-3, the ratio 2·tc/t is 1, f is 0.94 and the result 0.8836; for long times
// it tends to 0.88² = 0.7744. A time of zero is replaced by 1e-30, which avoids the division by
// zero and gives ip.
double tl(double t, double ip, double theta, double tc) {
  const double tt = std::abs(t) < 1e-30 ? 1e-30 : t;
  const double f = 1.0 - theta / (1.0 + 2.0 * tc / tt);
  return ip * f * f;
}

// A clean thermal-lens transient on (0, 0.05] s.
std::pair<ArrayXd, ArrayXd> tl_transient(double ip, double theta, double tc, double offset,
                                         int n = 60) {
  // The first point lies one step after zero, since 0.05/n is also the spacing: for n = 60 the
  // times are 0.000833, 0.001667 and so on up to 0.05.
  ArrayXd x = ArrayXd::LinSpaced(n, 0.05 / n, 0.05);
  ArrayXd y(n);
  for (int i = 0; i < n; ++i) y[i] = tl(x[i], ip, theta, tc) + offset;
  return {x, y};
}

// The full mode-mismatched model with geometry (m, M, V).
std::pair<ArrayXd, ArrayXd> shen_transient(double i0, double theta, double tc, double m, double M,
                                           double V, int n = 50) {
  // Starting one step after zero matters here, because the model divides by x[i] without a guard.
  ArrayXd x = ArrayXd::LinSpaced(n, 0.05 / n, 0.05);
  ArrayXd y(n);
  for (int i = 0; i < n; ++i) {
    // With m = M = 1, V = 1.5 and x = tc this is 11.25 · 0.5 + 5.25 = 10.875. The arctangent of 3
    // / 10.875 is then about 0.269, and theta = 0.1 gives f of about 0.9865.
    const double den = ((1 + 2 * M) * (1 + 2 * M) + V * V) * (tc / (2 * x[i])) + 1 + 2 * m + V * V;
    const double f = 1.0 - (theta / 2) * std::atan(2 * m * V / den);
    y[i] = i0 * f * f;
  }
  return {x, y};
}

// Ten chopper cycles of 100 samples; each cycle is the shape f(phase in [0, 1)).
template <class F>
std::pair<ArrayXd, ArrayXd> periodic(F shape) {
  // Samples are 1e-4 s apart, so a cycle lasts 0.01 s and the record ends at 0.0999 s, one step
  // short of the tenth cycle's end. Sample 250 has x = 0.025 and phase 0.5. The phase reaches 0.99
  // at most and then jumps back to 0, which is the edge that marks a new cycle.
  const int per = 100, n = 1000;
  ArrayXd x(n), y(n);
  for (int i = 0; i < n; ++i) {
    x[i] = i * 1e-4;
    y[i] = shape(static_cast<double>(i % per) / per);
  }
  return {x, y};
}

// Plants a result as if a fit had run, so that tables and series can be tested with exact numbers.
// The two-point x and y are only there because a sample needs data; `model` and `error` stay
// unset. Labels and popt go by position, so label i names value i. The reference points into the
// batch.
SampleResult& with_result(BatchEngine& b, const std::string& label, std::vector<std::string> labels,
                          std::vector<double> popt, std::optional<double> r2,
                          veltrano::Derived derived = {}) {
  SampleResult& s = b.add_sample(label, arr({0, 1}), arr({0, 1}));
  s.plabels = std::move(labels);
  s.popt = std::move(popt);
  s.r2 = r2;
  s.derived = std::move(derived);
  return s;
}

}  // namespace

// ---------------------------------------------------------------- number format

TEST(BatchFormat, TableNumbers) {
  struct Case {
    double v;
    int d;
    const char* text;
  };
  // The cases pin the switch between the two forms: 0.001 and 9999.5 stay fixed, 0.00099 and 10000
  // take an exponent. Exponent form has one decimal fewer than the count but at least 2, so 6
  // gives 1.23456e+05 and 1 gives 1.50e-07; the smallest int is there because taking one from it
  // would overflow. The decimals of the fixed form follow the size before rounding: 0.0999996
  // needs five for four significant digits and then rounds up to 0.10000.
  const Case cases[] = {
      {0.0, 4, "0.0000"},
      {0.25, 4, "0.2500"},
      {10000.0, 4, "1.000e+04"},
      {0.001, 4, "0.001000"},
      {0.00099, 4, "9.900e-04"},
      {-0.0005, 4, "-5.000e-04"},
      {9999.5, 4, "9999.5000"},
      {-12345.6, 4, "-1.235e+04"},
      {3.14159, 2, "3.142"},
      {1.5e-7, 2, "1.50e-07"},
      {1.5e-7, 1, "1.50e-07"},
      {123456.0, 6, "1.23456e+05"},
      {2.5, 0, "2.500"},
      // Fixed form: at least four significant digits whatever the count.
      {0.0035, 4, "0.003500"},
      {0.0999996, 4, "0.10000"},
      {-0.012345, 4, "-0.01235"},
      {kNaN, 4, "nan"},
      {-0.0, 4, "-0.0000"},
      // A negative count leaves the exponent form its 2 decimals.
      {1.5e-7, -1, "1.50e-07"},
      {-12345.6, -3, "-1.23e+04"},
      {1.5e-7, std::numeric_limits<int>::min(), "1.50e-07"},
  };
  for (const Case& c : cases) EXPECT_EQ(BatchEngine::_fmt(c.v, c.d), c.text) << c.v << " " << c.d;
  // Infinity and text have no digits to count: the first becomes a plain word, and the second, the
  // other alternative of a derived value, passes through unchanged.
  EXPECT_EQ(BatchEngine::_fmt(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(BatchEngine::_fmt(veltrano::Derived::mapped_type{std::string("Lente Térmica")}),
            "Lente Térmica");
  // The fixed form has no negative count: the plain text of the number.
  EXPECT_EQ(BatchEngine::_fmt(0.25, -1), "0.25");
  EXPECT_EQ(BatchEngine::_fmt(0.0, -2), "0");
}

// ---------------------------------------------------------------- adding samples

TEST(BatchAdd, SortsByXAndKeepsAddressesStable) {
  ExperimentalEngine exp;
  BatchEngine b(exp);
  // The pairs are sorted together, so each y follows its x. The NaN in x has no place in the order
  // and must end up last, with its 99, instead of upsetting the comparison of the others.
  SampleResult& first =
      b.add_sample("s0", arr({3, 1, 2, kNaN, 0}), arr({30, 10, 20, 99, 0}), std::string("#123456"));
  const SampleResult* addr = &first;
  // Adds enough samples to make a container that stores them in one block move its elements.
  // Callers keep the reference returned by `add_sample`, so `first` must still be the same object
  // afterwards.
  for (int i = 1; i < 200; ++i) b.add_sample(std::to_string(i), arr({1}), arr({1}));
  EXPECT_EQ(b.n(), 200u);
  EXPECT_EQ(&b.samples().front(), addr);
  EXPECT_EQ(first.label, "s0");
  ASSERT_EQ(first.x.size(), 5);
  // The last element is left out because it is the NaN, which ElementsAre could not match; it is
  // checked by itself below.
  EXPECT_THAT(std::vector<double>(first.x.begin(), first.x.end() - 1),
              testing::ElementsAre(0, 1, 2, 3));
  EXPECT_TRUE(std::isnan(first.x[4]));
  EXPECT_THAT(std::vector<double>(first.y.begin(), first.y.end()),
              testing::ElementsAre(0, 10, 20, 30, 99));
  EXPECT_EQ(first.color, "#123456");
  // A sample that was only added carries neither a result nor an error, which is how it differs
  // from one whose fit failed.
  EXPECT_FALSE(first.popt || first.model || first.r2 || first.error);
  EXPECT_TRUE(first.derived.empty());
  EXPECT_FALSE(first.averaged);
  EXPECT_EQ(b.samples()[199].color, std::nullopt);

  // Unequal lengths are refused before anything is stored, so the count remains 200.
  EXPECT_THROW(b.add_sample("bad", arr({1, 2}), arr({1})), UserError);
  EXPECT_EQ(b.n(), 200u);
  b.clear();
  EXPECT_EQ(b.n(), 0u);
}

TEST(BatchAdd, ColumnPositionsFallBackToFirstAndLast) {
  struct Case {
    const char* file;
    int col_x, col_y;
    std::vector<double> x, y;
  };
  // Each position is judged alone: an x outside the file's columns becomes the first column and a
  // y outside becomes the last. So 5 and 7 in the three-column file give columns 0 and 2, while 5
  // and 1 in the two-column file replace x only. Negative positions count as outside.
  const std::vector<Case> cases = {
      {"batch_three_cols.dat", 0, 1, {1, 2, 3}, {10, 20, 30}},
      {"batch_three_cols.dat", 2, 0, {100, 200, 300}, {1, 2, 3}},
      {"batch_three_cols.dat", 5, 7, {1, 2, 3}, {100, 200, 300}},
      {"batch_three_cols.dat", -1, -1, {1, 2, 3}, {100, 200, 300}},
      {"batch_two_cols.dat", 0, 3, {0.1, 0.3, 0.5}, {2, 3, 4}},
      {"batch_two_cols.dat", 5, 1, {0.1, 0.3, 0.5}, {2, 3, 4}},
  };
  ExperimentalEngine exp;
  BatchEngine b(exp);
  for (const Case& c : cases) {
    // The samples are not cleared between cases, so the batch grows by one per file and the final
    // count equals the number of cases.
    const SampleResult& s = b.add_from_file(fixture(c.file), {}, c.col_x, c.col_y);
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.col_x) + "," +
                 std::to_string(c.col_y));
    EXPECT_THAT(std::vector<double>(s.x.begin(), s.x.end()),
                testing::Pointwise(testing::DoubleEq(), c.x));
    EXPECT_THAT(std::vector<double>(s.y.begin(), s.y.end()),
                testing::Pointwise(testing::DoubleEq(), c.y));
  }
  EXPECT_EQ(b.n(), cases.size());
  // Each file was read into its sample alone: the workspace's table is still not loaded.
  EXPECT_FALSE(exp.df().has_value());
}

TEST(BatchAdd, LabelsFromFileNames) {
  TempDir dir;
  const std::string data = "1 2\n2 4\n3 6\n";
  struct Case {
    std::string file;
    std::optional<std::string> given;
    std::string label;
  };
  // Just the part after the last dot is an extension, and leading dots do not start one: "..dots"
  // stays whole, where `path::stem()` would give ".". An empty given label counts as none, so the
  // file name is used.
  const std::vector<Case> cases = {
      {"amostra_01.dat", {}, "amostra_01"},
      {"mix.1-2.final.txt", {}, "mix.1-2.final"},
      {".hidden", {}, ".hidden"},
      {"..dots", {}, "..dots"},
      {"semextensao", {}, "semextensao"},
      {"amostra_02.csv", std::string("Amostra B"), "Amostra B"},
      {"amostra_03.csv", std::string(""), "amostra_03"},
  };
  ExperimentalEngine exp;
  BatchEngine b(exp);
  // The folder has to exist before the nested file is written, because an ofstream does not create
  // directories.
  fs::create_directories(dir.path() / "pasta");
  for (const Case& c : cases) {
    const fs::path p = dir.write(c.file, data);
    EXPECT_EQ(b.add_from_file(p, c.given).label, c.label) << c.file;
  }
  // Any folder: only the name counts.
  const fs::path nested = dir.path() / "pasta" / "amostra_01.dat";
  std::ofstream(nested) << data;
  EXPECT_EQ(b.add_from_file(nested).label, "amostra_01");
}

TEST(BatchAdd, UnreadableFilePassesTheLoaderMessageAndAddsNothing) {
  TempDir dir;
  ExperimentalEngine exp;
  BatchEngine b(exp);
  SampleResult& kept = b.add_from_file(fixture("batch_three_cols.dat"));
  // Two ways to fail: a file with a line of text and a single column of numbers, and a path at
  // which nothing was created. Both must reach the caller with the same prefix.
  const std::vector<fs::path> bad = {dir.write("vazio.txt", "so texto\n1\n2\n"),
                                     dir.path() / "nao_existe.dat"};
  for (const fs::path& p : bad) {
    try {
      b.add_from_file(p);
      // Reached only when the load did not throw; without it a file wrongly accepted would pass
      // unnoticed here.
      ADD_FAILURE() << "no failure for " << p;
    } catch (const UserError& e) {
      EXPECT_THAT(e.what(), testing::StartsWith("Falha na Extração de Dados: ")) << p;
    }
  }
  // The failed loads left no half-made sample behind, and the one added earlier is still the same
  // object with its label.
  EXPECT_EQ(b.n(), 1u);
  EXPECT_EQ(&b.samples().front(), &kept);
  EXPECT_EQ(kept.label, "batch_three_cols");
}

// ---------------------------------------------------------------- derived quantities

TEST(BatchDerive, GeneralFits) {
  using D = std::map<std::string, double>;
  struct Case {
    const char* model;
    std::vector<double> p;
    D expected;
  };
  // Widths use the size of the width parameter, since a fit may return it negative: -3 gives
  // 2.3548 · 3 = 7.0644 for the Gaussian and 2 · 3 = 6 for the Lorentzian. The decays take tau
  // from the second parameter. A list too short for its model yields an empty record rather than a
  // partial one.
  const std::vector<Case> cases = {
      {"Gaussiano", {1, 2, -3}, {{"FWHM", 2.3548 * 3}, {"x0", 2}}},
      {"Lorentziano", {1, 2, -3}, {{"FWHM", 6}, {"x0", 2}}},
      {"Pseudo-Voigt", {1, 2, 3, 4, 0.5}, {{"x0", 2}}},
      {"Exp. Decaimento", {1, 5, 0}, {{"tau", 5}}},
      {"Duplo Exponencial", {1, 7, 2, 9}, {{"tau", 7}}},
      {"Exp. Esticada (KWW)", {1, 0.5, 1}, {{"tau", 0.5}}},
      {"Exp. Crescimento", {1}, {}},  // fewer than 2 parameters
      {"Gaussiano", {1, 2}, {}},      // σ missing: nothing at all
      {"Lorentziano", {}, {}},
      {"Função Erro (Erf)", {1, 2, 3, 4}, {}},
      {"exp minúsculo", {1, 2}, {}},
      {"Linear", {2, 1}, {}},
  };
  for (const Case& c : cases) {
    const veltrano::Derived d = BatchEngine::_derive(c.model, c.p);
    D got;
    // `std::get` throws if the entry holds text, so this also demands that these records contain
    // numbers only.
    for (const auto& [k, v] : d) got[k] = std::get<double>(v);
    // The sizes are compared before the lookups because `got[k]` inserts a zero for a key that is
    // absent. Equal sizes also rule out extra entries.
    EXPECT_EQ(got.size(), c.expected.size()) << c.model;
    for (const auto& [k, v] : c.expected) EXPECT_DOUBLE_EQ(got[k], v) << c.model << " " << k;
  }
}

// ---------------------------------------------------------------- parameter table

TEST(BatchTable, NoResultListsEverySampleWithADash) {
  ExperimentalEngine exp;
  BatchEngine b(exp);
  // Even a batch without samples yields the sample column and one placeholder column.
  EXPECT_EQ(b.build_param_table().headers.size(), 2u);
  b.add_sample("A", arr({0, 1}), arr({0, 1}));
  b.add_sample("B", arr({0, 1}), arr({0, 1}));
  // The key asked for does not become a column, because no sample has a result; the placeholder
  // column remains.
  const veltrano::ParamTable t = b.build_param_table({{"θ"}});
  ASSERT_EQ(t.headers.size(), 2u);
  EXPECT_EQ(t.headers[0], "Amostra");
  EXPECT_THAT(t.rows, testing::ElementsAre(testing::ElementsAre("A", kDash),
                                           testing::ElementsAre("B", kDash)));
}

TEST(BatchTable, LooksUpByLabelScalesAndFormats) {
  ExperimentalEngine exp;
  BatchEngine b(exp);
  b.add_sample("vazia", arr({0, 1}), arr({0, 1}));  // no result: not the reference
  with_result(b, "TL", {"I_p", "θ", "tc", "C"}, {1.0, 0.0123, 2.5e-4, 0.0}, 0.99987,
              {{"D", 1.225e-6}, {"model", std::string("Lente Térmica + Offset")}, {"Irel", 0.8}});
  with_result(b, "Gauss", {"A", "μ", "σ"}, {5, 2, 0.5}, std::nullopt, {{"FWHM", 1.1774}});

  // Default keys: the labels of the first sample that has parameters.
  veltrano::ParamTable t = b.build_param_table();
  // The columns come from "TL", as "vazia" has no parameters. "Gauss" shares none of those labels,
  // so its row is all dashes although it was fitted.
  EXPECT_THAT(t.headers, testing::ElementsAre("Amostra", "I_p", "θ", "tc", "C", "R²"));
  EXPECT_THAT(t.rows[0], testing::ElementsAre("vazia", kDash, kDash, kDash, kDash, kDash));
  // Both number forms meet in one row: 0.0123 is padded to four significant digits, while 2.5e-4
  // lies below 0.001 and takes an exponent.
  EXPECT_THAT(t.rows[1],
              testing::ElementsAre("TL", "1.0000", "0.01230", "2.500e-04", "0.0000", "0.9999"));
  EXPECT_THAT(t.rows[2], testing::ElementsAre("Gauss", kDash, kDash, kDash, kDash, kDash));

  // Chosen keys; a parameter key falls back to the derived value; the factor is not in the
  // header; texts are shown unscaled.
  t = b.build_param_table(std::vector<std::string>{"θ", "tc", "D", "A"}, true,
                          std::vector<std::string>{"Irel", "model", "FWHM"},
                          {{"θ", 10.0}, {"D", 1e6}, {"model", 3.0}, {"FWHM", 2.0}});
  EXPECT_THAT(t.headers,
              testing::ElementsAre("Amostra", "θ", "tc", "D", "A", "Irel", "model", "FWHM", "R²"));
  // The factors act on the value before it is formatted: 0.0123 · 10 shows as 0.1230 and 1.225e-6
  // · 1e6 as 1.2250. "tc" has no factor and stays as it is, and the factor 3 for "model" is
  // ignored because the value is text.
  EXPECT_THAT(t.rows[1], testing::ElementsAre("TL", "0.1230", "2.500e-04", "1.2250", kDash,
                                              "0.8000", "Lente Térmica + Offset", kDash, "0.9999"));
  // "A" is found here among the parameters, and FWHM is doubled from 1.1774 to 2.3548. This sample
  // was given no R², hence the dash in the last column.
  EXPECT_THAT(t.rows[2], testing::ElementsAre("Gauss", kDash, kDash, kDash, "5.0000", kDash, kDash,
                                              "2.3548", kDash));

  // Without R², with 2 decimals: still four significant digits.
  t = b.build_param_table(std::vector<std::string>{"θ"}, false, {}, {}, 2);
  EXPECT_THAT(t.headers, testing::ElementsAre("Amostra", "θ"));
  EXPECT_THAT(t.rows[1], testing::ElementsAre("TL", "0.01230"));
  EXPECT_THAT(t.rows[0], testing::ElementsAre("vazia", kDash));

  // R² keeps its own 4 fixed decimals, whatever the count and however small it is.
  with_result(b, "R2 pequeno", {"θ"}, {0.5}, 2e-5);
  t = b.build_param_table(std::vector<std::string>{"θ"}, true, {}, {}, 2);
  EXPECT_THAT(t.rows[3], testing::ElementsAre("R2 pequeno", "0.5000", "0.0000"));
  EXPECT_EQ(t.rows[1].back(), "0.9999");
}

// ---------------------------------------------------------------- calibration, series, stack

TEST(BatchCalibration, StraightLineRecord) {
  ExperimentalEngine exp;
  const BatchEngine b(exp);
  veltrano::CalibrationRecord c = b.calibration(
      {1, 3, 5}, std::vector<std::string>{"1:0", "1:1", "0:1"}, std::vector<double>{0.1, 0.2, 0.3});
  // The x of a calibration is the sample's position, 0, 1, 2, so the values 1, 3, 5 lie exactly on
  // 2·x + 1. The category texts only name the points.
  EXPECT_NEAR(c.slope, 2.0, 1e-12);
  EXPECT_NEAR(c.intercept, 1.0, 1e-12);
  EXPECT_DOUBLE_EQ(c.r2, 1.0);
  EXPECT_EQ(c.equation, "y = 2·x + 1");
  EXPECT_THAT(std::vector<double>(c.x.begin(), c.x.end()), testing::ElementsAre(0, 1, 2));
  // The line is sampled at 200 evenly spaced points from the first position to the last, whatever
  // the number of samples.
  ASSERT_EQ(c.fit_x.size(), 200);
  EXPECT_DOUBLE_EQ(c.fit_x[0], 0.0);
  EXPECT_DOUBLE_EQ(c.fit_x[199], 2.0);
  EXPECT_NEAR(c.fit_y[199], 5.0, 1e-12);
  EXPECT_THAT(*c.categories, testing::ElementsAre("1:0", "1:1", "0:1"));
  ASSERT_TRUE(c.errors.has_value());
  EXPECT_DOUBLE_EQ((*c.errors)[2], 0.3);

  c = b.calibration({4, 4, 4, 4});
  // Equal values have no spread around their mean, so the usual R² would be 0/0; the record
  // reports a perfect fit instead.
  EXPECT_DOUBLE_EQ(c.r2, 1.0);
  EXPECT_EQ(c.equation, "y = 0·x + 4");
  EXPECT_FALSE(c.categories || c.errors);

  c = b.calibration({-1, 0.5, 0});
  // Worked by hand: the mean is -1/6 and the slope (0 + 1)/2 = 0.5, so the intercept is -1/6 - 0.5
  // = -0.6667. The squared residuals add up to 2/3 and the squared deviations from the mean to
  // 7/6, which gives R² = 1 - 4/7 = 3/7.
  EXPECT_NEAR(c.slope, 0.5, 1e-12);
  EXPECT_EQ(c.equation, "y = 0.5·x + -0.6667");  // the plus sign stays before the minus
  EXPECT_NEAR(c.r2, 3.0 / 7.0, 1e-12);

  // A sample without the value stays in the record but not in the line.
  c = b.calibration({1, kNaN, 5, 7});
  // The remaining points keep their positions 0, 2 and 3, where 1, 5 and 7 lie on 2·x + 1.
  // Renumbering them as 0, 1, 2 would give slope 3. The line therefore also still ends at 3.
  EXPECT_NEAR(c.slope, 2.0, 1e-12);
  EXPECT_NEAR(c.intercept, 1.0, 1e-12);
  EXPECT_TRUE(std::isnan(c.y[1]));
  EXPECT_DOUBLE_EQ(c.fit_x[199], 3.0);

  // None, one, and two with only one usable: the minimum of two applies to the values that are
  // numbers, not to the length of the list.
  for (const std::vector<double>& v : {std::vector<double>{}, {2.0}, {1.0, kNaN}}) {
    try {
      b.calibration(v);
      ADD_FAILURE() << v.size();
    } catch (const UserError& e) {
      EXPECT_STREQ(e.what(), "São necessárias ≥2 amostras para a calibração.");
    }
  }
}

TEST(BatchSeries, ParameterThenDerivedThenNaN) {
  ExperimentalEngine exp;
  BatchEngine b(exp);
  // "tc" is stored twice with different numbers, 2 as a parameter and 99 as a derived value, so
  // the result shows which was read.
  with_result(b, "a", {"θ", "tc"}, {0.5, 2}, 0.9, {{"D", 3.0}, {"tc", 99.0}});
  b.add_sample("b", arr({0, 1}), arr({0, 1}));
  with_result(b, "c", {"A"}, {7}, 0.9, {{"model", std::string("Gaussiano")}});
  struct Case {
    const char* key;
    double scale;
    std::vector<double> values;
  };
  // "tc": the parameter wins over a derived value of the same key.
  const std::vector<Case> cases = {
      {"θ", 10, {5, kNaN, kNaN}}, {"tc", 1, {2, kNaN, kNaN}},       {"D", 2, {6, kNaN, kNaN}},
      {"A", 1, {kNaN, kNaN, 7}},  {"model", 1, {kNaN, kNaN, kNaN}}, {"nada", 1, {kNaN, kNaN, kNaN}},
  };
  for (const Case& c : cases) {
    // Values and labels keep one entry per sample in the order of adding. A sample without the
    // key, or with text under it, gives NaN instead of being skipped, so both lists can be paired
    // by index.
    const auto [values, labels] = b.parameter_series(c.key, c.scale);
    EXPECT_THAT(labels, testing::ElementsAre("a", "b", "c"));
    // A plain double matcher would reject the expected NaN entries; this one treats NaN as equal
    // to NaN.
    EXPECT_THAT(values, testing::Pointwise(testing::NanSensitiveDoubleEq(), c.values)) << c.key;
  }
}

TEST(BatchStack, OffsetsAndNormalisation) {
  ExperimentalEngine exp;
  BatchEngine b(exp);
  EXPECT_TRUE(b.stack_spectra().empty());
  b.add_sample("big", arr({0, 1, 2}), arr({100, 300, 200}), std::string("#8e44ad"));
  b.add_sample("small", arr({0, 1, 2}), arr({0.1, 0.2, 0.3}));
  b.add_sample("flat", arr({0, 1, 2}), arr({5, 5, 5}));

  // Normalised curves span 0 to 1, so the step is the fraction itself and curve i starts at 0.6 ·
  // i.
  auto s = b.stack_spectra(0.6, true);
  ASSERT_EQ(s.size(), 3u);
  const std::vector<double> offsets = {0.0, 0.6, 1.2};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(s[i].offset, offsets[i], 1e-15);
  // Each curve is scaled by its own minimum and range: 100, 300, 200 becomes 0, 1, 0.5. The second
  // sample, a thousand times smaller, fills the same height above its offset of 0.6.
  EXPECT_THAT(std::vector<double>(s[0].y_shifted.begin(), s[0].y_shifted.end()),
              testing::Pointwise(testing::DoubleNear(1e-12), {0.0, 1.0, 0.5}));
  EXPECT_THAT(std::vector<double>(s[1].y_shifted.begin(), s[1].y_shifted.end()),
              testing::Pointwise(testing::DoubleNear(1e-12), {0.6, 1.1, 1.6}));
  // A flat curve has range 0 and cannot be divided by it. It keeps its value of 5, without the
  // minimum taken off, and is only raised by 1.2.
  EXPECT_THAT(std::vector<double>(s[2].y_shifted.begin(), s[2].y_shifted.end()),
              testing::Pointwise(testing::DoubleNear(1e-12), {6.2, 6.2, 6.2}));  // flat: unscaled
  EXPECT_EQ(s[0].label, "big");
  EXPECT_EQ(s[0].color, "#8e44ad");
  EXPECT_EQ(s[1].color, std::nullopt);

  // Raw: step = offset_frac times the mean range (200 + 0.2 + 0) / 3.
  s = b.stack_spectra(0.5, false);
  const double step = 0.5 * (200.2 / 3.0);
  EXPECT_NEAR(s[2].offset, 2 * step, 1e-9);
  // Raw curves are shifted and nothing else: the first value 0.1 stays in the sum.
  EXPECT_NEAR(s[1].y_shifted[0], 0.1 + step, 1e-9);

  // All flat: the amplitude is 1.
  b.clear();
  b.add_sample("f1", arr({0, 1}), arr({2, 2}));
  b.add_sample("f2", arr({0, 1}), arr({3, 3}));
  s = b.stack_spectra(0.6, false);
  // With ranges of 0 the step would vanish and the curves would not be separated by it; an
  // amplitude of 1 makes it 0.6 · 1.
  EXPECT_NEAR(s[1].offset, 0.6, 1e-15);
}

// ---------------------------------------------------------------- fitting the batch

TEST(BatchFit, GeneralModelsStoreLabelsAndDerived) {
  ExperimentalEngine exp;
  BatchEngine b(exp);
  // 81 points from -4 to 4 are 0.1 apart, so the peak at 0.5 falls on a grid point.
  const ArrayXd x = ArrayXd::LinSpaced(81, -4, 4);
  b.add_sample("gauss", x, 3.0 * (-(x - 0.5).square() / (2 * 0.8 * 0.8)).exp());
  b.add_sample("reta", x, 2.0 * x + 1.0);
  b.fit_all("Gaussiano");
  const SampleResult& g = b.samples()[0];
  ASSERT_TRUE(g.popt) << g.error.value_or("");
  EXPECT_EQ(g.model, "Gaussiano");
  EXPECT_THAT(g.plabels, testing::ElementsAre("A", "μ", "σ"));
  EXPECT_GT(*g.r2, 0.9999);
  EXPECT_NEAR(std::get<double>(g.derived.at("FWHM")), 2.3548 * 0.8, 1e-6);
  EXPECT_NEAR(std::get<double>(g.derived.at("x0")), 0.5, 1e-8);
  // The sample keeps the model function with its parameters, so its curve can be evaluated at an x
  // of the caller's choice; at the centre it must return the amplitude 3.
  ASSERT_TRUE(g.func);
  EXPECT_NEAR(g.func(arr({0.5}), *g.popt)[0], 3.0, 1e-6);
  EXPECT_FALSE(g.averaged);
  // The raw copy of x is filled even though no cycles were averaged.
  EXPECT_EQ(g.x_raw.size(), 81);

  b.fit_all("Linear");
  const SampleResult& r = b.samples()[1];
  ASSERT_TRUE(r.popt);
  EXPECT_THAT(r.plabels, testing::ElementsAre("a", "b"));
  EXPECT_NEAR((*r.popt)[0], 2.0, 1e-9);
  EXPECT_TRUE(r.derived.empty());
  EXPECT_TRUE(b.samples()[0].derived.empty());  // re-fit replaced the Gaussian's record
}

TEST(BatchFit, FailuresStayInTheirSamples) {
  ExperimentalEngine exp;
  BatchEngine b(exp);
  const ArrayXd x = ArrayXd::LinSpaced(30, 0, 3);
  // This parabola and the one in "boa 2" are special cases of a quartic, so both fits can be
  // exact. They stand before and after the failing samples to show that the run goes on past a
  // failure.
  b.add_sample("boa", x, 0.5 * x.square() - x + 2.0);
  // Three points cannot determine the five coefficients of a quartic.
  b.add_sample("tres pontos", arr({0, 1, 2}), arr({1, 2, 5}));
  b.add_sample("vazia", ArrayXd(), ArrayXd());
  b.add_sample("boa 2", x, -x.square() + 4.0);
  b.fit_all("Quártico");
  const auto& s = b.samples();
  // The dereferenced error is streamed only if the check fails, and then the error exists; on
  // success that part is not evaluated.
  EXPECT_FALSE(s[0].error) << *s[0].error;
  EXPECT_FALSE(s[3].error) << *s[3].error;
  EXPECT_TRUE(s[0].popt && s[3].popt);
  EXPECT_EQ(s[1].error, "ajuste não convergiu");
  EXPECT_FALSE(s[1].popt);
  ASSERT_TRUE(s[2].error);  // the engine refuses an empty series: its message is kept
  EXPECT_FALSE(s[2].error->empty());
  EXPECT_FALSE(s[2].popt);

  const veltrano::ParamTable t = b.build_param_table();
  EXPECT_THAT(t.rows[1], testing::Each(testing::AnyOf("tres pontos", kDash)));
  EXPECT_EQ(t.rows[3].back(), "1.0000");

  // A failed re-fit keeps the earlier result; only the error is new.
  const std::vector<double> before = *s[0].popt;
  // This fit type cannot be fitted, so the sample ends with an error and its old result side by
  // side. Code that reads a batch after a re-fit must not take the presence of popt as proof that
  // the last run succeeded.
  b.fit_all("Nenhum");
  EXPECT_EQ(s[0].error, "ajuste não convergiu");
  ASSERT_TRUE(s[0].popt);
  EXPECT_EQ(*s[0].popt, before);
  EXPECT_EQ(s[0].model, "Quártico");
}

TEST(BatchFit, ThermalLensDiffusivityFromBeamRadius) {
  ExperimentalEngine exp;
  BatchEngine b(exp);
  const auto [x, y] = tl_transient(1.0, 0.12, 2e-3, 0.05);
  b.add_sample("tl", x, y);
  // A reference into the batch, so it shows the outcome of each later `fit_all` without being
  // fetched again.
  const SampleResult& s = b.samples()[0];

  struct Case {
    std::optional<double> w;
    bool has_d;
  };
  // The radius comes first and is then left out or zero, so the later rounds also prove that a D
  // from an earlier run does not linger in the record.
  for (const Case& c : {Case{35e-6, true}, Case{std::nullopt, false}, Case{0.0, false}}) {
    b.fit_all("Lente Térmica + Offset", c.w);
    ASSERT_TRUE(s.popt) << s.error.value_or("");
    EXPECT_EQ(s.model, "Lente Térmica + Offset");
    EXPECT_THAT(s.plabels, testing::ElementsAre("I_p", "θ", "tc", "C"));
    EXPECT_GT(*s.r2, 0.998);
    for (const char* k : {"I_0", "I_inf", "Irel", "theta", "tc", "model", "eq"})
      EXPECT_TRUE(s.derived.count(k)) << k;
    EXPECT_EQ(s.derived.count("D") == 1, c.has_d);
    if (c.has_d) {
      const double tc = (*s.popt)[2];
      EXPECT_GT(tc, 0.0);
      // D = w² / (4·tc), from the fitted tc rather than the one used to build the data. With tc
      // near 2e-3 this is 1.225e-9 / 8e-3, about 1.5e-7.
      EXPECT_DOUBLE_EQ(std::get<double>(s.derived.at("D")), 35e-6 * 35e-6 / (4.0 * tc));
    }
  }
  // The table shows the record's text cells as they are.
  const auto t = b.build_param_table(std::vector<std::string>{"model"});
  EXPECT_EQ(t.rows[0][1], "Lente Térmica + Offset");

  // Through the shape-driven search the same data end in a general fit: no record, no D.
  b.fit_all("Ajuste Inteligente (IA)", 35e-6);
  ASSERT_TRUE(s.popt) << s.error.value_or("");
  // Only the beginning is compared, because the search may settle on one of several thermal-lens
  // variants.
  EXPECT_THAT(*s.model, testing::StartsWith("Lente Térmica"));
  EXPECT_TRUE(s.derived.empty());
}

TEST(BatchFit, FullShenGeometryAndItsFailure) {
  ExperimentalEngine exp;
  BatchEngine b(exp);
  const auto [x, y] = shen_transient(1.0, 0.1, 2e-3, 1.0, 1.0, 1.5);
  b.add_sample("shen", x, y);
  const SampleResult& s = b.samples()[0];

  // The geometry arrives as text, as typed: blanks around a number are accepted, and the empty M
  // takes the value of m, here 1.
  b.fit_all("Lente Térmica (Shen Completo)", 35e-6, false, {},
            std::map<std::string, std::string>{{"m", " 1.0 "}, {"M", ""}, {"V", "1.5"}});
  ASSERT_TRUE(s.popt) << s.error.value_or("");
  EXPECT_EQ(s.model, "Lente Térmica (Shen Completo)");
  EXPECT_THAT(s.plabels, testing::ElementsAre("I₀", "θ", "tc"));
  EXPECT_GT(*s.r2, 0.998);
  EXPECT_DOUBLE_EQ(std::get<double>(s.derived.at("M")), 1.0);
  EXPECT_DOUBLE_EQ(std::get<double>(s.derived.at("V")), 1.5);
  EXPECT_DOUBLE_EQ(std::get<double>(s.derived.at("D")), 35e-6 * 35e-6 / (4.0 * (*s.popt)[2]));

  // A value that is not a number fails the run before any sample changes.
  const std::vector<double> before = *s.popt;
  // A marker: had a refused run begun to reset the samples, this text would be gone afterwards.
  b.samples()[0].error = "anterior";
  // Only an exactly empty M means M = m; blanks alone do not convert, for M as for m and V.
  for (const char* bad : {"abc", "1,5", "1.5x", " ", "\t", "--1", ""}) {
    for (const char* key : {"m", "V", "M"}) {
      if (std::string(key) == "M" && std::string(bad).empty()) continue;
      // Cycle averaging is switched on so that a run which started before checking the geometry
      // would show up in `averaged` or in the length of x, both tested below.
      EXPECT_THROW(b.fit_all("Lente Térmica (Shen Completo)", {}, true, {},
                             std::map<std::string, std::string>{{key, bad}}),
                   UserError)
          << key << "=" << bad;
    }
  }
  EXPECT_EQ(s.error, "anterior");
  EXPECT_EQ(*s.popt, before);
  EXPECT_EQ(s.x.size(), x.size());
  EXPECT_FALSE(s.averaged);

  // A geometry alone selects the full model, whatever the fit type; defaults m = V = 1.
  b.clear();
  const auto [x2, y2] = shen_transient(1.0, 0.1, 2e-3, 1.0, 2.0, 1.0);
  const SampleResult& s2 = b.add_sample("shen M=2", x2, y2);
  // Only M is given, so m and V come from their defaults. "Linear" is overridden by the presence
  // of a geometry, and without a beam radius no D is derived.
  b.fit_all("Linear", {}, false, {}, std::map<std::string, std::string>{{"M", "2"}});
  ASSERT_TRUE(s2.popt) << s2.error.value_or("");
  EXPECT_EQ(s2.model, "Lente Térmica (Shen Completo)");
  EXPECT_DOUBLE_EQ(std::get<double>(s2.derived.at("m")), 1.0);
  EXPECT_DOUBLE_EQ(std::get<double>(s2.derived.at("M")), 2.0);
  EXPECT_DOUBLE_EQ(std::get<double>(s2.derived.at("V")), 1.0);
  EXPECT_FALSE(s2.derived.count("D"));
}

TEST(BatchFit, MixedBatchWithCycleAveraging) {
  ExperimentalEngine exp;
  BatchEngine b(exp);
  // Two thermal-lens chopper signals, one without any period, and one whose decay rises
  // 1e5-fold (a negative signal) so that every thermal-lens start lies outside the bounds.
  const auto [x1, y1] = periodic([](double ph) { return tl(ph * 0.01, 1.0, 0.2, 1e-3); });
  // Twice the amplitude of the first signal; the averaged cycles of both must still start at
  // exactly 1, which shows that they are normalised.
  const auto [x2, y2] = periodic([](double ph) { return 2.0 * tl(ph * 0.01, 1.0, 0.3, 2e-3); });
  const auto [x3, y3] = periodic([](double) { return 1.0; });
  const auto [x4, y4] = periodic([](double ph) { return -1e-4 - 9.9999 * ph; });
  // The failing samples sit between the two good ones, so the indices 0 and 3 below are the fits
  // that must succeed.
  b.add_sample("ok1", x1, y1);
  b.add_sample("constante", x3, y3);
  b.add_sample("negativa", x4, y4);
  b.add_sample("ok2", x2, y2);
  b.fit_all("Lente Térmica (Shen)", 35e-6, true);

  const auto& s = b.samples();
  for (int i : {0, 3}) {
    SCOPED_TRACE(s[i].label);
    EXPECT_FALSE(s[i].error) << *s[i].error;
    ASSERT_TRUE(s[i].popt);
    EXPECT_TRUE(s[i].averaged);
    // Ten cycles are generated, but the record stops one sample before the tenth is complete, so
    // nine count.
    EXPECT_EQ(s[i].n_cycles, 9);  // whole cycles within 0 … 0.0999 s
    EXPECT_NEAR(s[i].period, 0.01, 1e-12);
    EXPECT_DOUBLE_EQ(s[i].x[0], 0.0);
    EXPECT_DOUBLE_EQ(s[i].y[0], 1.0);
    EXPECT_EQ(s[i].y_std.size(), s[i].x.size());
    EXPECT_EQ(s[i].x_raw.size(), 1000);
    EXPECT_GT(*s[i].r2, 0.99);
    EXPECT_TRUE(s[i].derived.count("D"));
    EXPECT_EQ(s[i].model, "Lente Térmica (Shen)");
  }
  EXPECT_EQ(s[1].error,
            "média das quedas falhou: Não foi possível detectar períodos no sinal.\n"
            "Verifique se o sinal possui ciclos repetitivos.");
  // Averaging failed before the fit, so this sample keeps its 1000 original points and is not
  // marked as averaged.
  EXPECT_FALSE(s[1].averaged);
  EXPECT_EQ(s[1].x.size(), 1000);  // not replaced
  EXPECT_FALSE(s[1].popt);
  EXPECT_EQ(s[2].error,
            "Ajuste de Lente Térmica falhou em todos os pontos de partida.\n"
            "Verifique se os dados correspondem a um sinal I(t) de LT.");
  // Here averaging worked and the fit after it failed: the sample holds the mean cycle but no
  // parameters. `averaged` therefore says nothing about the fit.
  EXPECT_TRUE(s[2].averaged);
  EXPECT_FALSE(s[2].popt);

  const auto t = b.build_param_table();
  EXPECT_THAT(t.headers, testing::ElementsAre("Amostra", "I_p", "θ", "tc", "R²"));
  EXPECT_THAT(t.rows[1], testing::ElementsAre("constante", kDash, kDash, kDash, kDash));
  EXPECT_THAT(t.rows[2], testing::ElementsAre("negativa", kDash, kDash, kDash, kDash));
  EXPECT_NE(t.rows[3][1], kDash);
}

TEST(BatchFit, HostileSamplesNeitherThrowNorSpoilTheGoodOne) {
  const double inf = std::numeric_limits<double>::infinity();
  // One transient serves all the damaged variants, each spoiled in a single point, so a failure
  // can be traced to that point.
  const auto [x, y] = tl_transient(1.0, 0.1, 2e-3, 0.0, 40);
  ArrayXd xn = x, yn = y, yi = y;
  xn[5] = kNaN;
  yn[7] = kNaN;
  yi[3] = inf;
  for (const char* fit_type : {"Lente Térmica + Offset", "Lente Térmica (Shen Completo)", "Linear",
                               "Ajuste Inteligente (IA)"}) {
    ExperimentalEngine exp;
    BatchEngine b(exp);
    b.add_sample("nan x", xn, y);
    b.add_sample("nan y", x, yn);
    b.add_sample("inf y", x, yi);
    b.add_sample("um ponto", arr({1}), arr({2}));
    b.add_sample("x repetido", ArrayXd::Constant(10, 1.0), ArrayXd::LinSpaced(10, 1, 2));
    b.add_sample("vazia", ArrayXd(), ArrayXd());
    // The good sample is added last: a batch that stopped at a bad one would leave it without a
    // result.
    const SampleResult& good = b.add_sample("boa", x, y);
    ASSERT_NO_THROW(b.fit_all(fit_type, 35e-6)) << fit_type;
    EXPECT_TRUE(good.popt && !good.error) << fit_type << ": " << good.error.value_or("");
    // After a first run each sample has either a result or an error, not both and not neither.
    for (const SampleResult& s : b.samples())
      EXPECT_TRUE(s.popt.has_value() != s.error.has_value()) << fit_type << " " << s.label;
    EXPECT_EQ(b.build_param_table().rows.size(), 7u);
  }
}

// ---------------------------------------------------------------- fits on the pool

namespace {

// The pool's helper limit for one scope.
class MaxHelpers {
 public:
  // Setting the limit returns the one in force before, which the destructor puts back. This
  // happens also when an ASSERT leaves the test early, so later tests get the pool as it was.
  explicit MaxHelpers(int n) : previous_(veltrano::numeric::set_max_helpers(n)) {}
  ~MaxHelpers() { veltrano::numeric::set_max_helpers(previous_); }

 private:
  int previous_;
};

// Pairs a fit type with the function that builds sample k for it, so one loop covers both models.
struct PoolCase {
  const char* fit_type;
  std::pair<ArrayXd, ArrayXd> (*sample)(int k);
};

// Peaks move from 3 to 5.8 as k goes from 0 to 7, so a result stored in the wrong sample would be
// noticed. The small sine keeps the fit from being exact, which leaves real rounding to compare.
// The NaN for k = 3 brings a failure into the comparison too.
std::pair<ArrayXd, ArrayXd> gaussian_sample(int k) {
  const ArrayXd x = ArrayXd::LinSpaced(400, 0.0, 10.0);
  ArrayXd y = 0.1 + (2.0 + 0.1 * k) * (-(x - 3.0 - 0.4 * k).square() / (2 * 0.6 * 0.6)).exp() +
              0.01 * (7.3 * x + k).sin();
  if (k == 3) y[10] = kNaN;  // one sample that fails
  return {x, y};
}

// theta grows with k while tc cycles through 2e-3, 4e-3 and 6e-3, so no two samples share their
// parameters.
std::pair<ArrayXd, ArrayXd> tl_sample(int k) {
  auto s = tl_transient(1.0, 0.2 + 0.05 * k, 2e-3 * (1 + k % 3), 0.02, 300);
  s.second += 1e-3 * (31.0 * s.first + k).sin();
  return s;
}

}  // namespace

// One helper or the whole pool: the same results bit for bit, each in its own sample, and the
// progress told on the calling thread, never backwards, up to the whole count.
TEST(BatchPool, OneHelperOrManyGiveTheSameTable) {
  for (const PoolCase& c : {PoolCase{"Gaussiano", gaussian_sample},
                            PoolCase{"Lente Térmica + Offset", tl_sample}}) {
    SCOPED_TRACE(c.fit_type);
    ExperimentalEngine exp;
    BatchEngine alone(exp), pooled(exp);
    for (int k = 0; k < 8; ++k) {
      const auto [x, y] = c.sample(k);
      alone.add_sample(std::string("s").append(std::to_string(k)), x, y);
      pooled.add_sample(std::string("s").append(std::to_string(k)), x, y);
    }
    const auto main_thread = std::this_thread::get_id();
    std::vector<int> told;
    bool elsewhere = false;
    // `told` is filled without a lock, which relies on the callback running on the calling thread;
    // `elsewhere` records a breach of that. Returning true lets the run go on.
    const auto progress = [&](int done, int total) {
      EXPECT_EQ(total, 8);
      elsewhere = elsewhere || std::this_thread::get_id() != main_thread;
      told.push_back(done);
      return true;
    };
    {
      // No helpers leaves the work to the calling thread. The limit ends with this block, so the
      // pooled run below, with the same thread argument 0, gets the helpers back.
      const MaxHelpers none(0);
      alone.fit_all(c.fit_type, 35e-6, false, {}, {}, {}, 0);
    }
    pooled.fit_all(c.fit_type, 35e-6, false, {}, {}, progress, 0);
    EXPECT_FALSE(pooled.last_run_cancelled());
    EXPECT_FALSE(elsewhere);
    ASSERT_FALSE(told.empty());
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    // Progress is reported once before a sample is finished, so the sequence starts at 0.
    EXPECT_EQ(told.front(), 0);
    EXPECT_EQ(told.back(), 8);
    for (std::size_t i = 0; i < alone.n(); ++i) {
      const SampleResult &a = alone.samples()[i], &b = pooled.samples()[i];
      SCOPED_TRACE(a.label);
      EXPECT_EQ(a.error, b.error);
      ASSERT_EQ(a.popt.has_value(), b.popt.has_value());
      // For a failed sample the equal error texts are the whole comparison; there are no
      // parameters to read.
      if (!a.popt) continue;
      // Compared exactly, without a tolerance: sharing out the samples must not change the
      // arithmetic within a fit.
      EXPECT_EQ(*a.popt, *b.popt);
      EXPECT_EQ(*a.r2, *b.r2);
      EXPECT_EQ(a.std_errors.values, b.std_errors.values);
    }
    EXPECT_EQ(alone.build_param_table().rows, pooled.build_param_table().rows);
  }
}

// A cancel of the ambient token stops a batch as a refusing progress callback does: asked
// before the run, nothing changes; asked after two samples, the others keep what they had.
TEST(BatchPool, AmbientCancelStopsHandingOutSamples) {
  using veltrano::numeric::CancelScope;
  using veltrano::numeric::CancelToken;
  ExperimentalEngine exp;
  BatchEngine b(exp);
  const ArrayXd x = ArrayXd::LinSpaced(60, 0.0, 1.0);
  for (int k = 0; k < 40; ++k) b.add_sample(std::string("s").append(std::to_string(k)), x, 2.0 * x + k);
  b.fit_all("Linear", {}, false, {}, {}, {}, 1);
  std::vector<std::vector<double>> before;
  // Keeps the slope-2 results and swaps the data underneath them, so the slope alone tells whether
  // a sample was fitted again.
  for (auto& s : b.samples()) {
    before.push_back(*s.popt);
    s.y = 3.0 * x;  // a new fit would give slope 3
  }
  // True if the samples from this index on still have exactly the parameters of the first run.
  const auto untouched = [&](std::size_t from) {
    for (std::size_t i = from; i < b.n(); ++i)
      if (*b.samples()[i].popt != before[i]) return false;
    return true;
  };
  // The last argument of `fit_all` selects the path: 1 handles the samples one after another, 0
  // uses the pool. Both must notice a token cancelled beforehand.
  for (int threads : {1, 0}) {
    SCOPED_TRACE(threads);
    CancelToken token;
    token.cancel();
    // The token is declared before the scope that points to it, so it is destroyed after the scope
    // has let go of it.
    const CancelScope scope(&token);
    b.fit_all("Linear", {}, false, {}, {}, {}, threads);
    EXPECT_TRUE(b.last_run_cancelled());
    EXPECT_TRUE(untouched(0));
  }
  {
    CancelToken token;
    const CancelScope scope(&token);
    b.fit_all(
        "Linear", {}, false, {}, {},
        [&](int done, int) {
          // With one thread the samples are fitted in order, so at this moment exactly samples 0
          // and 1 are done. The callback still returns true, so the stop can come from the token
          // alone.
          if (done == 2) token.cancel();
          return true;
        },
        1);
    EXPECT_TRUE(b.last_run_cancelled());
    for (int i : {0, 1}) EXPECT_NEAR((*b.samples()[i].popt)[0], 3.0, 1e-9) << i;
    EXPECT_TRUE(untouched(2));
  }
  {
    // On the pool: whatever ended before the cancel is new, everything else as it was.
    CancelToken token;
    const CancelScope scope(&token);
    b.fit_all(
        "Linear", {}, false, {}, {},
        [&](int done, int) {
          if (done >= 1) token.cancel();
          return true;
        },
        0);
    // How many fits end before the cancel takes hold depends on timing, so no count is expected.
    // Each sample must hold either its old parameters or a complete new fit with slope 3, not a
    // mixture.
    for (std::size_t i = 0; i < b.n(); ++i) {
      const auto& p = *b.samples()[i].popt;
      EXPECT_TRUE(p == before[i] || std::abs(p[0] - 3.0) < 1e-9) << i;
    }
  }
}
