#pragma once

// The project file (.vlp): a JSON object of 41 control values, ASCII only, one member per line.
// Collecting and applying go through the control registry, so the file works in either
// environment: controls the current panel lacks are written with fixed values and skipped when
// read.

#include <QString>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "ui/controls.h"

namespace veltrano {

// The 41 members in file order.
nlohmann::ordered_json collect_project(const Controls& c, const std::string& mode);
// The exact text of the file (two-space indent, \u escapes for everything outside ASCII).
std::string format_project(const nlohmann::ordered_json& project);
// Limits that keep a hostile or damaged file from blocking, exhausting or crashing the program.
// A project is a few kilobytes of texts, numbers and flags at one level.
inline constexpr std::size_t kMaxProjectBytes = std::size_t{16} << 20;
inline constexpr int kMaxProjectDepth = 64;
// Longest text form of a member that reaches a control (a text area laid out with millions of
// short lines takes seconds and gigabytes).
inline constexpr std::size_t kMaxMemberBytes = std::size_t{1} << 20;

// UserError naming the first member of a collected project whose text passes kMaxMemberBytes
// (a file with it could not be opened again).
void check_member_sizes(const nlohmann::ordered_json& project);

// The bytes of a project file: only regular files (a pipe would block, a device never end) up
// to kMaxProjectBytes. UserError with the Portuguese reason otherwise.
std::string read_project_file(const QString& path);
// Parses the bytes of a project file; UserError with a Portuguese reason (what is wrong, at
// which line and column) when they are not a JSON object within the limits above.
nlohmann::json parse_project(std::string_view bytes);
// Sets every control of the file that the panel has, without change actions. A value a control
// cannot take leaves it as it was.
void apply_project(const nlohmann::json& project, Controls& c);

}  // namespace veltrano
