#pragma once

// Nice-number tick locator and the default tick label formatter.

#include <string>
#include <vector>

namespace veltrano::plot {

// Ticks at multiples of 1, 2, 2.5 or 5 times a power of ten, at most max_ticks intervals across
// [lo, hi] (either order); only ticks inside the range are returned.
std::vector<double> nice_ticks(double lo, double hi, int max_intervals);

// Labels for a set of ticks: the fewest decimals that tell them apart; very large or very small
// values share a power of ten given back in offset_text ("1e5", "1e−3"). Ticks whose span is
// tiny beside their values (under 1e-4 of them) show their difference from a round offset, also
// in offset_text ("+1e6", "1e−3+1e6"), so that every label differs. The minus sign is U+2212.
struct TickLabels {
  std::vector<std::string> labels{};
  std::string offset_text{};
};
TickLabels format_ticks(const std::vector<double>& ticks);

// Ticks of a logarithmic direction over [lo, hi] (positive, either order): the powers of ten
// inside, every k-th one when more than max_intervals + 1 would show; a range holding fewer
// than two of them gets 1, 2 and 5 times the powers of ten, or linear ticks when even those are
// fewer than two.
std::vector<double> log_ticks(double lo, double hi, int max_intervals);
// Minor ticks of a logarithmic direction: 2..9 times each power of ten (or, when the major ticks
// skip decades, the skipped powers of ten), inside [lo, hi] and not on a major tick.
std::vector<double> log_minor_ticks(double lo, double hi, const std::vector<double>& major);
// Minor ticks between (and beyond, up to the limits) evenly spaced major ticks: 5 steps for
// major steps of 1, 2.5 or 5 times a power of ten, 4 otherwise.
std::vector<double> linear_minor_ticks(double lo, double hi, const std::vector<double>& major);
// Labels of logarithmic ticks: powers of ten as "10⁻³", "10⁰", "10²"; other ticks (narrow ranges)
// as format_ticks labels them.
TickLabels format_log_ticks(const std::vector<double>& ticks);

// Limits that are not empty: equal ends widen around the value.
std::pair<double, double> nonsingular(double lo, double hi);

}  // namespace veltrano::plot
