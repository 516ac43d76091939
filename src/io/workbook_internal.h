#pragma once

// Helpers shared by the workbook readers.

#include <cstdint>
#include <string>
#include <string_view>

namespace veltrano::io::detail {

// Spreadsheet number formats that display a date or a time.
bool is_builtin_date_format(std::uint64_t id);
bool is_date_format(std::string_view code);

// A spreadsheet day number as "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS" (1900 or 1904 system).
std::string serial_to_iso(double serial, bool date1904);

// Shortest decimal text that reads back to exactly v.
std::string number_text(double v);

}  // namespace veltrano::io::detail
