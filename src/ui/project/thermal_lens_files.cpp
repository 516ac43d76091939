/*
 * Turns the list of thermal-lens files into a JSON array for a project and back again, one data
 * entry per file and in list order. Writing stops with a UserError when the list is too long.
 * Reading is more lenient: a UserError raised by one entry becomes a note, and the loop goes on to
 * the next.
 */
#include "ui/project/thermal_lens_files.h"

#include "core/user_error.h"
#include "ui/project/data_entry.h"
#include "ui/project/data_paths.h"

namespace veltrano::project {

namespace {

// How an entry is named in messages: by its file where the entry gives one.
std::string entry_name(const nlohmann::json& e, const std::filesystem::path& project) {
  // The path only serves the wording here. An entry that is no object, or whose path is missing,
  // not a string, empty or over 4096 bytes, gets the general phrase, so a damaged entry can't
  // swell the message.
  if (e.is_object())
    if (const auto p = e.find("path"); p != e.end() && p->is_string()) {
      const auto& s = p->get_ref<const std::string&>();
      if (!s.empty() && s.size() <= 4096)
        return "os dados do arquivo da lente térmica \"" + resolved_path(s, project).string() +
               "\"";
    }
  return "os dados de um dos arquivos da lente térmica";
}

std::string file_name(const std::filesystem::path& p) {
  return p.empty() ? std::string("(sem nome)") : p.string();
}

}  // namespace

nlohmann::ordered_json write_thermal_lens_files(const std::vector<TlFile>& files,
                                                const std::filesystem::path& project,
                                                bool include) {
  if (files.size() > kMaxThermalLensFiles)
    throw UserError("a lente térmica tem " + std::to_string(files.size()) +
                    " arquivos; um projeto guarda até " + std::to_string(kMaxThermalLensFiles));
  auto a = nlohmann::ordered_json::array();
  for (const auto& f : files) {
    const std::string what = "o arquivo da lente térmica " + file_name(f.path);
    if (!include) {
      a.push_back(write_data_entry(f.path, project, nullptr, what));
      continue;
    }
    // A table already in memory wins over the file on disk, so the project keeps the data that was
    // loaded even if the file has changed since.
    if (f.table) {
      a.push_back(write_data_entry(f.path, project, &*f.table, what));
      continue;
    }
    std::optional<DataTable> read;
    try {
      read = load_table(f.path);
    } catch (const std::exception&) {
      // Not part of the mean either; its path is kept, so that it is named on opening.
    }
    a.push_back(write_data_entry(f.path, project, read ? &*read : nullptr, what));
  }
  return a;
}

ThermalLensFilesBack read_thermal_lens_files(const nlohmann::json& j,
                                             const std::filesystem::path& project) {
  ThermalLensFilesBack back;
  if (!j.is_array() || j.size() > kMaxThermalLensFiles) {
    back.notes.push_back("O projeto traz os arquivos da lente térmica num formato desconhecido.");
    return back;
  }
  for (const auto& e : j) {
    try {
      DataEntry entry = read_data_entry(e, project, entry_name(e, project));
      if (entry.table) {
        back.files.push_back({std::move(entry.file), std::move(entry.table)});
      } else if (entry.file.empty()) {
        continue;
      } else if (std::error_code ec; std::filesystem::is_regular_file(entry.file, ec)) {
        // The error_code form of is_regular_file answers false instead of throwing, which matters
        // because the catch below takes only UserError. The file is not read here, so its table
        // stays empty.
        back.files.push_back({std::move(entry.file), std::nullopt});
      } else {
        back.notes.push_back("Arquivo da lente térmica não encontrado: " + entry.file.string());
      }
    } catch (const UserError& ex) {
      back.notes.push_back(std::string(ex.what()) + " Esse arquivo ficou fora da lista.");
    }
  }
  return back;
}

}  // namespace veltrano::project
