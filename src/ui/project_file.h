#pragma once

// The project file (.vlp): a JSON object of 41 control values, ASCII only, one member per line.
// Collecting and applying go through the control registry, so the file works in either
// environment: controls the current panel lacks are written with fixed values and skipped when
// read.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "ui/controls.h"

namespace veltrano {

// The 41 members in file order.
nlohmann::ordered_json collect_project(const Controls& c, const std::string& mode);
// The exact text of the file (two-space indent, \u escapes for everything outside ASCII).
std::string format_project(const nlohmann::ordered_json& project);
// Parses the bytes of a project file; UserError with the reader's text when they are not a
// JSON object.
nlohmann::json parse_project(std::string_view bytes);
// Sets every control of the file that the panel has, without change actions. A value a control
// cannot take leaves it as it was.
void apply_project(const nlohmann::json& project, Controls& c);

}  // namespace veltrano
