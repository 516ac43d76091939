#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "case_name.h"
#include "core/experimental/loader.h"
#include "core/experimental_engine.h"
#include "error_text.h"
#include "numeric/simd_level.h"
#include "test_data.h"

using veltrano::DataTable;
using veltrano::ExperimentalEngine;
using veltrano::UserError;
using veltrano::experimental::parse_text_table;
namespace fs = std::filesystem;

namespace {

const std::string kPrefix = "Falha na Extração de Dados: ";
const std::string kNoXY = "Arquivo sem dados (X,Y) extraíveis.";
const std::string kBinary =
    "O arquivo não é texto legível (contém bytes nulos): é binário ou está numa codificação não "
    "suportada.";

std::vector<std::vector<double>> rows_of(const DataTable& t) {
  std::vector<std::vector<double>> rows;
  const auto n = t.columns.empty() ? 0 : t.columns[0].size();
  for (Eigen::Index r = 0; r < n; ++r) {
    std::vector<double> row;
    for (const auto& c : t.columns) row.push_back(c[r]);
    rows.push_back(row);
  }
  return rows;
}

using veltrano::testing::error_of;

class TempDir {
 public:
  TempDir() {
    path_ =
        fs::temp_directory_path() /
        ("veltrano_loader_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  fs::path write(const std::string& name, const std::string& bytes) const {
    const fs::path p = path_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

fs::path fixture(const std::string& name) { return veltrano::test_support::test_data_file(name); }

fs::path copy_as(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  return to;
}

}  // namespace

// The line-level rules: each case is one line that must give exactly these numbers (as a row
// of a second, 2-number line "0 0" when it yields one number, so the width rule keeps them).
struct LineCase {
  const char* text;
  std::vector<double> numbers;  // empty: the line contributes no row
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class TextLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(TextLine, YieldsTheseNumbers) {
  const auto& c = GetParam();
  // Repeat the line so that it is the most frequent width whenever it yields a row.
  std::string text;
  for (int i = 0; i < 3; ++i) text += std::string(c.text) + "\n";
  text += "9 9 9 9 9 9 9 9 9 9 9 9\n";  // a width that only wins when the line yields nothing
  const DataTable t = parse_text_table(text);
  const auto rows = rows_of(t);
  if (c.numbers.empty()) {
    ASSERT_EQ(rows.size(), 1u) << c.text;
    EXPECT_EQ(rows[0].size(), 12u);
  } else {
    ASSERT_EQ(rows.size(), 3u) << c.text;
    EXPECT_EQ(rows[0], c.numbers) << c.text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, TextLine,
    ::testing::Values(LineCase{"1,5;2,7", {1.5, 2.7}}, LineCase{"1,5 2,7", {1.5, 2.7}},
                      LineCase{"1,2,3", {}},               // one token 1.2.3 -> 1.2 only
                      LineCase{"1, 2, 3", {1, 2, 3}},      // blanks after commas: three values
                      LineCase{"10,20", {}},               // 10.20 -> one value
                      LineCase{"T1 T2", {1, 2}},           // first number of each token
                      LineCase{"tempo sinal", {}},         // words only
                      LineCase{"   # 1 2 3", {}},          // comment after blanks
                      LineCase{"x10 12:30:45", {10, 12}},  // token x10 -> 10, 12:30:45 -> 12
                      LineCase{"1.2.3 4", {1.2, 4}},       // 1.2.3 -> 1.2
                      LineCase{".5 5.", {0.5, 5}},  // leading point allowed, trailing point ignored
                      LineCase{"-1.5e3 +2E-2", {-1500, 0.02}},
                      LineCase{"1e 2e+", {1, 2}},     // bare e ignored
                      LineCase{"--5 +-3", {-5, -3}},  // the leftmost match starts at the 2nd sign
                      LineCase{"5.e3 7", {5, 7}},     // "5." then "e3" is no exponent
                      LineCase{"\t1\t\t2\t", {1, 2}}, LineCase{"1;;;2", {1, 2}},
                      LineCase{"1\xc2\xa0"
                               "2",
                               {1, 2}},  // no-break space separates
                      LineCase{"1\xe2\x80\x83"
                               "2",
                               {1, 2}},  // em space separates
                      LineCase{"1\xff"
                               "2 3",
                               {12, 3}},  // an invalid byte is dropped, joining 1 and 2
                      LineCase{"1\xc3\xa9"
                               "2 3",
                               {1, 3}},  // é is a plain character inside a token
                      LineCase{"a=1,5 b=2,5", {1.5, 2.5}},
                      LineCase{"nano 1 info 2", {1, 2}},  // words that only begin as nan, inf
                      LineCase{"1e-999 2", {0.0, 2}}, LineCase{"4.9e-324 1", {4.9e-324, 1}},
                      LineCase{"0.1 0.30000000000000004", {0.1, 0.30000000000000004}}),
    [](const auto& info) {
      return veltrano::test_support::case_name(info.index, info.param.text);
    });

TEST(TextTable, WidthIsTheMostFrequentLength) {
  std::string a;
  for (int i = 0; i < 100; ++i) a += std::to_string(i) + " 1 2\n";
  a += "7 8\n9 10\n";
  DataTable t = parse_text_table(a);
  EXPECT_EQ(t.names, (std::vector<std::string>{"Canal 1", "Canal 2", "Canal 3"}));
  EXPECT_EQ(t.columns[0].size(), 100);
  EXPECT_EQ(t.columns[0][99], 99);

  std::string b;
  for (int i = 0; i < 5; ++i) b += "1 2\n";
  for (int i = 0; i < 5; ++i) b += "1 2 3\n";
  t = parse_text_table(b);  // a tie: the length met first wins
  EXPECT_EQ(t.columns.size(), 2u);
  EXPECT_EQ(t.columns[0].size(), 5);
}

TEST(TextTable, KeepsOnlyRowsOfTheWidthInFileOrder) {
  const DataTable t =
      parse_text_table("# instrument export\r\nT1 T2\r\n3 30\r\n1 2 3\r\n1 10\r7 70 8\n\n2 20");
  EXPECT_EQ(rows_of(t), (std::vector<std::vector<double>>{{1, 2}, {3, 30}, {1, 10}, {2, 20}}));
}

TEST(TextTable, WideRowsBeyondTheDirectColumns) {
  // 100 numbers per row, with shorter and longer rows mixed in.
  std::string text;
  for (int r = 0; r < 4; ++r) {
    for (int k = 0; k < 100; ++k) text += std::to_string(r * 1000 + k) + " ";
    text += "\n";
    if (r == 1) text += "1 2 3\n5 6 7 8 9\n";
    if (r == 2) {
      for (int k = 0; k < 150; ++k) text += "4 ";
      text += "\n";
    }
  }
  const DataTable t = parse_text_table(text);
  ASSERT_EQ(t.columns.size(), 100u);
  ASSERT_EQ(t.columns[0].size(), 4);
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(t.columns[0][r], r * 1000);
    EXPECT_EQ(t.columns[70][r], r * 1000 + 70);
    EXPECT_EQ(t.columns[99][r], r * 1000 + 99);
  }
  EXPECT_EQ(t.names[99], "Canal 100");
}

TEST(TextTable, RefusesTablesOfMoreThanAHundredThousandColumns) {
  std::string line;
  for (int k = 0; k <= 100'000; ++k) line += "1 ";
  EXPECT_EQ(error_of([&] { parse_text_table(line); }),
            "Tabela com colunas demais (100001; o limite é 100000).");
  line.resize(line.size() - 2);
  EXPECT_EQ(parse_text_table(line).columns.size(), 100'000u);
}

TEST(TextTable, ZeroBytesNearTheStartMeanNoText) {
  const std::string rows = "1 2\n3 4\n";
  EXPECT_EQ(error_of([&] { parse_text_table(std::string("1 2\0\n", 5) + rows); }), kBinary);
  // Only the start is looked at: a zero byte further on is one more plain character.
  const std::string late = std::string(8000, ' ') + std::string("\0 9 9\n", 7) + rows;
  EXPECT_EQ(rows_of(parse_text_table(late)),
            (std::vector<std::vector<double>>{{9, 9}, {1, 2}, {3, 4}}));
  // Behind a mark the window starts after the mark, in the decoded text for UTF-16.
  EXPECT_EQ(error_of([&] {
              parse_text_table("\xEF\xBB\xBF" + std::string(7999, ' ') + std::string("\0", 1));
            }),
            kBinary);
  EXPECT_EQ(error_of([&] {
              parse_text_table("\xEF\xBB\xBF" + std::string(8000, ' ') + std::string("\0", 1));
            }),
            kNoXY);
  EXPECT_EQ(error_of([&] {
              parse_text_table(
                  std::string("\xFF\xFE"
                              "1\0\0\0",
                              6));
            }),
            kBinary);
}

TEST(TextTable, NoRowOfTwoNumbersFails) {
  for (const char* text : {"", "\n\n", "1\n2\n3\n", "# 1 2\n", "abc\x00\x01 def"}) {
    EXPECT_EQ(error_of([&] { parse_text_table(text); }), kNoXY) << text;
  }
}

TEST(LoadFile, ReadsTextAndReturnsNames) {
  TempDir dir;
  ExperimentalEngine e;
  EXPECT_FALSE(e.df().has_value());
  const auto names = e.load_file(dir.write("a.dat", "x;y;z\n1,0;2,0;3,0\n4;5;6\n"));
  EXPECT_EQ(names, (std::vector<std::string>{"x", "y", "z"}));
  ASSERT_TRUE(e.df().has_value());
  EXPECT_EQ(e.df()->columns[2][1], 6);
  // Any other extension is text too.
  EXPECT_EQ(e.load_file(dir.write("b.tsv", "1\t2\n")).size(), 2u);
}

TEST(LoadFile, FailuresKeepThePreviousTable) {
  TempDir dir;
  ExperimentalEngine e;
  e.load_file(dir.write("good.txt", "3 30\n1 10\n2 20\n"));
  fs::create_directories(dir.path() / "folder.txt");
  std::string binary(4096, '\0');
  for (std::size_t i = 0; i < binary.size(); ++i)
    binary[i] = static_cast<char>((i * 131) % 256 & 0xF7);
  const struct {
    fs::path path;
    std::string reason;  // empty: only the prefix is checked
  } cases[] = {
      {dir.path() / "missing.txt", "Arquivo não encontrado: "},
      {dir.path() / "folder.txt", "O caminho é uma pasta, não um arquivo: "},
      {dir.write("empty.txt", ""), kNoXY},
      {dir.write("single.txt", "1\n2\n3\n"), kNoXY},
      {dir.write("words.csv", "a;b\nc;d\n"), kNoXY},
      {dir.write("bin.dat", "\x89PNG\r\n\x1a\n" + std::string(64, '\0')), kBinary},
      // Archives and programs under text names hold chance digits enough for a table.
      {dir.write("program.dat",
                 "\x7f"
                 "ELF\x02\x01\x01" +
                     std::string(9, '\0') + "12 34\n56 78\n"),
       kBinary},
      {copy_as(fixture("mixed.xlsx"), dir.path() / "workbook.txt"), kBinary},
      {copy_as(fixture("mixed.xls"), dir.path() / "workbook.csv"), kBinary},
      {dir.write("utf16-no-mark.txt", std::string("1\0.\0"
                                                  "5\0\t\0"
                                                  "2\0\n\0",
                                                  12)),
       kBinary},
      {dir.write("fake.xlsx", "1 2\n3 4\n"), ""},
      {dir.write("fake.xls", "1 2\n3 4\n"), ""},
      {dir.write("noise.xlsx", "PK\x03\x04" + binary), ""},
      {dir.write("noise.xls", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + binary), ""},
      {"/dev/null", "Não é um arquivo comum: "},
  };
  for (const auto& c : cases) {
    const std::string msg = error_of([&] { e.load_file(c.path); });
    EXPECT_EQ(msg.rfind(kPrefix + c.reason, 0), 0u) << c.path << ": " << msg;
    ASSERT_TRUE(e.df().has_value());
    EXPECT_EQ(e.df()->names, (std::vector<std::string>{"Canal 1", "Canal 2"}));
    const auto [x, y] = e.get_data_xy("Canal 1", "Canal 2");
    EXPECT_EQ(y[2], 30);
  }
}

TEST(LoadFile, WorkbooksByNameWhateverTheCase) {
  TempDir dir;
  ExperimentalEngine e;
  const std::vector<std::vector<double>> expected_xlsx{
      {1, 10}, {2, 2.5}, {3, 1}, {5, 45293}, {6, 0.0015}, {7, -70.25}};
  fs::copy_file(fixture("mixed.xlsx"), dir.path() / "MIXED.XLSX");
  EXPECT_EQ(e.load_file(dir.path() / "MIXED.XLSX"), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(rows_of(*e.df()), expected_xlsx);
  // The writer stores the boolean as the number 1 in both formats; the date 2024-01-02 is its
  // day count.
  e.load_file(fixture("mixed.xls"));
  EXPECT_EQ(rows_of(*e.df()), expected_xlsx);
  for (const char* name : {"labels.xlsx", "labels.xls"}) {
    EXPECT_EQ(error_of([&] { e.load_file(fixture(name)); }),
              kPrefix + "Nenhum dado numérico encontrado.")
        << name;
  }
  EXPECT_EQ(e.df()->columns[0].size(), 6);  // still the last good table
}

// A workbook of a few megabytes of sheet: 60,000 rows of two numbers.
fs::path big_workbook(const fs::path& path) {
  QByteArray rows;
  for (int r = 1; r <= 60000; ++r)
    rows += "<row r=\"" + QByteArray::number(r) + "\"><c><v>" + QByteArray::number(r) +
            "</v></c><c><v>2.5</v></c></row>";
  QuaZip zip(QString::fromStdString(path.string()));
  EXPECT_TRUE(zip.open(QuaZip::mdCreate));
  const std::pair<const char*, QByteArray> parts[] = {
      {"xl/workbook.xml",
       R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
      {"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + rows + "</sheetData></worksheet>"}};
  for (const auto& [name, data] : parts) {
    QuaZipFile f(&zip);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly, QuaZipNewInfo(name)));
    f.write(data);
  }
  zip.close();
  return path;
}

// The workbook path reports progress and can be cancelled; a cancelled load is no failure of
// the file (Cancelled, without the prefix) and leaves the table in use.
TEST(LoadFile, WorkbookProgressAndCancel) {
  TempDir dir;
  ExperimentalEngine e;
  const fs::path good = dir.write("good.txt", "3 30\n1 10\n2 20\n");
  const std::pair<fs::path, Eigen::Index> books[] = {{big_workbook(dir.path() / "big.xlsx"), 60000},
                                                     {fixture("mixed.xls"), 6}};
  for (const auto& [book, rows] : books) {
    e.load_file(good);
    int calls = 0;
    EXPECT_THROW(e.load_file(book,
                             [&](double) {
                               ++calls;
                               return false;
                             }),
                 veltrano::Cancelled)
        << book;
    EXPECT_EQ(calls, 1) << book;
    EXPECT_EQ(e.df()->columns[0].size(), 3) << book;
    std::vector<double> seen;
    e.load_file(book, [&](double d) {
      seen.push_back(d);
      return true;
    });
    EXPECT_FALSE(seen.empty()) << book;
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << book;
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](double d) { return d >= 0 && d <= 1; }));
    EXPECT_EQ(e.df()->columns[0].size(), rows) << book;
  }
}

TEST(GetDataXY, SortsPairsByXWithoutTouchingTheTable) {
  TempDir dir;
  ExperimentalEngine e;
  EXPECT_EQ(error_of([&] { e.get_data_xy("Canal 1", "Canal 2"); }),
            "Colunas inválidas ou arquivo não carregado.");
  e.load_file(dir.write("t.txt", "3 30\n1 10\n2 20\n1 11\n"));
  const auto [x, y] = e.get_data_xy("Canal 1", "Canal 2");
  EXPECT_THAT(std::vector<double>(x.begin(), x.end()), ::testing::ElementsAre(1, 1, 2, 3));
  EXPECT_THAT(std::vector<double>(y.begin(), y.end()), ::testing::ElementsAre(10, 11, 20, 30));
  EXPECT_EQ(e.df()->columns[0][0], 3);
  EXPECT_EQ(error_of([&] { e.get_data_xy("Canal 1", "Canal 3"); }),
            "Colunas inválidas ou arquivo não carregado.");
}

TEST(LoadFile, LargeFileInChunksMatchesMemoryParse) {
  // Lines cross the 1 MiB read chunks; CR LF pairs may be split between chunks.
  std::string text = "tempo\tcanal\r\n";
  for (int i = 0; i < 120000; ++i) {
    text +=
        std::to_string(i) + "\t" + std::to_string(i % 97) + "," + std::to_string(i % 10) + "\r\n";
  }
  TempDir dir;
  ExperimentalEngine e;
  e.load_file(dir.write("big.txt", text));
  const DataTable mem = parse_text_table(text);
  ASSERT_EQ(e.df()->columns[0].size(), 120000);
  EXPECT_TRUE((e.df()->columns[1] == mem.columns[1]).all());
  EXPECT_DOUBLE_EQ(e.df()->columns[1][12345], 12345 % 97 + 0.5);
}

// A line wider than any table is counted, not kept: memory stays near the table that results,
// and the width vote is the same as before.
TEST(TextTable, ALineWiderThanAnyTableIsNotKept) {
  std::string text = "1 2\n3 4\n";
  for (int k = 0; k < 300'000; ++k) text += "7 ";
  text += "\n5 6\n";
  veltrano::experimental::TextTableParser parser;
  parser.feed_buffer(text.data(), text.data() + text.size());
  EXPECT_LE(parser.held_numbers(), 8u);  // the rows and the last line
  const DataTable t = parser.finish();
  EXPECT_EQ(rows_of(t), (std::vector<std::vector<double>>{{1, 2}, {3, 4}, {5, 6}}));
  // Two such lines win the vote and are refused by their own count.
  std::string wide;
  for (int k = 0; k < 150'000; ++k) wide += "7;";
  EXPECT_EQ(error_of([&] { parse_text_table("1 2\n" + wide + "\n" + wide + "\n"); }),
            "Tabela com colunas demais (150000; o limite é 100000).");
}

// Lines longer than 16 read chunks are parsed in pieces cut at separators (never at a decimal
// comma): the table is the one the whole text gives.
TEST(LoadFile, LongLinesInPiecesGiveTheSameTable) {
  std::string text = "# " + std::string(300'000, '9') + " 1 2 3\n";  // a long comment line
  for (int r = 0; r < 4; ++r) {
    for (int k = 0; k < 40'000; ++k) {
      text += std::to_string(r * 100 + k % 100) + (k % 3 == 0 ? ",5" : "") +
              (k % 7 == 0   ? " ; "
               : k % 5 == 0 ? ", "
                            : "\t");
    }
    text += "\n";
  }
  text += "1 2\n";
  ASSERT_GT(text.find('\n', 400'000) - text.rfind('\n', 400'000), 16u * 4096);  // 16 reads
  TempDir dir;
  const fs::path path = dir.write("long.txt", text);
  const DataTable whole = parse_text_table(text);
  const DataTable pieces = veltrano::experimental::load_text_file(path, 4096);
  ASSERT_EQ(pieces.columns.size(), 40'000u);
  ASSERT_EQ(pieces.columns[0].size(), 4);
  EXPECT_EQ(rows_of(pieces), rows_of(whole));
  EXPECT_EQ(pieces.columns[3][2], 203.5);
  // A run without any separator can't be cut: it is read whole, with the same result.
  const std::string blob = "1 " + std::string(300'000, 'x') + " 2\n3 4\n";
  EXPECT_EQ(rows_of(veltrano::experimental::load_text_file(dir.write("blob.txt", blob), 4096)),
            rows_of(parse_text_table(blob)));
}

// A whole buffer is read in one pass that finds separators and line ends many bytes at a
// time; fed line by line, the same text goes through the reader of single lines. Random texts
// of every kind of line (comments after blanks or not, separators first, words, signs, commas,
// CR, CR LF and LF ends, blank lines, long numbers) must give the same table both ways, with
// lines falling at every offset of the blocks the first reader works in.
TEST(TextTable, WholeBufferReadsAsLineByLine) {
  const std::vector<std::string> pieces = {"1.5",
                                           "-2",
                                           "+3e2",
                                           "4,25",
                                           ".5",
                                           "7.",
                                           "x10",
                                           "12:30",
                                           "abc",
                                           "#",
                                           "# 1 2",
                                           "-",
                                           "+-3",
                                           "1e",
                                           "2e+",
                                           "5.e3",
                                           "1.2.3",
                                           "nan",
                                           "1e400",
                                           "0,5;1",
                                           "\x01",
                                           "9007199254740993",
                                           "0.000000000000000000001234567",
                                           "123456789.987654321e-5",
                                           "1.234560e-03",
                                           "-0.00030516",
                                           "6.02214076e23"};
  const std::vector<std::string> gaps = {" ", "\t", ";", ", ", " ; ", "\t\t", "\v"};
  const std::vector<std::string> ends = {"\n", "\r\n", "\r", "\n\n", "  \n"};
  std::mt19937 rng(5);
  const auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
  const veltrano::numeric::SimdLevel best = veltrano::numeric::simd_level();
  for (int round = 0; round < 40; ++round) {
    // Odd rounds take the plain number reader, even ones the best the processor has.
    veltrano::numeric::set_simd_level(round % 2 ? veltrano::numeric::SimdLevel::Sse2 : best);
    std::string text;
    for (int line = 0; line < 200; ++line) {
      if (rng() % 9 == 0) text += pick(gaps);  // a line that starts with a separator
      const int tokens = static_cast<int>(rng() % 7);
      for (int k = 0; k < tokens; ++k) text += (k > 0 ? pick(gaps) : "") + pick(pieces);
      text += pick(ends);
    }
    if (round % 2) text += "3 4";  // no end on the last line
    std::string copy = text;
    veltrano::experimental::TextTableParser whole;
    whole.feed_buffer(copy.data(), copy.data() + copy.size());
    veltrano::experimental::TextTableParser lines;
    std::string line;
    for (char c : text + "\n") {
      if (c == '\n' || c == '\r') {
        lines.feed_line(line.data(), line.data() + line.size());
        line.clear();
      } else {
        line.push_back(c);
      }
    }
    const auto outcome = [](veltrano::experimental::TextTableParser& p) {
      try {
        return std::make_pair(rows_of(p.finish()), std::string());
      } catch (const UserError& e) {
        return std::make_pair(std::vector<std::vector<double>>(), std::string(e.what()));
      }
    };
    EXPECT_EQ(outcome(whole), outcome(lines)) << "round " << round;
  }
  veltrano::numeric::set_simd_level(best);
}

// The whole-buffer scan keeps its own write positions, row counts and runs of equal rows,
// and hands over to the parser when a column is new or full, a row is longer than the
// columns it writes itself, or a lone number must be taken back. Tables with all of these,
// fed in several buffers and with room sized from a wrong guess of the input (so columns grow
// while a scan runs), must hold the same numbers and give the same table as line by line.
TEST(TextTable, WholeBufferHandsOverAsLineByLine) {
  std::mt19937 rng(9);
  const int lengths[] = {1, 2, 3, 63, 64, 65, 130};
  const veltrano::numeric::SimdLevel best = veltrano::numeric::simd_level();
  for (int round = 0; round < 10; ++round) {
    veltrano::numeric::set_simd_level(round % 2 ? veltrano::numeric::SimdLevel::Sse2 : best);
    const int usual = lengths[1 + round % 6];
    std::string text;
    while (text.size() < 150'000) {
      const int n = rng() % 4 ? usual : lengths[rng() % 7];
      for (int k = 0; k < n; ++k) {
        if (k > 0) text += '\t';
        if (rng() % 3 == 0) text += '-';
        text.append(std::to_string(rng() % 1000)).append(".").append(std::to_string(rng() % 100));
      }
      text += "\n";
    }
    veltrano::experimental::TextTableParser whole;
    whole.set_expected_bytes(text.size() / 9);
    std::string copy = text;
    for (std::size_t at = 0; at < copy.size();) {
      std::size_t cut = std::min(copy.size(), at + 20'000 + rng() % 40'000);
      while (cut < copy.size() && copy[cut - 1] != '\n') ++cut;
      whole.feed_buffer(copy.data() + at, copy.data() + cut);
      at = cut;
    }
    veltrano::experimental::TextTableParser lines;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t nl = text.find('\n', at);
      lines.feed_line(text.data() + at, text.data() + nl);
      at = nl + 1;
    }
    ASSERT_EQ(whole.held_numbers(), lines.held_numbers()) << "round " << round;
    EXPECT_EQ(rows_of(whole.finish()), rows_of(lines.finish())) << "round " << round;
  }
  veltrano::numeric::set_simd_level(best);
}

// Columns of millions of rows are backed by large pages block by block, and the scan stops
// where the pages asked for end to decide on the rest. Whatever the guess of the input's size
// (right, too small so that columns grow, too large), every number lands in its row.
TEST(TextTable, LongColumnsKeepEveryRowAcrossTheirPages) {
  std::string text;
  const int n = 700'000;
  for (int i = 0; i < n; ++i) text += std::to_string(i) + "\t-" + std::to_string(i % 1000) + ".5\n";
  for (const double guess : {1.0, 0.3, 3.0}) {
    veltrano::experimental::TextTableParser parser;
    parser.set_expected_bytes(static_cast<std::size_t>(guess * static_cast<double>(text.size())));
    std::string copy = text;
    const std::size_t half = copy.find('\n', copy.size() / 2) + 1;
    parser.feed_buffer(copy.data(), copy.data() + half);
    parser.feed_buffer(copy.data() + half, copy.data() + copy.size());
    const DataTable t = parser.finish();
    ASSERT_EQ(t.columns.size(), 2u);
    ASSERT_EQ(t.columns[0].size(), n) << guess;
    int wrong = 0;
    for (int i = 0; i < n; ++i) {
      wrong += t.columns[0][i] != i || t.columns[1][i] != -(i % 1000 + 0.5);
    }
    EXPECT_EQ(wrong, 0) << guess;
  }
}

// Before the one-pass scan, a buffer is checked for bytes beyond ASCII (which send it line by
// line) and for commas (which may be decimal): one of either at any offset of a buffer, the
// last bytes after whole blocks included, must be found.
TEST(TextTable, ACommaOrAWideCharacterAnywhereInABufferIsSeen) {
  const veltrano::numeric::SimdLevel best = veltrano::numeric::simd_level();
  for (const auto level : {best, veltrano::numeric::SimdLevel::Sse2}) {
    veltrano::numeric::set_simd_level(level);
    // Read wrongly, either row would have three numbers or one and be dropped.
    for (const std::string odd : {"1 2,5",
                                  "1\xc2\xa0"
                                  "2"}) {  // a no-break space separates
      for (int rows = 1; rows <= 40; ++rows) {
        for (int at = 0; at < rows; ++at) {
          std::string text;
          for (int r = 0; r < rows; ++r) text += (r == at ? odd : "1 3") + "\n";
          veltrano::experimental::TextTableParser parser;
          parser.feed_buffer(text.data(), text.data() + text.size());
          const DataTable t = parser.finish();
          ASSERT_EQ(t.columns.size(), 2u);
          ASSERT_EQ(t.columns[1].size(), rows) << odd << " " << rows << " " << at;
          EXPECT_EQ(t.columns[1][at], odd[3] == ',' ? 2.5 : 2) << odd << " " << rows << " " << at;
        }
      }
    }
  }
  veltrano::numeric::set_simd_level(best);
}

// The whole-buffer reader keeps the shape of each column's last number and reads the next
// one by it when its bytes are of the same kinds, and the power of ten of its last exponent
// when the exponent's bytes are the same. Columns where shapes repeat, with digits, signs and
// exponent signs that change (or an exponent whose sign alone changes), and near misses
// (another byte where the point or the exponent stood, an exponent cut short, one digit more)
// must read as line by line.
TEST(TextTable, RepeatedShapesReadAsLineByLine) {
  const std::vector<std::string> shapes = {"d.dd",
                                           "dd.d",
                                           "d.ddddde-dd",
                                           "d.ddE+dd",
                                           "d.dde",
                                           "d.ddex",
                                           "d.ddedd",
                                           "dd",
                                           "d.",
                                           "d.edd",
                                           ".dd",
                                           "dd.d.d",
                                           "ddxd",
                                           "dd:dd",
                                           "d.dde+",
                                           "d.dde-ddddd",
                                           "d.dd+d",
                                           "d.ddddddddddddddd",
                                           "dddddddd.ddddddd",
                                           "d.dde-ddd",
                                           "d.ddde+05",  // one exponent, both signs
                                           "d.dd;dd",
                                           "ddddddddddddddddd"};
  std::mt19937 rng(21);
  const veltrano::numeric::SimdLevel best = veltrano::numeric::simd_level();
  std::string text;
  std::size_t shape = 0;
  for (int line = 0; line < 6000; ++line) {
    text += "1";
    for (int col = 0; col < 2; ++col) {
      if (rng() % 10 < 3) shape = rng() % shapes.size();  // most rows repeat the last shape
      text += col ? " " : "\t";
      if (rng() % 3 == 0) text += rng() % 2 ? "-" : "+";
      for (char c : shapes[shape]) {
        if (c == 'd') {
          text += static_cast<char>('0' + rng() % 10);
        } else if (c == '+' && rng() % 2) {
          text += '-';
        } else {
          text += c;
        }
      }
    }
    text += "\n";
  }
  for (const auto level : {veltrano::numeric::SimdLevel::Sse2, best}) {
    veltrano::numeric::set_simd_level(level);
    std::string copy = text;
    veltrano::experimental::TextTableParser whole;
    whole.feed_buffer(copy.data(), copy.data() + copy.size());
    veltrano::experimental::TextTableParser lines;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t nl = text.find('\n', at);
      lines.feed_line(text.data() + at, text.data() + nl);
      at = nl + 1;
    }
    const auto a = rows_of(whole.finish()), b = rows_of(lines.finish());
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t r = 0; r < a.size(); ++r) {
      ASSERT_EQ(a[r].size(), b[r].size());
      for (std::size_t k = 0; k < a[r].size(); ++k) {
        ASSERT_EQ(std::memcmp(&a[r][k], &b[r][k], sizeof(double)), 0)
            << "row " << r << " column " << k << ": " << a[r][k] << " against " << b[r][k];
      }
    }
  }
  veltrano::numeric::set_simd_level(best);
}

TEST(TextTable, NumbersAreCorrectlyRounded) {
  // Against strtod (the C locale here) on decimal forms near the fast path's limits:
  // 15 to 20 digits, exponents around +-22, values near 2^53 and subnormals.
  std::mt19937_64 rng(7);
  std::vector<std::string> forms = {"9007199254740993",
                                    "9007199254740992.5",
                                    "1e22",
                                    "1e23",
                                    "123456789012345678",
                                    "0.1e-22",
                                    "4.9406564584124654e-324",
                                    "2.2250738585072011e-308",
                                    "1.7976931348623157e308",
                                    "0.000000000000000000001234567"};
  for (int i = 0; i < 2000; ++i) {
    const int digits = 1 + static_cast<int>(rng() % 20);
    std::string m;
    for (int d = 0; d < digits; ++d) m += static_cast<char>('0' + rng() % 10);
    const auto point = rng() % (digits + 1);
    if (point < static_cast<unsigned>(digits)) m.insert(m.begin() + static_cast<long>(point), '.');
    if (m.front() == '.') m.insert(m.begin(), '0');
    if (m.back() == '.') m.pop_back();
    forms.push_back(m + "e" + std::to_string(static_cast<int>(rng() % 60) - 30));
  }
  std::string text;
  for (const auto& f : forms) text += f + " " + f + "\n";
  const DataTable t = parse_text_table(text);
  ASSERT_EQ(t.columns[0].size(), static_cast<Eigen::Index>(forms.size()));
  for (std::size_t i = 0; i < forms.size(); ++i) {
    EXPECT_EQ(t.columns[0][static_cast<Eigen::Index>(i)], std::strtod(forms[i].c_str(), nullptr))
        << forms[i];
  }
}

namespace {

// The text in UTF-16 or UTF-32 (ASCII plus one code point above U+FFFF), with its mark.
std::string wide(const std::string& ascii, int unit, bool big, char32_t extra) {
  std::string out;
  auto put = [&](char32_t v) {
    for (int k = 0; k < unit; ++k) {
      const int shift = 8 * (big ? unit - 1 - k : k);
      out.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
  };
  put(0xFEFF);
  for (char c : ascii) {
    if (c == '@') {  // stands for the extra code point
      if (unit == 2) {
        put(0xD800 + ((extra - 0x10000) >> 10));
        put(0xDC00 + ((extra - 0x10000) & 0x3FF));
      } else {
        put(extra);
      }
    } else {
      put(static_cast<unsigned char>(c));
    }
  }
  return out;
}

}  // namespace

TEST(TextTable, ByteOrderMarksNameTheEncoding) {
  // A comment whose words hold two numbers must stay a comment behind a UTF-8 mark, and
  // UTF-16/32 exports must give their numbers whole, not cut at the zero bytes.
  const std::string body = "# ensaio 1 de 2 @\r\ntempo;sinal\r\n0,5;1,25\r\n1,5;2,75\r\n";
  const std::vector<std::vector<double>> expected{{0.5, 1.25}, {1.5, 2.75}};
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"utf-8 mark", "\xEF\xBB\xBF# ensaio 1 de 2\r\ntempo;sinal\r\n0,5;1,25\r\n1,5;2,75\r\n"},
      {"utf-16 le", wide(body, 2, false, 0x1F52C)},
      {"utf-16 be", wide(body, 2, true, 0x1F52C)},
      {"utf-32 le", wide(body, 4, false, 0x1F52C)},
      {"utf-32 be", wide(body, 4, true, 0x1F52C)},
      {"utf-16 le, lone surrogate and odd last byte",
       wide(body, 2, false, 0x1F52C).substr(0, 2) + std::string("\x00\xD8", 2) +
           wide(body, 2, false, 0x1F52C).substr(2) + "\x31"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    EXPECT_EQ(rows_of(parse_text_table(c.bytes)), expected) << c.name;
    const fs::path p = dir.write("enc.txt", c.bytes);
    for (std::size_t chunk : {1u, 3u, 1u << 20}) {
      EXPECT_EQ(rows_of(veltrano::experimental::load_text_file(p, chunk)), expected)
          << c.name << ", chunk " << chunk;
    }
  }
  // Without a mark at the very start the bytes are plain UTF-8 (a mark later on is a
  // character like any other, and the line it begins is no comment).
  EXPECT_EQ(rows_of(parse_text_table("1 2\n\xEF\xBB\xBF# 3 4\n")),
            (std::vector<std::vector<double>>{{1, 2}, {3, 4}}));
}
