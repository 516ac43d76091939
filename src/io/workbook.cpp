/*
 * Picks a workbook's reader from its first bytes, or from its extension when those tell nothing,
 * and supplies the conversions that bring dates, durations and numbers to one form. read_workbook
 * calls workbook_format and hands the path and progress callback to the chosen reader. The ISO
 * parsers move one position through the text by way of digits and seconds, and must end exactly at
 * its end. They write their result only on success. No state is kept between calls.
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

// The .xls reader uses this answer only for an id without a FORMAT record; a declared code is
// judged by is_date_format instead.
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
      // The character after any of these three is consumed too, so the d in 0\d does not make a
      // number a date.
      ++i;
    } else if (c == ';') {
      break;
    } else if (c == '[') {
      const std::size_t close = code.find(']', i);
      if (close == std::string_view::npos) break;
      const std::string_view tag = code.substr(i + 1, close - i - 1);
      // [h] passes because all its letters are time letters; [Red] fails on its R and is skipped
      // whole, so its d is never tested.
      if (!tag.empty() && tag.find_first_not_of("hHmMsS") == std::string_view::npos) return true;
      i = close;
    } else {
      const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (l == 'd' || l == 'm' || l == 'y' || l == 'h' || l == 's') return true;
    }
  }
  return false;
}

namespace {

// Digits at p as a number: exactly n of them when n > 0, else one or more.
bool digits(std::string_view t, std::size_t& p, int n, long long& out) {
  const std::size_t start = p;
  out = 0;
  while (p < t.size() && t[p] >= '0' && t[p] <= '9' && (n == 0 || p - start < std::size_t(n))) {
    // Checked before multiplying, so out stays near 10^12 at most and cannot overflow however long
    // the run of digits.
    if (out > 100'000'000'000LL) return false;
    out = out * 10 + (t[p++] - '0');
  }
  return p > start && (n == 0 || p - start == std::size_t(n));
}

// Seconds with an optional fraction at p.
bool seconds(std::string_view t, std::size_t& p, double& out) {
  const char* b = t.data() + p;
  const char* e = t.data() + t.size();
  const char* q = b;
  while (q < e && ((*q >= '0' && *q <= '9') || *q == '.')) ++q;
  if (q == b) return false;
  const auto r = std::from_chars(b, q, out);
  // The scan above lets several dots through; from_chars stops at the second one in 1.2.3, and the
  // leftover text makes it fail here.
  if (r.ec != std::errc() || r.ptr != q) return false;
  p += static_cast<std::size_t>(q - b);
  return true;
}

// Days from 1970-01-01 of a civil date (Howard Hinnant's algorithm).
long long days_from_civil(long long y, long long m, long long d) {
  // January and February count as months of the previous year, which puts the leap day at the
  // year's end. 1970-01-01 becomes year 1969 with era 4, yoe 369, doy 306 and doe 135080, and
  // 584388 + 135080 - 719468 gives 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

bool iso_date_serial(std::string_view t, double& out) {
  std::size_t p = 0;
  const bool neg = !t.empty() && t[0] == '-';
  if (neg) ++p;
  long long y, m, d;
  if (!digits(t, p, 4, y) || p >= t.size() || t[p++] != '-' || !digits(t, p, 2, m) ||
      p >= t.size() || t[p++] != '-' || !digits(t, p, 2, d))
    return false;
  if (neg) y = -y;
  if (m < 1 || m > 12 || d < 1 || d > 31) return false;
  double secs = 0;
  if (p < t.size() && (t[p] == 'T' || t[p] == ' ')) {
    ++p;
    long long h, mi;
    double s = 0;
    if (!digits(t, p, 2, h) || p >= t.size() || t[p++] != ':' || !digits(t, p, 2, mi)) return false;
    if (p < t.size() && t[p] == ':') {
      ++p;
      if (!seconds(t, p, s)) return false;
    }
    // Hour 24 is accepted and carries into the next day; seconds below 61 leave room for a leap
    // second.
    if (h > 24 || mi > 59 || s >= 61) return false;
    secs = double(h) * 3600 + double(mi) * 60 + s;
    // A time zone says where the clock was; the day count keeps the clock's own time.
    if (p < t.size() && t[p] == 'Z') {
      ++p;
    } else if (p < t.size() && (t[p] == '+' || t[p] == '-')) {
      ++p;
      long long zh, zm;
      if (!digits(t, p, 2, zh) || p >= t.size() || t[p++] != ':' || !digits(t, p, 2, zm))
        return false;
    }
  }
  if (p != t.size()) return false;
  // 25569 is the day count of 1970-01-01 from 1899-12-30, so 2024-01-05T12:00 gives 19727 + 25569
  // + 0.5 = 45296.5.
  out = double(days_from_civil(y, m, d) + 25569) + secs / 86400.0;
  return true;
}

bool iso_duration_days(std::string_view t, double& out) {
  std::size_t p = 0;
  const bool neg = !t.empty() && t[0] == '-';
  if (neg) ++p;
  if (p >= t.size() || t[p++] != 'P') return false;
  double total = 0;
  bool any = false, in_time = false;
  while (p < t.size()) {
    // M means minutes only after the T; before it, P1M falls through to the refusal. PT12H30M adds
    // 12/24 and 30/1440.
    if (t[p] == 'T' && !in_time) {
      in_time = true;
      ++p;
      continue;
    }
    double v;
    if (!seconds(t, p, v) || p >= t.size()) return false;
    const char unit = t[p++];
    if (!in_time && unit == 'D') {
      total += v;
    } else if (in_time && unit == 'H') {
      total += v / 24;
    } else if (in_time && unit == 'M') {
      total += v / 1440;
    } else if (in_time && unit == 'S') {
      total += v / 86400;
    } else {
      return false;
    }
    any = true;
  }
  // A bare P or PT has no amount and is refused rather than read as zero.
  if (!any) return false;
  out = neg ? -total : total;
  return true;
}

std::string number_text(double v) {
  std::array<char, 64> buf{};
  // Without a precision argument to_chars gives the shortest round-trip text, in scientific form
  // when that is shorter (1e+20); 64 characters hold any double.
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  return std::string(buf.data(), r.ptr);
}

}  // namespace detail

Format workbook_format(const std::filesystem::path& path) {
  // Zero-filled, so a file shorter than the signatures matches neither and is judged by its
  // extension.
  std::array<unsigned char, 8> head{};
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw WorkbookError("Não foi possível abrir o arquivo: \"" + path.string() + "\"");
    in.read(reinterpret_cast<char*>(head.data()), head.size());
  }
  static constexpr std::array<unsigned char, 4> kZip{'P', 'K', 3, 4};
  static constexpr std::array<unsigned char, 8> kOle{0xD0, 0xCF, 0x11, 0xE0,
                                                     0xA1, 0xB1, 0x1A, 0xE1};
  std::string ext = path.extension().string();
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Content outranks the name: a zip package called .xls still goes to a package reader.
  if (std::equal(kZip.begin(), kZip.end(), head.begin()))
    return detail::is_ods_package(path) ? Format::kOds : Format::kXlsx;
  if (head == kOle || ext == ".xls") return Format::kXls;
  return ext == ".ods" ? Format::kOds : Format::kXlsx;
}

Sheet read_workbook(const std::filesystem::path& path, const Progress& progress) {
  switch (workbook_format(path)) {
    case Format::kXls:
      return read_xls(path, progress);
    case Format::kOds:
      return read_ods(path, progress);
    default:
      return read_xlsx(path, progress);
  }
}

}  // namespace veltrano::io
