#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "core/batch_engine.h"
#include "core/experimental/tl_average.h"
#include "core/experimental_engine.h"
#include "error_text.h"
#include "numeric/fft.h"
#include "support/address_space.h"

using Eigen::ArrayXd;
using veltrano::BatchEngine;
using veltrano::DataTable;
using veltrano::ExperimentalEngine;
using veltrano::FileAverage;
using veltrano::UserError;
namespace fs = std::filesystem;

namespace {

const std::string kNoPeriod =
    "Não foi possível detectar períodos no sinal.\nVerifique se o sinal possui ciclos repetitivos.";

using veltrano::testing::error_of;

class Files {
 public:
  Files()
      : dir_(fs::temp_directory_path() /
             ("veltrano_tl_" +
              std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))) {
    fs::create_directories(dir_);
  }
  ~Files() { fs::remove_all(dir_); }
  const fs::path& dir() const { return dir_; }
  fs::path write(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name) << text;
    return dir_ / name;
  }

 private:
  fs::path dir_;
};

ArrayXd arr(std::initializer_list<double> v) {
  ArrayXd a(static_cast<Eigen::Index>(v.size()));
  Eigen::Index i = 0;
  for (double d : v) a[i++] = d;
  return a;
}

// A chopped thermal-lens record: on each period a rise then a decay.
ArrayXd chopped(const ArrayXd& t, double period) {
  ArrayXd y(t.size());
  for (Eigen::Index i = 0; i < t.size(); ++i) {
    const double ph = std::fmod(t[i], period) / period;
    y[i] = ph < 0.5 ? 1 - std::exp(-ph * 20) : (1 - std::exp(-10.0)) * std::exp(-(ph - 0.5) * 20);
  }
  return y;
}

}  // namespace

TEST(AverageFiles, ReferenceAxisMeanSpreadAndSkips) {
  Files f;
  ExperimentalEngine e;
  const auto a = f.write("a.txt", "2 20\n0 0\n1 10\n3 30\n");
  const auto b = f.write("b.txt", "0.5 7\n1.5 9\n");  // shorter span: extrapolated linearly
  const auto c = f.write("c.txt", "1\n2\n");          // unreadable: skipped silently
  const auto d = f.write("d.txt", "0 1 5\n1 1 5\n");  // 3 columns
  FileAverage one = e.average_tl_files({a});
  EXPECT_TRUE((one.x_ref == arr({0, 1, 2, 3})).all());
  EXPECT_TRUE((one.y_mean == arr({0, 10, 20, 30})).all());
  EXPECT_TRUE((one.y_std == 0).all());
  EXPECT_EQ(one.n, 1);

  const FileAverage two = e.average_tl_files({c, a, b, f.write("e.txt", "")});
  EXPECT_EQ(two.n, 2);
  const ArrayXd b_on_ref = arr({6, 8, 10, 12});  // line through (0.5, 7), (1.5, 9)
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(two.y_mean[i], (10.0 * i + b_on_ref[i]) / 2);
    EXPECT_DOUBLE_EQ(two.y_std[i], std::abs(10.0 * i - b_on_ref[i]) / 2);  // divisor n
  }
  // Column positions beyond a file's width skip it; the third column of d is usable.
  const FileAverage third = e.average_tl_files({a, d}, 0, 2);
  EXPECT_EQ(third.n, 1);
  EXPECT_TRUE((third.y_mean == arr({5, 5})).all());
  EXPECT_EQ(error_of([&] {
              e.average_tl_files({a, b, c}, 0, 5);
            }),
            "Nenhum arquivo TL válido foi carregado.");
  EXPECT_EQ(error_of([&] { e.average_tl_files({}); }), "Nenhum arquivo TL válido foi carregado.");
}

