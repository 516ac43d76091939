#pragma once

// The project file (.vlp): a JSON object, ASCII only, one member per line. The first 41
// members are the control values of the first format, written by either environment (controls
// the panel lacks carry fixed values); then "format_version", every further control of the
// panel (project/control_table.h) and the sections of the workspace's state (data files,
// embedded tables, annotations). A file without "format_version" is of the first format and
// sets only its 41 controls. Collecting and applying go through the control registry, free of
// widgets.

#include <QString>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ui/controls.h"

namespace veltrano {

// The format this version writes; files of a newer one open without what they add.
inline constexpr int kProjectFormatVersion = 2;

// The members of the first format and "format_version", then every control of the panel in
// the table's order. The caller adds the sections.
nlohmann::ordered_json collect_project(const Controls& c, const std::string& mode);
// The exact text of the file: one member per line (structured values on their line),
// \u escapes for everything outside ASCII.
std::string format_project(const nlohmann::ordered_json& project);
// Limits that keep a hostile or damaged file from blocking, exhausting or crashing the program.
// A project is a few kilobytes of texts, numbers and flags; with its data tables included it
// may reach kMaxProjectWithDataBytes, but never with more than kMaxProjectBytes outside texts
// (where the reader would build a value per number).
inline constexpr std::size_t kMaxProjectBytes = std::size_t{16} << 20;
inline constexpr std::size_t kMaxProjectWithDataBytes = std::size_t{256} << 20;
inline constexpr int kMaxProjectDepth = 64;
// Longest text form of a member that reaches a control (a text area laid out with millions of
// short lines takes seconds and gigabytes).
inline constexpr std::size_t kMaxMemberBytes = std::size_t{1} << 20;

// Sections of the workspace's state after the controls. The ones that may hold data tables
// are those a file needs to pass kMaxProjectBytes.
namespace section {
inline constexpr const char* kMosaicOpen = "mosaic_open";
inline constexpr const char* kFigureDrawn = "figure_drawn";  // drawn again on opening
inline constexpr const char* kFigureEdits = "figure_edits";  // legends edited, curves shifted
inline constexpr const char* kFigureAction = "figure_action";  // what drew it last
inline constexpr const char* kFigureHistory = "figure_history";  // every press that drew it
inline constexpr const char* kData = "data";                  // the imported file
inline constexpr const char* kBaselinePoints = "baseline_points";
inline constexpr const char* kBaselineMarking = "baseline_marking";  // marking when saved
inline constexpr const char* kThermalLensFiles = "thermal_lens_files";
inline constexpr const char* kBatchSamples = "batch_samples";
inline constexpr const char* kAnnotations = "annotations";
}  // namespace section

// UserError naming the first member of a collected project whose text passes kMaxMemberBytes
// (a file with it could not be opened again).
void check_member_sizes(const nlohmann::ordered_json& project);
// UserError when the text of a collected project passes the limit it would be read with.
void check_project_size(const nlohmann::ordered_json& project, std::size_t bytes);

// The bytes of a project file: only regular files (a pipe would block, a device never end) up
// to kMaxProjectWithDataBytes. UserError with the Portuguese reason otherwise.
std::string read_project_file(const QString& path);
// Parses the bytes of a project file; UserError with a Portuguese reason (what is wrong, at
// which line and column) when they are not a JSON object within the limits above.
nlohmann::json parse_project(std::string_view bytes);

// 1 for a file of the first format (no "format_version").
int project_version(const nlohmann::json& project);
// For a file of a newer format: the one notice that says so and names the members ignored.
std::optional<std::string> newer_format_notice(const nlohmann::json& project);

// Sets every control of the file that the panel has, without change actions. A value a control
// cannot take leaves it as it was. A file of the first format sets its 41 members as it always
// did; a later one also every further control it holds (one it lacks stays), but not the
// choices that need the data (apply_project_after_data, once they are back).
void apply_project(const nlohmann::json& project, Controls& c);
void apply_project_after_data(const nlohmann::json& project, Controls& c);

}  // namespace veltrano
