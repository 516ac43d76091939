/*
 * Chooses a reader for a workbook and turns spreadsheet numbers into cell text. read_workbook
 * checks the leading bytes, then the extension, and hands path and progress on to read_xlsx or
 * read_xls. The detail helpers keep no state: a format id or code tells whether a number shows as
 * a date, and serial_to_iso renders such a number, falling back on number_text.
 */
#include "io/workbook.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "io/workbook_internal.h"

namespace veltrano::io {

namespace detail {

bool is_builtin_date_format(std::uint64_t id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
         (id >= 50 && id <= 58);
}

bool is_date_format(std::string_view code) {
  // Only the first section counts; quoted text, escaped characters and bracketed tags such
  // as [Red] or [$-409] are not format letters, but elapsed-time tags ([h], [mm]) are.
  bool in_quote = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (in_quote) {
      in_quote = (c != '"');
      continue;
    }
    if (c == '"') {
      in_quote = true;
    } else if (c == '\\' || c == '_' || c == '*') {
      // The next character is a literal, a width or a fill, so the d in "\d" must not count.
      ++i;
    } else if (c == ';') {
      break;
    } else if (c == '[') {
      const std::size_t close = code.find(']', i);
      if (close == std::string_view::npos) break;
      const std::string_view tag = code.substr(i + 1, close - i - 1);
      // "[h]:mm" is accepted here, while "[Red]" is skipped whole, or its d would pass for a day.
      if (!tag.empty() && tag.find_first_not_of("hHmMsS") == std::string_view::npos) return true;
      i = close;
    } else {
      const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (l == 'd' || l == 'm' || l == 'y' || l == 'h' || l == 's') return true;
    }
  }
  return false;
}

std::string serial_to_iso(double serial, bool date1904) {
  // The upper bound also keeps the later cast to long long in range.
  if (!std::isfinite(serial) || serial < 0 || serial > 3e6) return number_text(serial);
  double days = std::floor(serial);
  long long secs = std::llround((serial - days) * 86400.0);
  // Rounding can fill the day: 1.999999 gives 86400 seconds, which becomes day 2 at midnight
  // instead of 24:00:00.
  if (secs == 86400) {
    days += 1;
    secs = 0;
  }
  // In the 1900 system day 1 is 1900-01-01 and day 60 the non-existent 1900-02-29;
  // in the 1904 system day 0 is 1904-01-01. z becomes days since 1970-01-01.
  long long z = static_cast<long long>(days);
  if (date1904) {
    z -= 24107;
  } else {
    if (z == 60) return "1900-02-29";
    // Serial 59 gives -25509 (1900-02-28) and 61 gives -25508 (1900-03-01), closing the gap left
    // by day 60.
    z -= (z > 60) ? 25569 : 25568;
  }
  // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
  z += 719468;
  // Years start in March here, so a leap day comes last. Serial 45292 gives z 739191, era 5, doe
  // 8706, yoe 23, doy 306, mp 10: 2024-01-01 once January moves to the next year.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  char buf[96];
  if (secs == 0) {
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", y, m, d);
  } else {
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", y, m, d,
                  secs / 3600, secs / 60 % 60, secs % 60);
  }
  return buf;
}

std::string number_text(double v) {
  std::array<char, 64> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  return std::string(buf.data(), r.ptr);
}

}  // namespace detail

Sheet read_workbook(const std::filesystem::path& path, const Progress& progress) {
  // Zero-filled, so a file shorter than a signature fails the match and is judged by extension.
  std::array<unsigned char, 8> head{};
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw WorkbookError("Não foi possível abrir o arquivo: \"" + path.string() + "\"");
    in.read(reinterpret_cast<char*>(head.data()), head.size());
  }
  static constexpr std::array<unsigned char, 4> kZip{'P', 'K', 3, 4};
  static constexpr std::array<unsigned char, 8> kOle{0xD0, 0xCF, 0x11, 0xE0,
                                                     0xA1, 0xB1, 0x1A, 0xE1};
  if (std::equal(kZip.begin(), kZip.end(), head.begin())) return read_xlsx(path, progress);
  if (head == kOle) return read_xls(path, progress);
  std::string ext = path.extension().string();
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".xls" ? read_xls(path, progress) : read_xlsx(path, progress);
}

}  // namespace veltrano::io
