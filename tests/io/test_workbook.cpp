/*
 * Checks the spreadsheet readers for .xlsx, .xls and .ods by the cells they return and by the
 * reasons they give for refusing input. Packages are built in memory: a list of named parts is
 * zipped, wrapped in a QBuffer and handed to the reader. The resulting sheet is flattened to
 * "row,col=text" strings for comparison, or the WorkbookError is turned into its message. Some
 * tests edit the parts by position or patch the finished zip bytes, so they depend on the order of
 * the parts and on the constant XML. The others read fixture files or a temporary file made on the
 * spot.
 */
#include <gtest/gtest.h>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QBuffer>
#include <QByteArray>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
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

// Entries are stored in the order given, and a failure to open the archive or an entry is reported
// as a test failure instead of being returned.
QByteArray make_zip(const Entries& entries) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  QuaZip zip(&buf);
  EXPECT_TRUE(zip.open(QuaZip::mdCreate));
  for (const auto& [name, data] : entries) {
    QuaZipFile f(&zip);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly, QuaZipNewInfo(name)));
    f.write(data);
    // An archive has one entry open for writing at a time, so this one must be finished before the
    // loop opens the next.
    f.close();
  }
  // Closing writes the central directory, without which the bytes are not a readable zip; it has
  // to happen before they are returned.
  zip.close();
  return bytes;
}

// Sheet "b" comes first although its sheetId is 2, and it points to rId7. A reader that sorted by
// sheetId or took rId1 would open other.xml and return 99, which makes a wrong choice visible.
const QByteArray kWorkbook =
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="b" sheetId="2" r:id="rId7"/><sheet name="a" sheetId="1" r:id="rId1"/></sheets></workbook>)";
// The two sheet targets are written in both permitted forms: relative to xl/ for other.xml and
// absolute, with a leading slash, for first.xml. The relationships are not in sheet order either,
// so the reader has to match them by Id.
const QByteArray kRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/other.xml"/><Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/first.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>)";

// The rows are inserted as they are, so a caller can pass broken XML. The text before them is 88
// characters on a single line, and the column number expected for the truncated sheet counts them.
QByteArray sheet_xml(const QByteArray& rows) {
  return R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
         rows + "</sheetData></worksheet>";
}

// The limit applies to the size of a single part, not of the whole package. QBuffer only points at
// the byte array, so the array is a named local that lives until the read has finished.
Sheet read(const Entries& entries, std::uint64_t limit = veltrano::io::kMaxXlsxPartBytes) {
  QByteArray bytes = make_zip(entries);
  QBuffer buf(&bytes);
  buf.open(QIODevice::ReadOnly);
  return veltrano::io::read_xlsx(&buf, limit);
}

// The positions matter: 0 is the workbook, 1 its relationships, 2 the sheet that should be read
// and 3 the decoy holding 99. Tests that replace text in a part or erase one use these indexes, so
// new parts belong at the end.
Entries package(const QByteArray& first_sheet_rows, const QByteArray& strings = {}) {
  Entries e{{"xl/workbook.xml", kWorkbook},
            {"xl/_rels/workbook.xml.rels", kRels},
            {"xl/worksheets/first.xml", sheet_xml(first_sheet_rows)},
            {"xl/worksheets/other.xml", sheet_xml(R"(<row r="1"><c r="A1"><v>99</v></c></row>)")}};
  // Without strings the part is left out while kRels still names it. Tests that read such a
  // package successfully therefore also need the reader to accept the dangling relationship.
  if (!strings.isEmpty()) e.emplace_back("xl/sharedStrings.xml", strings);
  return e;
}

// Rows and columns are counted from 0, so A2 becomes "1,0". The order is that of the sheet's cell
// list, which lets the exact comparisons check the order as well as the content.
std::vector<std::string> texts(const Sheet& s) {
  std::vector<std::string> out;
  for (const auto& c : s.cells) {
    out.push_back(std::to_string(c.row) + "," + std::to_string(c.col) + "=" + s.text(c));
  }
  return out;
}

