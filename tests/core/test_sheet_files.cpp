// Workbooks as office programs write them: formula results, dates and times, header names, the
// three formats alike, and damaged .xls files refused whole.

#include <gtest/gtest.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "case_name.h"
#include "core/experimental/loader.h"
#include "core/experimental_engine.h"
#include "error_text.h"
#include "io/workbook.h"
#include "test_data.h"

using veltrano::DataTable;
using veltrano::experimental::load_workbook_file;
using veltrano::testing::error_of;
namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::vector<double>>;
using Names = std::vector<std::string>;

// Turns the table's columns into rows so that it can be compared with literals written row by row.
// The first column sets the row count, so the others must be at least as long; a table without
// columns gives no rows.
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

fs::path fixture(const std::string& name) { return veltrano::test_support::test_data_file(name); }

// One workbook with the header names and the values it must load as. The comparison is exact,
// which suits numbers such as 2.5 and 13.5 that a double holds without rounding.
struct BookCase {
  const char* file;
  Names names;
  Rows rows;
};
// GoogleTest finds this by the argument's type and prints the file name in failure messages in
// place of the raw bytes of the struct.
void PrintTo(const BookCase& c, std::ostream* os) { *os << c.file; }

class Books : public ::testing::TestWithParam<BookCase> {};

TEST_P(Books, LoadTheseNamesAndRows) {
  const BookCase& c = GetParam();
  veltrano::ExperimentalEngine e;
  EXPECT_EQ(e.load_file(fixture(c.file)), c.names);
  EXPECT_EQ(rows_of(*e.df()), c.rows);
}

// Written by Gnumeric 1.12 from formulas.csv and dates.csv (tests/data/README.md): the third
// column is the product of the first two, its header a text formula; 2024-01-02 is day 45293,
// noon half a day.
const Names kFormulaNames{"tempo (s)", "tensão (V)", "potência (W)"};
const Rows kFormulaRows{{1, 2.5, 2.5}, {2, 3.5, 7}, {3, 4.5, 13.5}};
const Names kDateNames{"data", "hora", "valor"};
// Times are fractions of a day, so the second row's 0.75 is 18/24, six in the evening, on the day
// after 45293.
const Rows kDateRows{{45293, 0.5, 1.5}, {45294, 0.75, 2.5}};

INSTANTIATE_TEST_SUITE_P(Fixtures, Books,
                         ::testing::Values(BookCase{"formulas.xls", kFormulaNames, kFormulaRows},
                                           BookCase{"formulas.xlsx", kFormulaNames, kFormulaRows},
                                           BookCase{"formulas.ods", kFormulaNames, kFormulaRows},
                                           BookCase{"formulas_excel95.xls", kFormulaNames,
                                                    kFormulaRows},
                                           BookCase{"dates.xls", kDateNames, kDateRows},
                                           BookCase{"dates.xlsx", kDateNames, kDateRows},
                                           BookCase{"dates.ods", kDateNames, kDateRows}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores and must be
                           // unique in the suite, so a file name with its dot cannot be used as it
                           // stands.
                           return veltrano::test_support::case_name(info.index, info.param.file);
                         });

