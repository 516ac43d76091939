#pragma once

// Helpers shared by the workbook readers.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace veltrano::io::detail {

// Spreadsheet number formats that display a date or a time.
bool is_builtin_date_format(std::uint64_t id);
bool is_date_format(std::string_view code);

// Dates and times are read as numbers: days in the 1900 date system, day 0 being 1899-12-30
// as LibreOffice counts (Excel's own serials agree from 1900-03-01 on), times of day as
// fractions of a day. A workbook in the 1904 system (day 0 on 1904-01-01) has its dates moved
// by this many days onto the same count.
inline constexpr double kDate1904Shift = 1462;

// An ISO 8601 date or date and time ("2024-01-05", "2024-01-05T12:30:00.5", a zone ignored) as
// such a day count; false for any other text.
bool iso_date_serial(std::string_view text, double& out);
// An ISO 8601 duration of time ("PT12H30M00S", "-PT1H") as a fraction of a day.
bool iso_duration_days(std::string_view text, double& out);

// A zip package that is an OpenDocument spreadsheet rather than an Office Open XML workbook.
bool is_ods_package(const std::filesystem::path& path);

// Shortest decimal text that reads back to exactly v.
std::string number_text(double v);

}  // namespace veltrano::io::detail