// Only WorkbookError becomes text; another exception type passes through and fails the test. The
// marker for success is a string no refusal would produce, so it can be compared like a message.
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
  // The second string is split into two runs that must join to "rich", and its phonetic guide must
  // not be added to them.
  const QByteArray strings =
      R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>1,5</t></si><si><r><t>ri</t></r><r><t>ch</t></r><rPh><t>PHON</t></rPh></si></sst>)";
  // Twelve cells go in and ten come out: I2 has a style but no value, and J2 asks for string 99 of
  // a table of two. G2 gives its stored result 2, not the formula. The last row and its cells
  // carry no references, so they take the places after row 2, which are "2,0" and "2,1", and the
  // number keeps its written form -1.25E-3.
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
  EXPECT_NE(std::find(t.begin(), t.end(), "5,1=45293"), t.end());  // a date is its day count
  // The blanks around the 7 have to survive, so cell text must not be trimmed on the way.
  EXPECT_NE(std::find(t.begin(), t.end(), "7,0= 7 "), t.end());
  for (const auto& c : s.cells) EXPECT_NE(s.text(c), "100");  // second sheet not read
}

TEST(Xlsx, MalformedPackagesAreRefusedWithAReason) {
  // Column 129 of the truncated case is the end of the tag that does not match: 88 characters of
  // opening tags, 29 of the row and 12 of </sheetData>, which arrives while <c> is still open. The
  // two limit cases are one step too far: XFD is column 16384 and 1048576 the last row. A0 fails
  // because rows start at 1.
  const struct {
    const char* what;
    Entries entries;
    const char* reason;
  } cases[] = {
      {"no workbook", {{"foo.txt", "x"}}, "Pasta de trabalho .xlsx sem o livro"},
      {"no sheets",
       {{"xl/workbook.xml", "<workbook><sheets/></workbook>"}},
       "Pasta de trabalho .xlsx sem planilhas."},
      {"truncated sheet XML", package("<row r=\"1\"><c r=\"A1\"><v>1</v>"),
       "XML inválido em \"xl/worksheets/first.xml\" (linha 1, coluna 129): o texto não é XML bem "
       "formado."},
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
    // A match at position 0 means the message begins with the reason, so the cases can leave out
    // the part names or details that follow it.
    EXPECT_EQ(error_of(c.entries).rfind(c.reason, 0), 0u) << c.what << ": " << error_of(c.entries);
  }
}

TEST(Xlsx, FarCellsDoNotAllocateTheirDimensions) {
  // The last cell of the largest sheet, declared with a huge dimension: read sparsely.
  const Sheet s = read(package(
      R"(<dimension ref="A1:XFD1048576"/><row r="1048576"><c r="XFD1048576"><v>5</v></c></row>)"));
  // XFD1048576 is column 16384 and row 1048576, each one less when counted from 0.
  EXPECT_EQ(texts(s), (std::vector<std::string>{"1048575,16383=5"}));
}

TEST(Xlsx, InvalidUtf8InTheXmlDoesNotCrash) {
  // Both outcomes are accepted, a sheet with at most the one cell or a refusal that mentions XML.
  // What the test rules out is a crash or another kind of exception.
  try {
    const Sheet s = read(
        package("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>\xff\xfe\xc3</t></is></c></row>"));
    EXPECT_LE(s.cells.size(), 1u);
  } catch (const WorkbookError& e) {
    EXPECT_NE(std::string(e.what()).find("XML"), std::string::npos);
  }
}

TEST(Xlsx, PartsBeyondTheBoundAreRefused) {
  // 4 MiB of elements the reader passes over.
  Entries e = package(R"(<row r="1"><c r="A1"><v>1</v></c></row>)" + QByteArray("<x/>").repeated(1 << 20));
  EXPECT_EQ(
      error_of(e, 1 << 20).rfind("Parte \"xl/worksheets/first.xml\" do arquivo .xlsx excede", 0),
      0u)
      << error_of(e, 1 << 20);
  // The same package reads under the default limit, which shows that the size alone caused the
  // refusal above.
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
    // The last argument opens the entry raw, so readAll returns the deflated bytes as stored
    // instead of inflating them.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly, &method, &level, true));
    compressed = f.readAll();
  }
  // The stored bytes must themselves be under the 1 MiB limit used below, or the part could be
  // refused for its size and the test would not reach the inflating step.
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
    // In raw mode the zip layer never sees the plain bytes, so it takes the size and the checksum
    // from the caller. Of the 100 bytes declared, 88 are the opening tags and 12 are blanks, so
    // the XML ends inside sheetData.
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
    // The kind of refusal is the point: an XML error shows that the size check let the part
    // through and that reading ended at the declared size.
    EXPECT_EQ(std::string(e.what()).rfind("XML inválido em \"xl/worksheets/first.xml\"", 0), 0u)
        << e.what();
  }
}

