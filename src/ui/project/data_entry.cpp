/*
 * Turns a data file reference, with or without its table, into a JSON object and back. Writing
 * checks the table before encoding it, so one the reader would refuse ends in a UserError instead
 * of an object. Both ways need the project's own path, since stored paths are relative to its
 * folder.
 */
#include "ui/project/data_entry.h"

#include "core/user_error.h"
#include "ui/project/data_paths.h"
#include "ui/project/embedded_table.h"

namespace veltrano::project {

// Longest stored path (a path is a line of the panel, not a text of megabytes).
constexpr std::size_t kMaxPathBytes = 4096;

nlohmann::ordered_json write_data_entry(const std::filesystem::path& file,
                                        const std::filesystem::path& project,
                                        const DataTable* table, const std::string& what) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["path"] = file.empty() ? std::string() : stored_path(file, project);
  if (table) {
    check_embeddable(*table, what);
    j["table"] = encode_table(*table);
  }
  return j;
}

DataEntry read_data_entry(const nlohmann::json& j, const std::filesystem::path& project,
                          const std::string& what) {
  if (!j.is_object()) throw UserError("O projeto traz " + what + " num formato desconhecido.");
  DataEntry e;
  if (const auto p = j.find("path"); p != j.end()) {
    // The type test must come first: get_ref on a value that is not a string throws the JSON
    // library's own exception, not a UserError.
    if (!p->is_string() || p->get_ref<const std::string&>().size() > kMaxPathBytes)
      throw UserError("O projeto traz " + what + " com um caminho que não é um texto de até " +
                      std::to_string(kMaxPathBytes) + " bytes.");
    // An empty string means no file; resolving it would give the project's folder.
    if (const auto& s = p->get_ref<const std::string&>(); !s.empty())
      e.file = resolved_path(s, project);
  }
  if (const auto t = j.find("table"); t != j.end()) e.table = decode_table(*t, what);
  return e;
}

}  // namespace veltrano::project
