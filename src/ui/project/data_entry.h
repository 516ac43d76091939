#pragma once

// One data file of a project: {"path": "...", "table": {...}}. The path is stored relative to
// the project where it can be (data_paths.h); the table only when the user includes the data
// (embedded_table.h). Widget-free.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/experimental_engine.h"

namespace veltrano::project {

struct DataEntry {
  std::filesystem::path file;  // resolved against the project's folder; empty when none
  std::optional<DataTable> table;
};

// `table` null: the file alone. UserError naming `what` when the table could not be read back
// (check_embeddable).
nlohmann::ordered_json write_data_entry(const std::filesystem::path& file,
                                        const std::filesystem::path& project,
                                        const DataTable* table, const std::string& what);
// UserError in Portuguese when the entry is damaged; `what` names it ("os dados importados").
DataEntry read_data_entry(const nlohmann::json& j, const std::filesystem::path& project,
                          const std::string& what);

}  // namespace veltrano::project