TEST(AverageFiles, DenserLaterFileIsResampled) {
  Files f;
  ExperimentalEngine e;
  std::string dense;
  for (int i = 0; i <= 40; ++i)
    dense += std::to_string(i * 0.1) + " " + std::to_string(2 * i * 0.1) + "\n";
  const auto r =
      e.average_tl_files({f.write("ref.txt", "0 0\n2 4\n4 8\n"), f.write("dense.txt", dense)});
  EXPECT_EQ(r.x_ref.size(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.y_mean[i], 4.0 * i, 1e-9);
}

bool same_bits(const ArrayXd& a, const ArrayXd& b) {
  return a.size() == b.size() &&
         std::memcmp(a.data(), b.data(), sizeof(double) * static_cast<std::size_t>(a.size())) == 0;
}

// Tables already read (a project's included data) give the files' result to the bit; a null or
// unusable table is left out as an unusable file is.
TEST(AverageFiles, TablesGiveTheFilesResult) {
  Files f;
  ExperimentalEngine e;
  std::vector<fs::path> files;
  for (int k = 0; k < 3; ++k) {
    std::string text;
    for (int i = 0; i < 200; ++i) {
      const double t = (i * 7919 % 200) * 1e-4 * (1 + 0.01 * k);  // unsorted, spans differ
      text += std::to_string(t) + " " + std::to_string(std::exp(-t * 300) + 0.01 * std::sin(i * k)) + "\n";
    }
    files.push_back(f.write("tl" + std::to_string(k) + ".txt", text));
  }
  std::vector<DataTable> read;
  for (const auto& p : files) read.push_back(veltrano::load_table(p));
  const DataTable narrow{{"t"}, {read[0].columns[0]}};
  const FileAverage by_files = e.average_tl_files(files);
  const FileAverage by_tables =
      e.average_tl_tables({nullptr, &narrow, &read[0], &read[1], &read[2]});
  EXPECT_EQ(by_tables.n, 3);
  EXPECT_TRUE(same_bits(by_tables.x_ref, by_files.x_ref));
  EXPECT_TRUE(same_bits(by_tables.y_mean, by_files.y_mean));
  EXPECT_TRUE(same_bits(by_tables.y_std, by_files.y_std));
  EXPECT_EQ(error_of([&] { e.average_tl_tables({nullptr, &narrow}); }),
            "Nenhum arquivo TL válido foi carregado.");
}

// A long first table with many short ones: one curve of the first one's length is held at a
// time, not one per table (with the address space held to 64 MiB more than in use, 1,000 curves
// of 20,000 points would not fit, and the tables past the room would drop out of the mean).
TEST(AverageFiles, ManyTablesHoldOneCurveAtATime) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator holds freed memory back, so room can't be measured";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "the sanitizer's allocator holds freed memory back, so room can't be measured";
#endif
#endif
  ExperimentalEngine e;
  const Eigen::Index n = 20'000;
  std::vector<DataTable> tables;
  tables.push_back({{"t", "I"}, {ArrayXd::LinSpaced(n, 0, 1), ArrayXd::LinSpaced(n, 1, 2)}});
  for (int k = 0; k < 1000; ++k) tables.push_back({{"t", "I"}, {arr({0, 1}), arr({1, 2 + k % 3})}});
  std::vector<const DataTable*> pointers;
  for (const auto& t : tables) pointers.push_back(&t);
  veltrano::testing::AddressSpaceCap cap(std::size_t{64} << 20);
  ASSERT_TRUE(cap.held());
  FileAverage r;
  std::string what;
  try {
    r = e.average_tl_tables(pointers);
  } catch (const std::exception& ex) {
    what = ex.what();
  }
  cap.release();
  EXPECT_EQ(what, "");
  EXPECT_EQ(r.n, 1001);
  ASSERT_EQ(r.y_mean.size(), n);
  EXPECT_NEAR(r.y_mean[n - 1], (2.0 + 334 * 2 + 333 * 3 + 333 * 4) / 1001, 1e-12);
}

