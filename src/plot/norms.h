#pragma once

// Normalisations of a colour mapping beyond the linear one: logarithmic (positive values only)
// and symmetric-logarithmic (linear within ±linthresh, logarithmic beyond, for data of both
// signs whose extremes would otherwise take the whole map, such as fields near point charges).

#include <string>
#include <string_view>
#include <vector>

namespace veltrano::plot {

enum class NormKind { Linear, Log, SymLog };

struct Norm {
  NormKind kind = NormKind::Linear;
  double linthresh = 1;  // SymLog: half-width of the linear band (> 0)

  bool linear() const { return kind == NormKind::Linear; }
  // Position of v in [lo, hi] as 0..1 under this normalisation (outside: below 0 or above 1).
  // Log: NaN for v <= 0 or lo <= 0, so such values take the NaN colour.
  double forward(double v, double lo, double hi) const;
  // The value at position t, for colour bars drawn in bands.
  double inverse(double t, double lo, double hi) const;
};

// The symmetric-log transform: sign(v)·log10(1 + |v|/linthresh).
double symlog(double v, double linthresh);
double symlog_inverse(double s, double linthresh);

// Values worth a tick on a colour bar of this normalisation over [lo, hi], ascending: decades
// (with 2 and 5 where the range holds few) for Log; zero and signed decades for SymLog; at most
// about ten.
std::vector<double> norm_ticks(const Norm& norm, double lo, double hi);
// A tick's text: "10³", "−10⁻²", "0", or the plain number between decades ("2", "0.05").
std::string norm_tick_text(double v);

// A band half-width for data spanning [lo, hi]: a thousandth of the larger magnitude, so that
// about three decades of each sign are told apart.
double default_linthresh(double lo, double hi);

}  // namespace veltrano::plot
