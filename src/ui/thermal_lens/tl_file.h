#pragma once

// A file of the thermal-lens page: its path and, when a project carried the file's data
// ("Incluir dados no projeto"), the table saved there, which the page uses instead of the file.

#include <filesystem>
#include <optional>

#include "core/experimental_engine.h"

namespace veltrano {

struct TlFile {
  std::filesystem::path path;
  std::optional<DataTable> table;
};

}  // namespace veltrano
