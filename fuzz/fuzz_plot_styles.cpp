// Colour, line-style, marker, arrow-style and legend-location texts come from the user's entries.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plot/colors.h"
#include "plot/legend.h"
#include "plot/patches.h"
#include "plot/types.h"

using namespace veltrano::plot;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);
  if (auto c = try_parse_color(s)) {
    // A colour that parses converts back to a hex code that parses to the same RGB.
    const QColor back = parse_color(to_hex(*c));
    if (back.rgb() != c->rgb()) __builtin_trap();
  } else {
    try {
      parse_color(s);
      __builtin_trap();  // refused by one entry point, accepted by the other
    } catch (const PlotError&) {
    }
  }
  try {
    parse_linestyle(s);
  } catch (const PlotError&) {
  }
  try {
    parse_marker(s);
  } catch (const PlotError&) {
  }
  try {
    parse_arrowstyle(s);
  } catch (const PlotError&) {
  }
  try {
    parse_legend_location(s);
  } catch (const PlotError&) {
  }
  return 0;
}
