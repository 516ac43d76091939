#include <gtest/gtest.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QBuffer>
#include <QByteArray>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "io/workbook.h"
#include "io/workbook_internal.h"
#include "test_data.h"

using veltrano::io::Cell;
using veltrano::io::Sheet;
using veltrano::io::WorkbookError;
namespace fs = std::filesystem;

namespace {

fs::path fixture(const std::string& name) { return veltrano::test_support::test_data_file(name); }

using Entries = std::vector<std::pair<QString, QByteArray>>;

QByteArray make_zip(const Entries& entries) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  QuaZip zip(&buf);
  EXPECT_TRUE(zip.open(QuaZip::mdCreate));
  for (const auto& [name, data] : entries) {
    QuaZipFile f(&zip);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly, QuaZipNewInfo(name)));
    f.write(data);
    f.close();
  }
  zip.close();
  return bytes;
}

const QByteArray kWorkbook =
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="b" sheetId="2" r:id="rId7"/><sheet name="a" sheetId="1" r:id="rId1"/></sheets></workbook>)";
const QByteArray kRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/other.xml"/><Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/first.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>)";

QByteArray sheet_xml(const QByteArray& rows) {
  return R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
         rows + "</sheetData></worksheet>";
}

Sheet read(const Entries& entries, std::uint64_t limit = veltrano::io::kMaxXlsxPartBytes) {
  QByteArray bytes = make_zip(entries);
  QBuffer buf(&bytes);
  buf.open(QIODevice::ReadOnly);
  return veltrano::io::read_xlsx(&buf, limit);
}

Entries package(const QByteArray& first_sheet_rows, const QByteArray& strings = {}) {
  Entries e{{"xl/workbook.xml", kWorkbook},
            {"xl/_rels/workbook.xml.rels", kRels},
            {"xl/worksheets/first.xml", sheet_xml(first_sheet_rows)},
            {"xl/worksheets/other.xml", sheet_xml(R"(<row r="1"><c r="A1"><v>99</v></c></row>)")}};
  if (!strings.isEmpty()) e.emplace_back("xl/sharedStrings.xml", strings);
  return e;
}

std::vector<std::string> texts(const Sheet& s) {
  std::vector<std::string> out;
  for (const auto& c : s.cells) {
    out.push_back(std::to_string(c.row) + "," + std::to_string(c.col) + "=" + c.text);
  }
  return out;
}

std::string error_of(const Entries& e, std::uint64_t limit = veltrano::io::kMaxXlsxPartBytes) {
  try {
    read(e, limit);
  } catch (const WorkbookError& err) {
    return err.what();
  }
  return "<no error>";
}

}  // namespace

TEST(Xlsx, CellKindsOfTheFirstSheetInWorkbookOrder) {
  const QByteArray strings =
      R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>1,5</t></si><si><r><t>ri</t></r><r><t>ch</t></r><rPh><t>PHON</t></rPh></si></sst>)";
  const Sheet s =
      read(package(R"(<row r="2"><c r="A2" t="s"><v>0</v></c><c r="B2" t="s"><v>1</v></c>)"
                   R"(<c r="C2" t="inlineStr"><is><t>in</t></is></c><c r="D2" t="b"><v>1</v></c>)"
                   R"(<c r="E2" t="b"><v>0</v></c><c r="F2" t="e"><v>#DIV/0!</v></c>)"
                   R"(<c r="G2"><f>1+1</f><v>2</v></c><c r="H2" t="str"><v>ok</v></c>)"
                   R"(<c r="I2" s="3"/><c r="J2" t="s"><v>99</v></c></row>)"
                   R"(<row><c><v>-1.25E-3</v></c><c><v>7</v></c></row>)",
                   strings));
  EXPECT_EQ(texts(s),
            (std::vector<std::string>{"1,0=1,5", "1,1=rich", "1,2=in", "1,3=TRUE", "1,4=FALSE",
                                      "1,5=#DIV/0!", "1,6=2", "1,7=ok", "2,0=-1.25E-3", "2,1=7"}));
}