TEST(Xlsx, NotAZip) {
  static const char kJunk[] = "PK\x03\x04 this is not really a zip archive at all";
  // The text opens with the signature of a local zip header, so looking at the first bytes is not
  // enough to refuse it. The subtraction drops the terminating zero of the literal.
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
  EXPECT_NE(std::find(t.begin(), t.end(), "5,1=45293"), t.end());  // a date is its day count
  // Declared dimensions cost nothing: the sheet holds the cells it has.
  EXPECT_EQ(texts(veltrano::io::read_xls(fixture("huge_dims.xls"))), t);
  // Files of another format must be refused for their content: one is a real zip workbook, the
  // other plain text.
  EXPECT_THROW(veltrano::io::read_xls(fixture("mixed.xlsx")), WorkbookError);
  EXPECT_THROW(veltrano::io::read_xls(fixture("README.md")), WorkbookError);
}

TEST(WorkbookText, DatesAndFormats) {
  using veltrano::io::detail::is_date_format;
  using veltrano::io::detail::iso_date_serial;
  using veltrano::io::detail::iso_duration_days;
  // Day counts as the spreadsheet programs show them (LibreOffice and Excel agree from
  // 1900-03-01 on); the 1904 system's day 0 is day 1462 of this count.
  for (const auto& [text, days] : std::vector<std::pair<std::string, double>>{
           {"2024-01-02", 45293},
           {"1899-12-30", 0},
           {"1900-03-01T12:00:00", 61.5},
           {"1904-01-01", veltrano::io::detail::kDate1904Shift},
           {"2024-01-02T06:00:00.5Z", 45293 + (6 * 3600 + 0.5) / 86400},
           {"2024-01-02 18:00:00+02:00", 45293.75}}) {
    // No expected value is -1, so a function that returned true without writing its result would
    // be noticed, also for the day whose count is 0.
    double got = -1;
    EXPECT_TRUE(iso_date_serial(text, got)) << text;
    // 1900-03-01 is 2 + 31 + 28 = 61 days after 1899-12-30, and noon adds 0.5. The offset +02:00
    // does not shift the time: 18:00 stays 0.75 of a day.
    EXPECT_DOUBLE_EQ(got, days) << text;
  }
  for (const char* bad : {"", "2024-13-01", "2024-1-02", "2024-01-02T", "02/01/2024", "2024-01-02x"}) {
    double got;
    EXPECT_FALSE(iso_date_serial(bad, got)) << bad;
  }
  for (const auto& [text, days] : std::vector<std::pair<std::string, double>>{
           {"PT12H00M00S", 0.5}, {"PT36H", 1.5}, {"P1DT6H", 1.25}, {"-PT6H", -0.25},
           {"PT0H0M1.5S", 1.5 / 86400}}) {
    // Hours may exceed a day, so PT36H is 36 / 24 = 1.5, and a leading minus negates the whole
    // duration.
    double got = -1;
    EXPECT_TRUE(iso_duration_days(text, got)) << text;
    EXPECT_DOUBLE_EQ(got, days) << text;
  }
  // P and PT name no amount, and P1H has its hours before the T that must introduce them.
  for (const char* bad : {"", "P", "PT", "12:00", "PT5X", "P1H"}) {
    double got;
    EXPECT_FALSE(iso_duration_days(bad, got)) << bad;
  }
  // A date letter counts only where it acts as a format code. The h in [h] does, as elapsed hours,
  // while the d of the colour [Red] and the letters inside quotes do not.
  EXPECT_TRUE(is_date_format("yyyy\\-mm\\-dd"));
  EXPECT_TRUE(is_date_format("[h]:mm"));
  EXPECT_FALSE(is_date_format("General"));
  EXPECT_FALSE(is_date_format("0.00E+00"));
  EXPECT_FALSE(is_date_format("[Red]0.0;\"d\"0"));
  EXPECT_FALSE(is_date_format("#,##0 \"ms\""));
}

