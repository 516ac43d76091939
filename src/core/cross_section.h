#pragma once

#include <string>
#include <tuple>

namespace veltrano {

// A cut of a surface: (y value, line width, label).
using CrossSection = std::tuple<double, double, std::string>;

}  // namespace veltrano
