#pragma once

// The thermal-lens page's files in a project: a list of data entries (data_entry.h), each the
// file's path and, with "Incluir dados no projeto", its table. Widget-free.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ui/thermal_lens/tl_file.h"

namespace veltrano::project {

// More than anyone averages; a file with more is damaged or hostile.
inline constexpr std::size_t kMaxThermalLensFiles = 4096;

// `include`: each file with its table, the one it came with or, for a file named by path
// alone, read now (a file that can't be read, which the mean leaves out too, keeps its path
// alone). Without it, the paths alone. UserError in Portuguese when there are more files than
// a project holds or a table could not be read back.
nlohmann::ordered_json write_thermal_lens_files(const std::vector<TlFile>& files,
                                                const std::filesystem::path& project,
                                                bool include);

struct ThermalLensFilesBack {
  std::vector<TlFile> files;       // in their order
  std::vector<std::string> notes;  // in Portuguese: each entry that did not come back, named
};
// An entry with its table comes back with it, even where the file is still there (it is what
// was saved); one with a path alone comes back if the file is a regular file. A damaged entry
// is named in the notes and the others come back; a section that is no list of entries, or too
// long a one, brings back none.
ThermalLensFilesBack read_thermal_lens_files(const nlohmann::json& j,
                                             const std::filesystem::path& project);

}  // namespace veltrano::project
