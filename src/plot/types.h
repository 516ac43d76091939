#pragma once

// Shared vocabulary of the plotting layer: coordinate systems, the error type and small enums.

#include <stdexcept>
#include <string>

namespace veltrano::plot {

// A failure the caller can show to the user as it stands (Portuguese, UTF-8): an unknown colour,
// line style, marker, arrow style or legend location, invalid limits, an export that failed.
class PlotError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every artist states the system of its coordinates.
//  Data           - the data coordinates of its axes (y up)
//  AxesFraction   - 0..1 across and up the axes' plotting box, from its lower-left corner
//  FigureFraction - 0..1 across and up the whole figure, from its lower-left corner
//  Pixels         - figure pixels at the figure's dpi, from the top-left corner, y down (as in Qt)
//  Points         - 1/72 inch, from the top-left corner of the figure, y down
enum class Coords { Data, AxesFraction, FigureFraction, Pixels, Points };

enum class LineStyle { Solid, Dashed, Dotted, DashDot, None };
enum class Marker {
  None,
  Circle,
  Square,
  TriangleUp,
  TriangleDown,
  TriangleLeft,
  TriangleRight,
  Diamond,
  Plus,
  Cross,
  Star,
  Point
};

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Center, Baseline, Bottom };

// "-" "--" ":" "-." and "none"/"None"/"" (also the word forms "solid", "dashed", "dotted",
// "dashdot"). Throws PlotError for anything else.
LineStyle parse_linestyle(std::string_view s);
std::string linestyle_name(LineStyle s);
// "o" "s" "^" "v" "D" "+" "x" "*" "." and ""/"none"/"None". Throws PlotError otherwise.
Marker parse_marker(std::string_view s);
std::string marker_name(Marker m);
HAlign parse_halign(std::string_view s);  // "left" "center" "right"
VAlign parse_valign(std::string_view s);  // "top" "center" "baseline" "bottom"

}  // namespace veltrano::plot
