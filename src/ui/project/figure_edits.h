#pragma once

// What the user changed on a drawn figure by hand and the next drawing would undo: the legends
// as edited (texts, place, font, colours, frame, shown or removed) and the curves shifted up or
// down. Read from the figure when a project is saved, put back on the figure drawn again after
// opening, axes by axes (same place, same kind) and curve by curve (same number of points).

#include <nlohmann/json.hpp>

namespace veltrano::plot {
class Figure;
}

namespace veltrano::project {

nlohmann::ordered_json capture_figure_edits(const plot::Figure& fig);
// Whatever does not match the figure drawn again is left alone.
void reapply_figure_edits(plot::Figure& fig, const nlohmann::json& edits);

}  // namespace veltrano::project