namespace {

// Sets the uncompressed (and, if asked, compressed) size that the headers of `name` declare.
void claim_sizes(QByteArray& zip, const QByteArray& name, quint32 uncompressed,
                 std::optional<quint32> compressed = {}) {
  // Zip headers store numbers with the lowest byte first, so 100 is written as 64 00 00 00 in
  // hexadecimal. Four bytes are overwritten in place, which keeps the offsets of the rest valid.
  auto put = [&](qsizetype at, quint32 v) {
    for (int k = 0; k < 4; ++k) zip[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  // Local headers: sizes at 18/22, name at 30; central headers: sizes at 20/24, name at 46.
  for (const auto& [sig, csize, usize, name_at] :
       {std::tuple{QByteArray("PK\x03\x04", 4), 18, 22, 30},
        std::tuple{QByteArray("PK\x01\x02", 4), 20, 24, 46}}) {
    for (qsizetype at = zip.indexOf(sig); at >= 0; at = zip.indexOf(sig, at + 4)) {
      // The signature may also belong to another entry or turn up by chance in compressed data;
      // only a header followed by the wanted name is changed.
      if (zip.mid(at + name_at, name.size()) != name) continue;
      put(at + usize, uncompressed);
      if (compressed) put(at + csize, *compressed);
    }
  }
}

// Each row holds one cell without a reference, so it lands in column 0, and each points to string
// 0. The package stays small while the text it shows grows as string_bytes times cells.
QByteArray repeated_string_package(int string_bytes, int cells) {
  QByteArray rows;
  for (int r = 1; r <= cells; ++r)
    rows += "<row r=\"" + QByteArray::number(r) + "\"><c t=\"s\"><v>0</v></c></row>";
  const QByteArray strings =
      R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>)" +
      QByteArray(string_bytes, '7') + "</t></si></sst>";
  return make_zip(package(rows, strings));
}

// The bytes are taken by value because QBuffer needs a modifiable array, and callers can then
// reuse their own. The sheet is used after both are gone, so it must own its texts.
Sheet read_bytes(QByteArray bytes, const veltrano::io::Progress& progress = {}) {
  QBuffer buf(&bytes);
  buf.open(QIODevice::ReadOnly);
  return veltrano::io::read_xlsx(&buf, veltrano::io::kMaxXlsxPartBytes, progress);
}

std::string refusal(const QByteArray& bytes) {
  try {
    read_bytes(bytes);
  } catch (const WorkbookError& e) {
    return e.what();
  }
  return "<no error>";
}

}  // namespace

// One shared string shown by thousands of cells is kept once; the cells' texts together are
// bounded, so a small file can't make the table step read gigabytes.
TEST(Xlsx, SharedStringsAreKeptOnceAndTheirUseIsBounded) {
  // 5000 cells of 16384 bytes show 81,920,000 bytes, well under the bound of 268435456. The
  // refused package shows 300 times 1,048,560, or 314,568,000; its string stays 16 bytes below 1
  // MiB so that the limit for a single cell does not refuse it first.
  const Sheet s = read_bytes(repeated_string_package(16 << 10, 5000));
  ASSERT_EQ(s.cells.size(), 5000u);
  EXPECT_EQ(s.texts.size(), 1u);
  EXPECT_EQ(s.text(s.cells.back()), std::string(16 << 10, '7'));
  // Nearly 1 MiB shown by 300 cells: 300 MiB of text to read.
  EXPECT_EQ(refusal(repeated_string_package((1 << 20) - 16, 300)),
            "A planilha .xlsx tem texto demais nas células (mais de 268435456 bytes contando cada "
            "repetição).");
}

// A cell longer than any a spreadsheet program writes is refused while it is read, in any
// part: the reader stops within a megabyte of it.
TEST(Xlsx, ACellLongerThanAnyIsRefusedAsItIsRead) {
  const QByteArray digits(8 << 20, '7');
  const std::string why = "um texto de mais de 1048576 bytes";
  // The long text is tried as a value in the sheet part and as a shared string, since both parts
  // have to apply the limit.
  for (const auto& bytes :
       {make_zip(package("<row r=\"1\"><c r=\"A1\"><v>" + digits + "</v></c></row>")),
        repeated_string_package(8 << 20, 1)}) {
    std::vector<double> seen;
    const std::string got = [&] {
      try {
        read_bytes(bytes, [&](double d) {
          seen.push_back(d);
          return true;
        });
      } catch (const WorkbookError& e) {
        return std::string(e.what());
      }
      return std::string("<no error>");
    }();
    EXPECT_NE(got.find(why), std::string::npos) << got;
    EXPECT_LE(seen.size(), 2u);  // a report a megabyte: it stopped within the first two
  }
}

// Sizes that deflate cannot produce from the stored bytes, or more compressed bytes than the
// file holds, are refused from the headers, before anything is inflated.
TEST(Xlsx, HeadersThatClaimImpossibleSizesAreRefusedAtOnce) {
  const QByteArray good = make_zip(package(R"(<row r="1"><c r="A1"><v>1</v></c></row>)"));
  const QByteArray name("xl/worksheets/first.xml");
  QByteArray inflated = good;
  // Deflate gains at most about 1032 to 1, so 200 MiB would need some 200 KB of stored data, far
  // more than this tiny sheet has.
  claim_sizes(inflated, name, 200u << 20);
  QByteArray beyond = good;
  // Here the uncompressed size is a modest 100 bytes, and it is the 50 MiB of compressed data that
  // cannot fit in a file this small.
  claim_sizes(beyond, name, 100, 50u << 20);
  for (const QByteArray& bytes : {inflated, beyond}) {
    EXPECT_EQ(refusal(bytes).rfind("O cabeçalho do arquivo .xlsx declara tamanhos impossíveis para "
                                   "\"xl/worksheets/first.xml\"",
                                   0),
              0u)
        << refusal(bytes);
  }
  // The unpatched package reads, so the refusals come from the changed headers and not from the
  // package itself.
  EXPECT_EQ(refusal(good), "<no error>");
}

// The long part of a read reports its progress and can be cancelled.
TEST(Xlsx, ProgressRisesToTheEndAndCancelStops) {
  QByteArray rows;
  for (int r = 1; r <= 60000; ++r)
    rows += "<row r=\"" + QByteArray::number(r) + "\"><c><v>" + QByteArray::number(r) +
            "</v></c><c><v>2.5</v></c></row>";
  const QByteArray bytes = make_zip(package(rows));
  std::vector<double> seen;
  const Sheet s = read_bytes(bytes, [&](double d) {
    seen.push_back(d);
    return true;
  });
  EXPECT_EQ(s.cells.size(), 120000u);
  ASSERT_GE(seen.size(), 3u);
  // Equal neighbours count as sorted, so a report may repeat a value but never fall back.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_GE(seen.front(), 0.0);
  EXPECT_LE(seen.back(), 1.0);
  EXPECT_GT(seen.back(), 0.5);
  int calls = 0;
  EXPECT_THROW(read_bytes(bytes,
                          [&](double) {
                            ++calls;
                            return false;
                          }),
               veltrano::io::ReadCancelled);
  // One call means the reader stopped at the first false instead of asking again, and
  // ReadCancelled keeps a cancelled read apart from a bad file.
  EXPECT_EQ(calls, 1);
}

TEST(Xls, ProgressCancelAndRefusalByTheFirstBytes) {
  std::vector<double> seen;
  const Sheet s = veltrano::io::read_xls(fixture("mixed.xls"), [&](double d) {
    seen.push_back(d);
    return true;
  });
  EXPECT_FALSE(s.cells.empty());
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_THROW(veltrano::io::read_xls(fixture("mixed.xls"), [](double) { return false; }),
               veltrano::io::ReadCancelled);
  // A large file that is no compound document at all is refused by its first bytes.
  const fs::path sparse = fs::path(VELTRANO_ARTIFACT_DIR) / "sparse_1GB.xls";
  { std::ofstream(sparse, std::ios::binary | std::ios::trunc); }
  // Growing the empty file fills it with zeros, and a file system with sparse files need not store
  // the 1 GiB.
  fs::resize_file(sparse, std::uintmax_t{1} << 30);
  // Refused without a single progress report, so nothing of it was read.
  const auto refusal_unread = [&] {
    int calls = 0;
    std::string why = "<read>";
    try {
      veltrano::io::read_workbook(sparse, [&](double) {
        ++calls;
        return true;
      });
    } catch (const WorkbookError& e) {
      why = e.what();
    }
    // The reason is returned only if no progress was reported, so a single comparison checks both
    // the message and that the refusal came early.
    return calls == 0 ? why : "<progress was reported>";
  };
  EXPECT_EQ(refusal_unread(), "O arquivo não é uma pasta de trabalho .xls válida.");
  // The same behind a compound-file signature whose header fields are zeros.
  {
    // Opening for both reading and writing without truncation keeps the length, so only the first
    // 8 bytes change. The block closes the file before it is read again.
    std::fstream f(sparse, std::ios::binary | std::ios::in | std::ios::out);
    f.write("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  }
  EXPECT_EQ(refusal_unread(), "O arquivo não é uma pasta de trabalho .xls válida.");
  // EXPECT_EQ does not leave the test, so a failed comparison above still gets here and the file
  // is not left behind.
  fs::remove(sparse);
}

namespace {

// The root element declares the three prefixes, so the table fragments can use them without
// declarations of their own.
QByteArray ods_package(const QByteArray& table) {
  return make_zip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                   {"content.xml",
                    R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>)" +
                        table + "</office:spreadsheet></office:body></office:document-content>"}});
}

Sheet read_ods_bytes(QByteArray bytes) {
  QBuffer buf(&bytes);
  buf.open(QIODevice::ReadOnly);
  return veltrano::io::read_ods(&buf);
}

}  // namespace