// The imported table belongs to the import: averaging files, adding batch samples from files
// and reading tables aside leave it as it was, and so does each of them when it fails. Only
// another import replaces it.
TEST(DataOwnership, ImportedTableSurvivesEverySideLoad) {
  Files f;
  ExperimentalEngine e;
  BatchEngine batch(e);
  const auto names = e.load_file(f.write("dados.dat", "3 30 300\n1 10 100\n2 20 200\n"));
  ASSERT_EQ(names.size(), 3u);
  const DataTable before = *e.df();
  const auto tl = f.write("tl.dat", "0 1\n1 2\n");
  const auto bad = f.write("ruim.dat", "so texto\n");
  const auto missing = f.dir() / "nao_existe.dat";

  struct Step {
    const char* what;
    std::function<void()> run;
  };
  const std::vector<Step> steps = {
      {"average", [&] { EXPECT_EQ(e.average_tl_files({tl}).n, 1); }},
      {"average past unusable files", [&] { EXPECT_EQ(e.average_tl_files({bad, tl}).n, 1); }},
      {"failed average", [&] { EXPECT_THROW(e.average_tl_files({bad, missing}), UserError); }},
      {"batch sample", [&] { EXPECT_EQ(batch.add_from_file(tl).x.size(), 2); }},
      {"failed batch sample", [&] { EXPECT_THROW(batch.add_from_file(bad), UserError); }},
      {"missing batch sample", [&] { EXPECT_THROW(batch.add_from_file(missing), UserError); }},
      {"batch fit", [&] { batch.fit_all("Linear"); }},
      {"table aside", [&] { EXPECT_EQ(veltrano::load_table(tl).columns.at(1)[1], 2); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.run();
    ASSERT_TRUE(e.df().has_value());
    EXPECT_EQ(e.df()->names, before.names);
    ASSERT_EQ(e.df()->columns.size(), before.columns.size());
    for (std::size_t i = 0; i < before.columns.size(); ++i)
      EXPECT_TRUE((e.df()->columns[i] == before.columns[i]).all()) << i;
    const auto [x, y] = e.get_data_xy(names[0], names[2]);
    EXPECT_TRUE((x == arr({1, 2, 3})).all());
    EXPECT_TRUE((y == arr({100, 200, 300})).all());
  }
  // The batch holds its own copy of the file it read.
  ASSERT_EQ(batch.n(), 1u);
  EXPECT_TRUE((batch.samples()[0].y == arr({1, 2})).all());
  // A table read aside fails like an import, with the loader's prefix.
  EXPECT_EQ(error_of([&] { veltrano::load_table(bad); }).rfind("Falha na Extração de Dados: ", 0),
            0u);
  e.load_file(tl);
  EXPECT_EQ(e.df()->columns.at(0).size(), 2);
}

TEST(CycleAverage, PeakMustLieBeyondTheMinimumLag) {
  // 50 samples per period over 1000 samples: the lag-50 peak is the tail's first sample.
  const ArrayXd x = ArrayXd::LinSpaced(1000, 0, 999);
  const ArrayXd y = (2 * std::numbers::pi * x / 50).sin();
  ExperimentalEngine e;
  const auto c = e.average_tl_intra(x, y);
  EXPECT_DOUBLE_EQ(c.period, 100);
  EXPECT_EQ(c.n_valid, 9);
  EXPECT_EQ(c.t_cycle.size(), 200);
  EXPECT_DOUBLE_EQ(c.t_cycle[0], 0);
  EXPECT_DOUBLE_EQ(c.t_cycle[199], 199 * 0.5);
  EXPECT_NEAR(c.y_mean.maxCoeff(), 1, 1e-12);  // normalised cycles
  EXPECT_NEAR(c.y_mean.minCoeff(), 0, 1e-12);
  EXPECT_LT(c.y_std.maxCoeff(), 1e-9);
  EXPECT_EQ(e.average_tl_intra(x, y, 4).n_valid, 4);
  EXPECT_EQ(e.average_tl_intra(x, y, 50).n_valid, 9);
  EXPECT_EQ(e.average_tl_intra(x, y, 0).n_valid, 9);
}

TEST(CycleAverage, Failures) {
  ExperimentalEngine e;
  const ArrayXd x = ArrayXd::LinSpaced(400, 0, 399);
  EXPECT_EQ(error_of([&] { e.average_tl_intra(x, ArrayXd::Constant(400, 3.0)); }), kNoPeriod);
  EXPECT_EQ(error_of([&] { e.average_tl_intra(x.head(6), arr({1, 2, 1, 2, 1, 2})); }), kNoPeriod);
  // Ascending times always hold one whole period; only a negative cycle count asks for fewer.
  // (The raw sum over fewer terms at longer lags puts the first peak at 119, not 120.)
  const ArrayXd wave = (2 * std::numbers::pi * x / 120).sin();
  EXPECT_EQ(error_of([&] { e.average_tl_intra(x, wave, -1); }),
            "Período detectado (119) maior que o sinal total.");
  // The first window holds one sample when the next 40 share the time that ends it.
  ArrayXd crowded = x - 39;
  crowded.head(41) = 1;
  crowded[0] = 0;
  const ArrayXd wave40 = (2 * std::numbers::pi * x / 40).sin();
  EXPECT_EQ(error_of([&] { e.average_tl_intra(crowded, wave40, 1); }),
            "Nenhum ciclo completo encontrado no sinal.");
  // All first times equal: no usable period.
  EXPECT_EQ(error_of([&] { e.average_tl_intra(ArrayXd::Zero(400), wave); }), kNoPeriod);
}

TEST(CycleAverage, SpreadUsesDivisorNMinusOne) {
  // Three cycles of amplitude 1, 2, 3 without normalisation: spread = std(1, 2, 3) * |sin|.
  const ArrayXd x = ArrayXd::LinSpaced(601, 0, 600);
  ArrayXd y = (2 * std::numbers::pi * x / 200).sin();
  for (int i = 0; i < 601; ++i) y[i] *= 1 + std::min(i / 200, 2);
  ExperimentalEngine e;
  const auto c = e.average_tl_intra(x, y, {}, false);
  ASSERT_DOUBLE_EQ(c.period, 200);
  ASSERT_EQ(c.n_valid, 3);
  EXPECT_NEAR(c.y_mean[50], 2.0, 1e-9);
  EXPECT_NEAR(c.y_std[50], 1.0, 1e-9);
  const auto one = e.average_tl_intra(x, y, 1, false);
  EXPECT_EQ(one.n_valid, 1);
  EXPECT_TRUE((one.y_std == 0).all());
}

TEST(DecayAverage, StartsAtOneFromTheMaximum) {
  const ArrayXd t = ArrayXd::LinSpaced(2000, 0, 1999) * 1e-4;  // 0.2 s, period 0.02 s
  const ArrayXd y = 2.5 * chopped(t, 0.02);
  ExperimentalEngine e;
  const auto d = e.average_tl_decay(t, y);
  EXPECT_NEAR(d.period, 0.02, 1e-12);
  EXPECT_EQ(d.y_decay[0], 1.0);
  EXPECT_NEAR(d.t_decay[1], 0.02 / 200, 1e-15);
  EXPECT_EQ(d.t_decay.size(), d.y_decay.size());
  EXPECT_EQ(d.s_decay.size(), d.y_decay.size());
  EXPECT_GT(d.y_decay.size(), 80);
  EXPECT_LT(d.y_decay.size(), 120);
  EXPECT_LT(d.y_decay[d.y_decay.size() - 1], 0.01);
  // Monotonic decay from the maximum.
  for (Eigen::Index i = 1; i < d.y_decay.size(); ++i)
    EXPECT_LE(d.y_decay[i], d.y_decay[i - 1] + 1e-12);
}

TEST(DecayAverage, MinimumNearTheStartUsesHalfTheGrid) {
  // A rising sawtooth: after rotation to the maximum, the minimum follows at index 1.
  const ArrayXd x = ArrayXd::LinSpaced(1200, 0, 1199);
  ArrayXd y(1200);
  for (int i = 0; i < 1200; ++i) y[i] = (i % 100) / 100.0;
  ExperimentalEngine e;
  const auto d = e.average_tl_decay(x, y);
  EXPECT_EQ(d.y_decay.size(), 101);
  EXPECT_EQ(d.y_decay[0], 1.0);
}

TEST(DecayAverage, ZeroMaximumIsNotDivided) {
  const ArrayXd x = ArrayXd::LinSpaced(1000, 0, 999);
  const ArrayXd y = (2 * std::numbers::pi * x / 100).sin().min(0.0);  // max is 0
  ExperimentalEngine e;
  const auto c = e.average_tl_intra(x, y, {}, false);
  const auto d = e.average_tl_decay(x, y);
  EXPECT_EQ(d.y_decay[0], c.y_mean.maxCoeff());
  EXPECT_EQ(d.y_decay[0], 0.0);
}

TEST(Autocorrelation, PeakSearchAndFftMatchDirectSums) {
  using veltrano::experimental::first_nonnegative_peak;
  EXPECT_EQ(first_nonnegative_peak(arr({0, 1, 5, 0, 2, 2, 2, 1, 0}), 2), 5);  // flat top: middle
  EXPECT_EQ(first_nonnegative_peak(arr({0, 1, 0, 3, 3, 1}), 2), 3);  // even run: left middle
  EXPECT_EQ(first_nonnegative_peak(arr({5, 1, 2, -1, -3, -1, 4, 9}), 0), 2);
  EXPECT_EQ(first_nonnegative_peak(arr({5, 1, -2, -1, -3, 0, 4, 9}), 0),
            std::nullopt);                                                   // negative peak
  EXPECT_EQ(first_nonnegative_peak(arr({1, 9, 2, 3, 3}), 1), std::nullopt);  // edges never count
  const ArrayXd d = (ArrayXd::LinSpaced(3000, 0, 2999) * 0.37).sin() + 0.1;
  const ArrayXd fast = veltrano::numeric::autocorrelation(d);
  for (Eigen::Index lag : {0, 1, 17, 1500, 2999}) {
    const double direct = (d.segment(lag, 3000 - lag) * d.head(3000 - lag)).sum();
    EXPECT_NEAR(fast[lag], direct, 1e-9 * fast[0]);
  }
}
