#pragma once

// Colour names as the plotting layer understands them: the CSS/SVG names, the one-letter codes
// b g r c m y k w, "#rgb", "#rrggbb" (and "#rrggbbaa"), grey levels "0".."1", the "tab:" names of
// the default cycle, "C0".."C9" and "none".

#include <QColor>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrano::plot {

// Throws PlotError("Cor desconhecida: '<text>'") for a text that is not a colour.
QColor parse_color(std::string_view text);
std::optional<QColor> try_parse_color(std::string_view text);
bool is_color(std::string_view text);
// "#rrggbb" in lower case (opacity dropped).
std::string to_hex(const QColor& c);
// The default colour cycle of new lines (ten colours).
const std::vector<QColor>& default_color_cycle();

}  // namespace veltrano::plot