// Repeated rows and cells are written out (empty ones not), values come from their attributes
// by type, texts from their paragraphs without notes, and only the first table is read.
TEST(Ods, RepeatsTypesAndTexts) {
  // The three empty cells still take up columns, which puts "a\nb" in column 4. The second row is
  // 2 rows by 2 columns, giving four cells of 1.5 from the attribute and not "1,50" from the
  // paragraph. PT18H is 18 / 24 = 0.75, also in a covered cell. The 1048570 empty rows add
  // nothing, and the 99 belongs to the second table.
  const Sheet s = read_ods_bytes(ods_package(
      R"(<table:table><table:table-row><table:table-cell office:value-type="string"><text:p>t<text:s text:c="2"/>(s)</text:p><office:annotation><text:p>nota</text:p></office:annotation></table:table-cell>)"
      R"(<table:table-cell table:number-columns-repeated="3"/><table:table-cell><text:p>a</text:p><text:p>b</text:p></table:table-cell></table:table-row>)"
      R"(<table:table-row table:number-rows-repeated="2"><table:table-cell office:value-type="float" office:value="1.5" table:number-columns-repeated="2"><text:p>1,50</text:p></table:table-cell></table:table-row>)"
      R"(<table:table-row><table:table-cell office:value-type="percentage" office:value="0.25"/><table:covered-table-cell office:value-type="time" office:time-value="PT18H"/>)"
      R"(<table:table-cell office:value-type="date" office:date-value="2024-01-02T12:00:00"/><table:table-cell office:value-type="boolean" office:boolean-value="true"/></table:table-row>)"
      R"(<table:table-row table:number-rows-repeated="1048570"><table:table-cell table:number-columns-repeated="16384"/></table:table-row></table:table>)"
      R"(<table:table><table:table-row><table:table-cell office:value-type="float" office:value="99"/></table:table-row></table:table>)"));
  EXPECT_EQ(texts(s), (std::vector<std::string>{"0,0=t  (s)", "0,4=a\nb", "1,0=1.5", "1,1=1.5",
                                                "2,0=1.5", "2,1=1.5", "3,0=0.25", "3,1=0.75",
                                                "3,2=45293.5", "3,3=TRUE"}));
  // A repeated cell costs its place in the sheet like any cell: no count can make it huge.
  EXPECT_THROW(read_ods_bytes(ods_package(
                   R"(<table:table><table:table-row table:number-rows-repeated="1000000"><table:table-cell office:value-type="float" office:value="1" table:number-columns-repeated="16384"/></table:table-row></table:table>)")),
               WorkbookError);
  EXPECT_THROW(read_ods_bytes(ods_package("<table:table><table:table-row>")), WorkbookError);
  // A package with the right mimetype but no content.xml has to be refused, not read as an empty
  // sheet.
  EXPECT_THROW(read_ods_bytes(make_zip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}})),
               WorkbookError);
}

// Dates of a workbook in the 1904 system count on the 1900 system's days; plain numbers in
// it do not move.
TEST(Xlsx, DatesOfThe1904SystemCountLikeOthers) {
  // A1 uses style 1, the second xf below, whose format 14 is a date, so its 0 becomes 1462. B1 has
  // no style and stays 0. C1 is written as an ISO date, which is already counted in the 1900
  // system and must not be shifted again.
  Entries e = package(R"(<row r="1"><c r="A1" s="1"><v>0</v></c><c r="B1"><v>0</v></c><c r="C1" t="d"><v>2024-01-02</v></c></row>)");
  e[0].second.replace("<sheets>", R"(<workbookPr date1904="1"/><sheets>)");
  e.emplace_back("xl/styles.xml",
                 R"(<styleSheet><cellXfs><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs></styleSheet>)");
  // The styles part is found only through the relationships, so it is added there too. The
  // replacement changes this test's copy and leaves kRels as it was.
  e[1].second.replace("</Relationships>", R"(<Relationship Id="rId9" Type="x/styles" Target="styles.xml"/></Relationships>)");
  EXPECT_EQ(texts(read(e)), (std::vector<std::string>{"0,0=1462", "0,1=0", "0,2=45293"}));
}
