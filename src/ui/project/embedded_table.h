#pragma once

// Loaded tables kept inside a project file ("Incluir dados no projeto"), so that a project can
// be mailed without its data files. A table is {"names": [...], "rows": n, "columns": [...]},
// each column the base64 of its doubles as little-endian IEEE bytes: exact to the bit (text
// would need 17 digits a number to be safe), a third of the room of such text, and coded and
// decoded without any number formatting.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/experimental_engine.h"

namespace veltrano::project {

// Rows and columns an embedded table may have; the file's size limit bounds the product.
inline constexpr std::size_t kMaxEmbeddedRows = std::size_t{1} << 26;
inline constexpr std::size_t kMaxEmbeddedColumns = 4096;
inline constexpr std::size_t kMaxEmbeddedName = 4096;  // bytes of a column name

std::string base64_of_doubles(const double* values, std::size_t n);
// False when `text` is not the base64 of exactly n doubles.
bool doubles_of_base64(std::string_view text, double* out, std::size_t n);

nlohmann::ordered_json encode_table(const DataTable& table);
// UserError in Portuguese when decode_table would refuse the table encode_table makes of it
// (no rows, too many rows or columns, a long name, columns of different lengths): a project
// that could not be opened again is not written.
void check_embeddable(const DataTable& table, const std::string& what);
// UserError in Portuguese naming what is wrong; `what` names the table ("os dados importados").
DataTable decode_table(const nlohmann::json& j, const std::string& what);

}  // namespace veltrano::project
