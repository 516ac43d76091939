// Workbook readers and the sheet-to-table step. The first byte chooses the route (and, by its
// value / 3 % 4 when that is not 0, the progress report at which the read is cancelled):
//   0: the bytes as an .xlsx package;  1: the bytes as an .xls file;
//   2+: the bytes split at 0xFF into the parts of a package that is zipped here (sheet,
//       shared strings, styles, workbook, workbook relationships), so that the XML readers
//       see malformed, truncated and oddly encoded XML inside a valid zip.
// FreeXL 1.0.6 itself reads uninitialised memory while converting the text of some crafted
// .xls files (found by this target; reported by AddressSanitizer inside its iconv call, and
// by valgrind). Setting VELTRANO_FUZZ_NO_XLS=1 leaves route 1 out so that a run can explore
// the package readers without stopping there.

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/experimental/loader.h"
#include "io/workbook.h"

namespace {

void to_table(veltrano::io::Sheet sheet) {
  try {
    veltrano::experimental::table_from_sheet(std::move(sheet));
  } catch (const veltrano::UserError&) {
  }
}

QByteArray zip_parts(const std::vector<QByteArray>& parts) {
  static const char* const kNames[] = {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml",
                                       "xl/styles.xml", "xl/workbook.xml",
                                       "xl/_rels/workbook.xml.rels"};
  static const QByteArray kDefaults[] = {
      {},
      {},
      {},
      R"(<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet r:id="rId1"/></sheets></workbook>)",
      R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="x/sharedStrings" Target="sharedStrings.xml"/><Relationship Id="rId3" Type="x/styles" Target="styles.xml"/></Relationships>)"};
  QByteArray bytes;
  QBuffer buf(&bytes);
  QuaZip zip(&buf);
  if (!zip.open(QuaZip::mdCreate)) return {};
  for (int i = 0; i < 5; ++i) {
    const QByteArray& data = i < static_cast<int>(parts.size()) ? parts[i] : kDefaults[i];
    if (data.isEmpty() && i >= 3) continue;
    QuaZipFile f(&zip);
    if (!f.open(QIODevice::WriteOnly, QuaZipNewInfo(kNames[i]))) return {};
    f.write(i < static_cast<int>(parts.size()) ? parts[i] : kDefaults[i]);
    f.close();
  }
  zip.close();
  return bytes;
}

// Cancels at the n-th progress report (never when n is 0), so cancelling mid-read is covered.
veltrano::io::Progress cancel_at(int n) {
  if (n == 0) return {};
  return [n, calls = 0](double done) mutable {
    if (!(done >= 0 && done <= 1)) std::abort();
    return ++calls < n;
  };
}

void read_package(QByteArray bytes, int cancel) {
  QBuffer buf(&bytes);
  buf.open(QIODevice::ReadOnly);
  try {
    to_table(veltrano::io::read_xlsx(&buf, 1 << 20, cancel_at(cancel)));
  } catch (const veltrano::io::WorkbookError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const QByteArray body(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  static const bool no_xls = std::getenv("VELTRANO_FUZZ_NO_XLS") != nullptr;
  const int route = data[0] % 3;
  const int cancel = data[0] / 3 % 4;
  if (route == 1 && no_xls) return 0;
  switch (route) {
    case 0:
      read_package(body, cancel);
      break;
    case 1: {
      static const std::string path = "/tmp/fuzz_workbook_" + std::to_string(::getpid()) + ".xls";
      std::FILE* f = std::fopen(path.c_str(), "wb");
      if (!f) return 0;
      std::fwrite(body.data(), 1, static_cast<std::size_t>(body.size()), f);
      std::fclose(f);
      try {
        to_table(veltrano::io::read_xls(path, cancel_at(cancel)));
      } catch (const veltrano::io::WorkbookError&) {
      }
      break;
    }
    default: {
      std::vector<QByteArray> parts;
      for (const QByteArray& p : body.split('\xff')) parts.push_back(p);
      read_package(zip_parts(parts), cancel);
      break;
    }
  }
  return 0;
}
