#pragma once

// Two inputs of the experimental environment in a project: the points marked by hand for the
// manual baseline ([[x, y], ...]) and the batch's samples ([{"label", "table", "color"}, ...],
// each with its points, since the batch keeps no file). Widget-free.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/experimental_engine.h"

namespace veltrano::project {

// More than anyone marks or measures; a file with more is damaged or hostile.
inline constexpr std::size_t kMaxBatchSamples = 4096;
inline constexpr std::size_t kMaxBaselinePoints = 100'000;

// Pairs of finite numbers; UserError in Portuguese otherwise.
std::vector<std::pair<double, double>> baseline_points_of(const nlohmann::json& j);

struct SampleRecord {
  std::string label;
  ArrayXd x, y;
  std::optional<std::string> color;
};
// An entry that is no record with a table, or a table of fewer than two columns, is skipped;
// a damaged table or a section that is no list (or too long a one) is a UserError in
// Portuguese, and then no sample comes back.
std::vector<SampleRecord> batch_samples_of(const nlohmann::json& j);

}  // namespace veltrano::project