TEST(Xlsx, LibreOfficeFixture) {
  const Sheet s = veltrano::io::read_xlsx(fixture("mixed.xlsx"));
  const auto t = texts(s);
  EXPECT_EQ(t.front(), "0,0=x");
  EXPECT_NE(std::find(t.begin(), t.end(), "2,1=2,5"), t.end());
  EXPECT_NE(std::find(t.begin(), t.end(), "5,1=2024-01-02"), t.end());  // date-formatted cell
  EXPECT_NE(std::find(t.begin(), t.end(), "7,0= 7 "), t.end());
  for (const auto& c : s.cells) EXPECT_NE(c.text, "100");  // second sheet not read
}

TEST(Xlsx, MalformedPackagesAreRefusedWithAReason) {
  const struct {
    const char* what;
    Entries entries;
    const char* reason;
  } cases[] = {
      {"no workbook", {{"foo.txt", "x"}}, "Pasta de trabalho .xlsx sem o livro"},
      {"no sheets",
       {{"xl/workbook.xml", "<workbook><sheets/></workbook>"}},
       "Pasta de trabalho .xlsx sem planilhas."},
      {"truncated sheet XML", package("<row r=\"1\"><c r=\"A1\"><v>1</v>"), "XML inválido em"},
      {"bad cell reference", package(R"(<row r="1"><c r="A0"><v>1</v></c></row>)"),
       "Referência de célula inválida"},
      {"column beyond XFD", package(R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)"),
       "Referência de célula inválida"},
      {"row beyond the limit", package(R"(<row r="1048577"><c><v>1</v></c></row>)"),
       "Número de linha inválido"},
      {"sheet part missing",
       {{"xl/workbook.xml", kWorkbook}, {"xl/_rels/workbook.xml.rels", kRels}},
       "Parte ausente no arquivo .xlsx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(c.entries).rfind(c.reason, 0), 0u) << c.what << ": " << error_of(c.entries);
  }
}

TEST(Xlsx, FarCellsDoNotAllocateTheirDimensions) {
  // The last cell of the largest sheet, declared with a huge dimension: read sparsely.
  const Sheet s = read(package(
      R"(<dimension ref="A1:XFD1048576"/><row r="1048576"><c r="XFD1048576"><v>5</v></c></row>)"));
  EXPECT_EQ(texts(s), (std::vector<std::string>{"1048575,16383=5"}));
}

TEST(Xlsx, InvalidUtf8InTheXmlDoesNotCrash) {
  try {
    const Sheet s = read(
        package("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>\xff\xfe\xc3</t></is></c></row>"));
    EXPECT_LE(s.cells.size(), 1u);
  } catch (const WorkbookError& e) {
    EXPECT_NE(std::string(e.what()).find("XML"), std::string::npos);
  }
}

TEST(Xlsx, PartsBeyondTheBoundAreRefused) {
  Entries e =
      package(sheet_xml(R"(<row r="1"><c r="A1"><v>1</v></c></row>)") + QByteArray(4 << 20, ' '));
  EXPECT_EQ(
      error_of(e, 1 << 20).rfind("Parte \"xl/worksheets/first.xml\" do arquivo .xlsx excede", 0),
      0u)
      << error_of(e, 1 << 20);
  EXPECT_EQ(error_of(e), "<no error>");
}

TEST(Xlsx, ALyingSizeDoesNotInflateFurther) {
  // Deflate a large sheet part, then store its compressed bytes under a header that claims
  // 100 bytes: the size check passes, and the unzip layer stops at the declared size, so the
  // part reads as truncated XML instead of inflating to megabytes.
  const QByteArray big = sheet_xml(QByteArray(3 << 20, ' '));
  QByteArray plain = make_zip({{"x", big}});
  QByteArray compressed;
  {
    QBuffer in(&plain);
    QuaZip zip(&in);
    ASSERT_TRUE(zip.open(QuaZip::mdUnzip));
    ASSERT_TRUE(zip.goToFirstFile());
    QuaZipFile f(&zip);
    int method = 0, level = 0;
    ASSERT_TRUE(f.open(QIODevice::ReadOnly, &method, &level, true));
    compressed = f.readAll();
  }
  ASSERT_LT(compressed.size(), 1 << 20);
  Entries entries = package({});
  entries.erase(entries.begin() + 2);  // the sheet is written raw below
  QByteArray bytes;
  {
    QBuffer out(&bytes);
    QuaZip zip(&out);
    ASSERT_TRUE(zip.open(QuaZip::mdCreate));
    for (const auto& [name, data] : entries) {
      QuaZipFile f(&zip);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly, QuaZipNewInfo(name)));
      f.write(data);
      f.close();
    }
    QuaZipNewInfo info("xl/worksheets/first.xml");
    info.uncompressedSize = 100;
    QuaZipFile f(&zip);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly, info, nullptr, 0x1234, Z_DEFLATED,
                       Z_DEFAULT_COMPRESSION, true));
    f.write(compressed);
    f.close();
    zip.close();
  }
  QBuffer buf(&bytes);
  buf.open(QIODevice::ReadOnly);
  try {
    veltrano::io::read_xlsx(&buf, 1 << 20);
    FAIL() << "the lying entry was read";
  } catch (const WorkbookError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("XML inválido em \"xl/worksheets/first.xml\"", 0), 0u)
        << e.what();
  }
}