// Binary mode keeps line-end translation from altering the bytes; a file that cannot be opened
// gives an empty string.
std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, destroyed at the end of its statement, so the bytes are flushed and
// the file is closed before the path is returned. Writing the same name again replaces the earlier
// file.
fs::path write_temp(const std::string& name, const std::string& bytes) {
  const fs::path p = fs::path(::testing::TempDir()) / ("veltrano_sheet_" + name);
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

// Where the bytes of a record of this type and length start (after its header) in a file.
std::size_t record_at(const std::string& file, unsigned type, unsigned len, std::size_t from = 0) {
  // A record header is two little-endian 16-bit numbers, type then length: 0x0203 with 14 bytes is
  // searched as 03 02 0E 00.
  const std::string head{static_cast<char>(type & 0xFF), static_cast<char>(type >> 8),
                         static_cast<char>(len & 0xFF), static_cast<char>(len >> 8)};
  const std::size_t at = file.find(head, from);
  EXPECT_NE(at, std::string::npos);
  // Skipping the four header bytes lands on the body, so callers reach the type at −4 and the
  // length at −2.
  return at + 4;
}

// Damage the reader can see refuses the whole file: no part of it is taken for the table.
TEST(XlsDamage, BrokenStructureIsRefusedWhole) {
  const std::string good = bytes_of(fixture("rows.xls"));
  // The undamaged file must load with its 600 rows first, or a refusal below would prove nothing
  // about the damage.
  ASSERT_EQ(load_workbook_file(fixture("rows.xls")).columns.at(0).size(), 600);
  struct Damage {
    const char* what;
    std::function<void(std::string&)> apply;
  };
  // A cell record of type 0x0203 starts with its row and column, two bytes each. So −1 is the high
  // byte of the length, turning 14 into 0x7F0E = 32526; −4 is the low byte of the type; +2 flips
  // the column between even and odd neighbours; and +1 is the high byte of the row, where 0x40
  // means row 16384 or beyond.
  const std::vector<Damage> damages{
      {"cut short", [](std::string& f) { f.resize(f.size() * 3 / 5); }},
      {"a record longer than any",
       [](std::string& f) { f[record_at(f, 0x0203, 14) - 1] = '\x7f'; }},
      {"a cell record of another kind",
       [](std::string& f) { f[record_at(f, 0x0203, 14) - 4] = '\x33'; }},
      {"a cell moved onto its neighbour",
       [](std::string& f) { f[record_at(f, 0x0203, 14) + 2] ^= 1; }},
      {"a cell moved to another row",
       [](std::string& f) { f[record_at(f, 0x0203, 14, f.size() / 2) + 1] = '\x40'; }},
      {"a sector chain in a loop",
       [](std::string& f) {
         // The first entry of the allocation table's first sector points at itself.
         const auto u32 = [&](std::size_t i) {
           // Joins two bytes, low one first, which covers sector numbers up to 65535. The casts
           // keep bytes above 0x7F from becoming negative.
           return static_cast<unsigned char>(f[i]) | static_cast<unsigned char>(f[i + 1]) << 8;
         };
         // The file header fills the first 512 bytes, so sector n starts at (n + 1)·512; offset 76
         // of the header holds the number of the first allocation table sector.
         const std::size_t fat = (u32(76) + 1) * 512;
         // Offset 48 holds the number of the directory's first sector.
         const std::size_t dir = u32(48);
         // Each table entry is four bytes and names the next sector of a chain. Entry dir receives
         // dir itself, for example 02 00 00 00 for sector 2, so following the directory never
         // reaches an end. One table sector has 512/4 = 128 entries, so dir must be below 128 for
         // this to hit its entry.
         for (int k = 0; k < 4; ++k) f[fat + 4 * dir + k] = static_cast<char>(k < 2 ? (dir >> (8 * k)) & 0xFF : 0);
       }},
  };
  for (const auto& d : damages) {
    std::string bad = good;
    d.apply(bad);
    const fs::path p = write_temp("damaged.xls", bad);
    const std::string why = error_of([&] { load_workbook_file(p); });
    // If the load succeeds, error_of gives a text without this word, so a damaged file that is
    // accepted fails here too.
    EXPECT_NE(why.find("danificado"), std::string::npos) << d.what << ": " << why;
    fs::remove(p);
  }
}

// Fifty bytes changed at random, as in a copy damaged on its way: the file is refused, or
// every row is there (a changed digit of a value cannot be seen in any format).
TEST(XlsDamage, RandomDamageNeverLoadsPartOfTheTable) {
  const std::string good = bytes_of(fixture("rows.xls"));
  std::mt19937 rng(26);
  int refused = 0;
  for (int trial = 0; trial < 40; ++trial) {
    std::string bad = good;
    // The right side of the assignment is evaluated first, so the byte value is drawn before its
    // position. A position may come up twice and a byte may get its old value, so 50 is the upper
    // limit of changes.
    for (int k = 0; k < 50; ++k) bad[rng() % bad.size()] = static_cast<char>(rng());
    const fs::path p = write_temp("random.xls", bad);
    try {
      const DataTable t = load_workbook_file(p);
      // Only a complete table or a UserError is accepted; another exception type escapes the
      // handler and fails the test.
      EXPECT_EQ(t.columns.at(0).size(), 600) << "trial " << trial;
    } catch (const veltrano::UserError&) {
      ++refused;
    }
    fs::remove(p);
  }
  // Without at least one refusal the trials would not have exercised the rejection path at all.
  EXPECT_GT(refused, 0);
}

// A workbook of one sheet whose XML is given.
fs::path xlsx_of(const std::string& name, const QByteArray& sheet) {
  const fs::path path = fs::path(::testing::TempDir()) / ("veltrano_plain_" + name + ".xlsx");
  QuaZip zip(QString::fromStdString(path.string()));
  EXPECT_TRUE(zip.open(QuaZip::mdCreate));
  // The smallest set of parts that leads to a sheet: the workbook names it by rId1, and the
  // relationships part maps rId1 to a target relative to xl/.
  const std::pair<const char*, QByteArray> parts[] = {
      {"xl/workbook.xml",
       R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
      {"xl/worksheets/sheet1.xml", sheet}};
  for (const auto& [part, data] : parts) {
    QuaZipFile f(&zip);
    // The entry is closed when f goes out of scope at the end of each pass, which has to happen
    // before the next entry is opened in the same archive.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly, QuaZipNewInfo(part)));
    f.write(data);
  }
  // Closing writes the central directory, without which the archive cannot be opened for reading.
  zip.close();
  return path;
}

// The plain scanner's table, or why there is none ("not plain" when it leaves the sheet to
// the general reader).
std::string plain_result(const fs::path& p, DataTable& out) {
  try {
    // The scanner hands cells to the builder as it reads them, and the table exists only after
    // finish(). The output is assigned last, so on failure it keeps the caller's empty table.
    veltrano::experimental::SheetTableBuilder b;
    veltrano::io::read_xlsx_cells(p, b);
    out = b.finish();
    return "table";
  } catch (const veltrano::io::NotPlain&) {
    // This handler comes before the general one so that leaving the sheet to the other reader is
    // told apart from a real error, whose message is compared.
    return "not plain";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Reads the sheet whole and then builds the table, reporting in the same form as plain_result so
// that the two strings can be compared directly.
std::string general_result(const fs::path& p, DataTable& out) {
  try {
    out = veltrano::experimental::table_from_sheet(veltrano::io::read_xlsx(p));
    return "table";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Sheets as spreadsheet programs write them go through the plain scanner and the streaming
// builder, and give the general reader's table and names; anything the scanner does not
// read is left to the general reader.
TEST(PlainXlsx, GivesTheGeneralReadersTable) {
  const QByteArray ns =
      R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>)";
  // kYes demands the general reader's outcome, which may also be the same error message; kNo
  // demands that the scanner declines; kEither allows declining but compares the tables when the
  // scanner does read the sheet.
  enum Plain { kNo, kYes, kEither };
  struct Case {
    const char* what;
    fs::path path;
    Plain plain;
  } cases[] = {
      {"LibreOffice", fixture("mixed.xlsx"), kYes},
      {"LibreOffice labels", fixture("labels.xlsx"), kYes},
      {"Gnumeric formulas (names beyond ASCII)", fixture("formulas.xlsx"), kEither},
      {"Gnumeric dates", fixture("dates.xlsx"), kYes},
      {"hand-made", fixture("band.xlsx"), kYes},
      {"prefixes, entities, rich and phonetic runs, comments",
       xlsx_of("prefixes",
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!-- c -->" + ns +
                   R"(<x:row r="1"><x:c r="A1" t="inlineStr"><x:is><x:r><x:t>t &amp; </x:t></x:r><x:r><x:t xml:space='preserve'>(s)</x:t></x:r><x:rPh><x:t>P</x:t></x:rPh></x:is></x:c>)"
                   R"(<x:c r="B1" t="inlineStr"><x:is><x:t>&#118;&#x31;</x:t></x:is></x:c></x:row>)"
                   R"(<x:row r="2"><x:c r="A2"><x:v> 1.5 </x:v></x:c><x:c r="B2" t="str"><x:v>2,5</x:v></x:c></x:row>)"
                   R"(<x:row><x:c><x:f>A2*2</x:f><x:v>3</x:v></x:c><x:c t="b"><x:v>1</x:v></x:c></x:row>)"
                   R"(<x:row r="4"><x:c r="A4" t="e"><x:v>#DIV/0!</x:v></x:c><x:c r="B4"/></x:row>)"
                   R"(<x:row r="5"><x:c r="A5"><x:v>1e999</x:v></x:c><x:c r="B5"><x:v>7</x:v></x:c></x:row>)"
                   R"(<x:row r="6"><x:c r="A6"><x:v>6</x:v></x:c><x:c r="B6"><x:v>-7E-3</x:v></x:c></x:row>)"
                   "</x:sheetData></x:worksheet>"),
       kYes},
      {"rows out of order",
       xlsx_of("order", "<worksheet><sheetData><row r=\"3\"><c r=\"A3\"><v>3</v></c></row>"
                        "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>"),
       kNo},
      {"a cell given twice",
       xlsx_of("twice", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c>"
                        "<c r=\"A1\"><v>2</v></c></row></sheetData></worksheet>"),
       kNo},
      {"text beyond ASCII", xlsx_of("accents", "<worksheet><sheetData><row r=\"1\"><c t=\"inlineStr\"><is><t>tensão</t></is></c></row><row r=\"2\"><c><v>1</v></c></row></sheetData></worksheet>"), kNo},
      {"CDATA", xlsx_of("cdata", "<worksheet><sheetData><row r=\"1\"><c><v><![CDATA[1]]></v></c></row></sheetData></worksheet>"), kNo},
      {"truncated", xlsx_of("truncated", "<worksheet><sheetData><row r=\"1\"><c><v>1</v></c>"), kNo},
      {"a tag closed by another name", xlsx_of("mismatch", "<worksheet><sheetData><row r=\"1\"><c><v>1</w></c></row></sheetData></worksheet>"), kNo},
      {"a bad cell reference", xlsx_of("badref", "<worksheet><sheetData><row r=\"1\"><c r=\"A0\"><v>1</v></c></row></sheetData></worksheet>"), kYes},
  };
  for (const auto& c : cases) {
    // Both tables start empty in each case, so when both readers fail with the same message the
    // row and name checks compare empty with empty.
    DataTable plain, general;
    const std::string p = plain_result(c.path, plain);
    const std::string g = general_result(c.path, general);
    if (c.plain == kYes || (c.plain == kEither && p != "not plain")) {
      EXPECT_EQ(p, g) << c.what;
      // Doubles are compared with ==, under which NaN differs from itself, so a NaN left in either
      // table would fail this check.
      EXPECT_EQ(rows_of(plain), rows_of(general)) << c.what;
      EXPECT_EQ(plain.names, general.names) << c.what;
    } else if (c.plain == kNo) {
      EXPECT_EQ(p, "not plain") << c.what;
    }
    // The loader takes whichever path reads the file, with the same outcome.
    veltrano::ExperimentalEngine e;
    // Run for every case, including those the scanner declines: rows out of order, for instance,
    // must still load if the general reader accepts them.
    const std::string l = error_of([&] { e.load_file(c.path); });
    if (g == "table") {
      EXPECT_EQ(l, "<no error>") << c.what;
      EXPECT_EQ(rows_of(*e.df()), rows_of(general)) << c.what;
      EXPECT_EQ(e.df()->names, general.names) << c.what;
    } else {
      // A failure must carry the general reader's own message behind the loader's prefix,
      // whichever path met it.
      EXPECT_EQ(l, "Falha na Extração de Dados: " + g) << c.what;
    }
  }
}

}  // namespace
