// Text files as programs and instruments write them: comma-separated tables, header names,
// values that are not finite. Every case is also read from a file in small chunks, which must
// give the same table and names as the text in memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "case_name.h"
#include "core/experimental/loader.h"
#include "core/experimental_engine.h"
#include "error_text.h"
#include "numeric/simd_level.h"

using veltrano::DataTable;
using veltrano::experimental::load_text_file;
using veltrano::experimental::parse_text_table;
using veltrano::testing::error_of;
namespace fs = std::filesystem;

namespace {

const std::string kNoXY = "Arquivo sem dados (X,Y) extraíveis.";
using Rows = std::vector<std::vector<double>>;
using Names = std::vector<std::string>;

Rows rows_of(const DataTable& t) {
  Rows rows;
  const auto n = t.columns.empty() ? 0 : t.columns[0].size();
  for (Eigen::Index r = 0; r < n; ++r) {
    std::vector<double> row;
    for (const auto& c : t.columns) row.push_back(c[r]);
    rows.push_back(row);
  }
  return rows;
}

// The text in memory, and from a file in chunks of 1, 7 and 4096 bytes: all alike.
DataTable read_every_way(const std::string& text) {
  const DataTable t = parse_text_table(text);
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(name.begin(), name.end(), '/', '_');
  const fs::path path = fs::path(::testing::TempDir()) / ("veltrano_layout_" + name);
  {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  for (const std::size_t chunk : {1, 7, 4096}) {
    const DataTable f = load_text_file(path, chunk);
    EXPECT_EQ(rows_of(f), rows_of(t)) << "chunk " << chunk;
    EXPECT_EQ(f.names, t.names) << "chunk " << chunk;
  }
  fs::remove(path);
  return t;
}

struct LayoutCase {
  const char* what;
  std::string text;
  Rows rows;
  Names names;  // empty: Canal 1 .. Canal n
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.what; }

class Layout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, ReadsTheseRowsAndNames) {
  const LayoutCase& c = GetParam();
  const DataTable t = read_every_way(c.text);
  EXPECT_EQ(rows_of(t), c.rows);
  const Names want =
      c.names.empty() ? veltrano::experimental::channel_names(t.columns.size()) : c.names;
  EXPECT_EQ(t.names, want);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Layout,
    ::testing::Values(
        // Comma-separated: a header or decimal points confirm it.
        LayoutCase{"python export", "time,voltage\n0.0,1.5e-3\n1.0e-6,2.25e-3\n",
                   {{0, 1.5e-3}, {1e-6, 2.25e-3}}, {"time", "voltage"}},
        LayoutCase{"printf %.15e, CRLF, quoted header",
                   "\"t (s)\",\"U (V)\"\r\n1.000000000000000e-06,2.250000000000000e-03\r\n"
                   "-1.000000000000000e-06,-2.250000000000000e-03\r\n"
                   "2.000000000000000e-06,3.500000000000000e-03\r\n",
                   {{1e-6, 2.25e-3}, {-1e-6, -2.25e-3}, {2e-6, 3.5e-3}}, {"t (s)", "U (V)"}},
        LayoutCase{"points alone confirm", "0.5,1.5\n1.5,2.5\n2,3\n", {{0.5, 1.5}, {1.5, 2.5}, {2, 3}}, {}},
        LayoutCase{"a header alone confirms integers", "a,b\n1,2\n3,4\n", {{1, 2}, {3, 4}}, {"a", "b"}},
        LayoutCase{"a header whose names hold digits is no row", "ch1,ch2\n0.5,1.5\n2.5,3.5\n",
                   {{0.5, 1.5}, {2.5, 3.5}}, {"ch1", "ch2"}},
        LayoutCase{"oscilloscope metadata then empty fields",
                   "Record Length,4.000000e+00,,-0.000500000000,0.00432\n"
                   "Sample Interval,4.000000e-07,,-0.000499600000,0.00428\n"
                   ",,,-0.000499200000,0.00424\n,,,-0.000498800000,0.00416\n"
                   ",,,-0.000498400000,0.00408\n",
                   {{-0.0004992, 0.00424}, {-0.0004988, 0.00416}, {-0.0004984, 0.00408}}, {}},
        LayoutCase{"metadata lines above a header", "Modelo,DS1054\nCanais,2\nX,CH1\n0.001,0.5\n0.002,0.25\n",
                   {{0.001, 0.5}, {0.002, 0.25}}, {"X", "CH1"}},
        LayoutCase{"quoted names with commas, a comma after the last",
                   "\"tempo, s\",\"U (V)\",\n0.5,1.5,\n1.5,2.5,\n", {{0.5, 1.5}, {1.5, 2.5}},
                   {"tempo, s", "U (V)"}},
        LayoutCase{"blanks after commas read alike", "1.5, 2.5\n3.5, 4.5\n", {{1.5, 2.5}, {3.5, 4.5}}, {}},
        // Everything else keeps the decimal-comma rule.
        LayoutCase{"decimal commas and semicolons", "x;y\n1,5;2,7\n3,5;4,25\n", {{1.5, 2.7}, {3.5, 4.25}},
                   {"x", "y"}},
        LayoutCase{"decimal commas and blanks", "1,5 2,5\n3,5 4,5\n", {{1.5, 2.5}, {3.5, 4.5}}, {}},
        LayoutCase{"integers with commas, no header", "10,20 1\n30,40 2\n", {{10.2, 1}, {30.4, 2}}, {}},
        LayoutCase{"decimal commas after commas and blanks", "1,5, 2,5\n3,5, 4,5\n",
                   {{1.5, 2.5}, {3.5, 4.5}}, {}},
        LayoutCase{"commas in a minority of lines",
                   "1.5,2.5\n1 2\n3 4\n5 6\n", {{1, 2}, {3, 4}, {5, 6}}, {}},
        // Header names of other separators.
        LayoutCase{"tabs, units and accents", "tempo (s)\ttensão (V)\n1\t2\n3\t4\n", {{1, 2}, {3, 4}},
                   {"tempo (s)", "tensão (V)"}},
        LayoutCase{"columns apart by two blanks", "# export\ntempo (s)   tensão (V)\n1   2\n",
                   {{1, 2}}, {"tempo (s)", "tensão (V)"}},
        LayoutCase{"Windows-1252 header", "tens\xe3o (\xb5V)\tI\n1\t2\n", {{1, 2}}, {"tensão (µV)", "I"}},
        LayoutCase{"repeated names made unique", "a a a\n1 2 3\n", {{1, 2, 3}}, {"a", "a (2)", "a (3)"}},
        LayoutCase{"a header of another width", "x y z\n1 2\n3 4\n", {{1, 2}, {3, 4}}, {}},
        LayoutCase{"a line of one number between", "x y\nrate 1000\n1 2\n", {{1, 2}}, {}},
        LayoutCase{"names with numbers stay a row", "T1 T2\n3 30\n", {{1, 2}, {3, 30}}, {}},
        // Values that are not finite drop their row, as a word in a spreadsheet cell does.
        LayoutCase{"nan, inf and overflow", "1 2\n3 nan\n-inf 4\n5 1e999\n6 \"NaN\"\n7 8\n",
                   {{1, 2}, {7, 8}}, {}},
        LayoutCase{"a word nan counts as a field", "1 NaN 3\n4 5\n6 7\n", {{4, 5}, {6, 7}}, {}},
        LayoutCase{"comma-separated with nan", "t,v\n0.0,nan\n1.0,2.5\n2.0,inf\n", {{1, 2.5}},
                   {"t", "v"}}),
    [](const auto& info) { return veltrano::test_support::case_name(info.index, info.param.what); });

TEST(Layout, IntegersWithCommasAloneKeepTheDecimalRule) {
  EXPECT_EQ(error_of([] { read_every_way("10,20\n30,40\n1,2,3\n"); }), kNoXY);
  EXPECT_EQ(error_of([] { read_every_way("1 nan\ninf 2\n"); }), kNoXY);
}

// A long table in whole buffers (the scanner) at every vector level, with the rows that today's
// exports hold: exponents, negative signs, a comma between digits in every row.
TEST(Layout, LongCommaSeparatedTablesKeepEveryRow) {
  std::string text = "time,voltage\n";
  Rows want;
  char line[96];
  for (int i = 0; i < 2000; ++i) {
    const double t = i * 1e-6, v = std::sin(i * 0.01) * 1e-3;
    std::snprintf(line, sizeof line, "%.15e,%.15e\n", t, v);
    text += line;
    want.push_back({std::strtod(line, nullptr), std::strtod(std::strchr(line, ',') + 1, nullptr)});
  }
  const veltrano::numeric::SimdLevel best = veltrano::numeric::simd_level();
  for (const auto level : {veltrano::numeric::SimdLevel::Sse2, best}) {
    veltrano::numeric::set_simd_level(level);
    const DataTable t = read_every_way(text);
    EXPECT_EQ(rows_of(t), want);
    EXPECT_EQ(t.names, (Names{"time", "voltage"}));
  }
  veltrano::numeric::set_simd_level(best);
}

// The layout is decided once, from the first lines that hold numbers: later lines are read by
// the same rule.
TEST(Layout, DecidedFromTheFirstLinesWithNumbers) {
  std::string text;
  for (std::size_t i = 0; i < veltrano::experimental::kLayoutLines; ++i) text += "0.5,1.5\n";
  text += "1,5 2,5\n";  // read as comma-separated too: 1, "5 2" -> 5 and 2, 5
  const DataTable t = read_every_way(text);
  EXPECT_EQ(t.columns.size(), 2u);
  EXPECT_EQ(t.columns[0].size(), static_cast<Eigen::Index>(veltrano::experimental::kLayoutLines));
}

// The decision takes every line it needs, however the file is read: here the commas begin
// past the first reads of a file read in chunks.
TEST(Layout, DecidedAlikeInChunksAndInMemory) {
  std::string text;
  // 40 lines fill the first 8 KB; of the first 100 data lines, 60 split at commas.
  static_assert(veltrano::experimental::kLayoutLines == 100);
  for (int i = 0; i < 40; ++i) text += "1 2" + std::string(196, ' ') + "\n";
  for (int i = 0; i < 2000; ++i) text += "0.5,1.5\n";
  const DataTable t = read_every_way(text);
  EXPECT_EQ(t.columns.at(0).size(), 2040);
}

TEST(Layout, SelectionsByChannelNameFindTheirColumns) {
  DataTable t;
  t.names = {"tempo (s)", "tensão (V)"};
  t.columns.resize(2);
  using veltrano::experimental::column_named;
  EXPECT_EQ(column_named(t, "tensão (V)"), "tensão (V)");
  EXPECT_EQ(column_named(t, "Canal 1"), "tempo (s)");
  EXPECT_EQ(column_named(t, "Canal 2"), "tensão (V)");
  for (const char* none : {"Canal 3", "Canal 0", "Canal 1x", "canal 1", "x"})
    EXPECT_EQ(column_named(t, none), "") << none;
}

}  // namespace
