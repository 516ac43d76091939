/*
 * Reads the manual baseline points and the batch samples from a project's JSON. The two treat a
 * bad entry differently: one bad point refuses the whole list, while a sample without a table or
 * with fewer than two columns is skipped. A damaged table still throws, from decode_table, and
 * ends the reading of the batch.
 */
#include "ui/project/input_sections.h"

#include <cmath>

#include "core/user_error.h"
#include "ui/project/embedded_table.h"
#include "ui/project_file.h"

namespace veltrano::project {

std::vector<std::pair<double, double>> baseline_points_of(const nlohmann::json& j) {
  const auto bad = [] {
    return UserError("O projeto traz os pontos do baseline manual num formato desconhecido; eles "
                     "não foram restaurados.");
  };
  if (!j.is_array() || j.size() > kMaxBaselinePoints) throw bad();
  std::vector<std::pair<double, double>> pts;
  for (const auto& p : j) {
    if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) throw bad();
    const double x = p[0].get<double>(), y = p[1].get<double>();
    if (!std::isfinite(x) || !std::isfinite(y)) throw bad();
    pts.emplace_back(x, y);
  }
  return pts;
}

std::vector<SampleRecord> batch_samples_of(const nlohmann::json& j) {
  if (!j.is_array() || j.size() > kMaxBatchSamples)
    throw UserError("O projeto traz as amostras do lote num formato desconhecido.");
  std::vector<SampleRecord> out;
  for (const auto& e : j) {
    if (!e.is_object() || !e.contains("table")) continue;
    DataTable t = decode_table(e["table"], "as amostras do lote");
    // The first two columns become x and y, and further ones are ignored. decode_table has already
    // given them the same number of rows.
    if (t.columns.size() < 2) continue;
    SampleRecord s;
    // Texts cut to a member's limit, as the annotations' are.
    if (const auto label = e.find("label"); label != e.end() && label->is_string())
      s.label = label->get<std::string>().substr(0, kMaxMemberBytes);
    if (const auto color = e.find("color"); color != e.end() && color->is_string())
      s.color = color->get<std::string>().substr(0, kMaxMemberBytes);
    // The columns are moved, not copied; t is not used again in this pass.
    s.x = std::move(t.columns[0]);
    s.y = std::move(t.columns[1]);
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace veltrano::project