TEST(Xlsx, NotAZip) {
  static const char kJunk[] = "PK\x03\x04 this is not really a zip archive at all";
  QByteArray junk(kJunk, sizeof kJunk - 1);
  QBuffer buf(&junk);
  buf.open(QIODevice::ReadOnly);
  EXPECT_THROW(veltrano::io::read_xlsx(&buf), WorkbookError);
}

TEST(Xls, LibreOfficeFixtureAndRefusals) {
  const auto t = texts(veltrano::io::read_xls(fixture("mixed.xls")));
  EXPECT_EQ(t.front(), "0,0=x");
  EXPECT_NE(std::find(t.begin(), t.end(), "1,1=10"), t.end());
  EXPECT_NE(std::find(t.begin(), t.end(), "6,1=0.0015"), t.end());
  EXPECT_NE(std::find(t.begin(), t.end(), "5,1=2024-01-02"), t.end());
  try {
    veltrano::io::read_xls(fixture("huge_dims.xls"));
    FAIL() << "huge declared dimensions were accepted";
  } catch (const WorkbookError& e) {
    EXPECT_NE(std::string(e.what()).find("grandes demais"), std::string::npos);
  }
  EXPECT_THROW(veltrano::io::read_xls(fixture("mixed.xlsx")), WorkbookError);
  EXPECT_THROW(veltrano::io::read_xls(fixture("README.md")), WorkbookError);
}

TEST(WorkbookText, DatesAndFormats) {
  using veltrano::io::detail::is_date_format;
  using veltrano::io::detail::serial_to_iso;
  EXPECT_EQ(serial_to_iso(45293, false), "2024-01-02");
  EXPECT_EQ(serial_to_iso(1, false), "1900-01-01");
  EXPECT_EQ(serial_to_iso(61.5, false), "1900-03-01 12:00:00");
  EXPECT_EQ(serial_to_iso(0, true), "1904-01-01");
  EXPECT_TRUE(is_date_format("yyyy\\-mm\\-dd"));
  EXPECT_TRUE(is_date_format("[h]:mm"));
  EXPECT_FALSE(is_date_format("General"));
  EXPECT_FALSE(is_date_format("0.00E+00"));
  EXPECT_FALSE(is_date_format("[Red]0.0;\"d\"0"));
  EXPECT_FALSE(is_date_format("#,##0 \"ms\""));
}
